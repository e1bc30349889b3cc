/*
 * Builds, paints and refreshes a chip whose look is computed from the caller's `isOn` at every
 * paint. A click runs the action and changes nothing here by itself, so the glow and the
 * announcement follow only once the owner calls refresh(). refresh() sets the glow, schedules a
 * repaint and announces a turn, while paintEvent() draws the fill, the edge, the focus ring and
 * the title.
 */
#include "ui/chip_toggle.h"

#include "ui/fonts.h"
#include "ui/help_tip.h"
#include "ui/painting.h"
#include "ui/theme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

namespace {
constexpr qreal kDisabledOpacity = 0.4;

// Shared by the size hints and paintEvent(), so the width measured is that of the text drawn.
QFont chipFont() {
    return Fonts::font(10, QFont::Bold, Fonts::Design::rounded);
}
} // namespace

ChipToggle::ChipToggle(Params params, std::function<bool()> isOn, std::function<void()> action,
                       QWidget* parent)
    : QAbstractButton(parent), m_params(std::move(params)), m_isOn(std::move(isOn)),
      m_glow(new QGraphicsDropShadowEffect(this)) {
    setText(m_params.title);
    setToolTip(m_params.help);
    // Tab reaches the chip, but a mouse click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(m_params.height);
    if (m_params.width) {
        setFixedWidth(*m_params.width);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The glow reaches beyond the chip's own rectangle, which only an effect
    // may paint into.
    m_glow->setOffset(0, 0);
    m_glow->setBlurRadius(kGlowBlur * 2.5); // Qt's blur fades faster than a Gaussian of sigma r/2
    m_glow->setColor(Theme::faded(m_params.color, 0.45));
    setGraphicsEffect(m_glow);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    // Taken before the first refresh(), which then finds no difference and announces nothing for a
    // chip that starts on.
    m_announcedOn = this->isOn();
    refresh();
}

QSize ChipToggle::sizeHint() const {
    const int textWidth = QFontMetrics(chipFont()).horizontalAdvance(m_params.title) + 12;
    return {m_params.width.value_or(textWidth), m_params.height};
}

// Leaves 4 px beside the title where sizeHint() leaves 12; a chip narrower than its title elides
// it when painting. A width in the parameters replaces both measurements.
QSize ChipToggle::minimumSizeHint() const {
    return {m_params.width.value_or(QFontMetrics(chipFont()).horizontalAdvance(m_params.title) + 4),
            m_params.height};
}

void ChipToggle::refresh() {
    const bool on = isOn();
    // A disabled chip does not glow even while on, which is why changeEvent() has to come back
    // here.
    m_glow->setEnabled(on && isEnabled());
    update();
    if (on != m_announcedOn) {
        m_announcedOn = on;
        Accessibility::announceChecked(this);
    }
}

void ChipToggle::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) refresh();
    QAbstractButton::changeEvent(e);
}

void ChipToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(kDisabledOpacity);
    const bool on = isOn();
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(on ? m_params.color : Theme::well());
    p.drawRoundedRect(r, kRadius, kRadius);
    if (!on) Paint::strokeInside(p, r, kRadius, 1, Theme::white(0.07));
    if (m_focusRing.shown(this))
        Paint::focusRing(p, r, kRadius, on ? m_params.color : Theme::well());

    p.setFont(chipFont());
    p.setPen(on ? Theme::black(0.85) : Theme::dim());
    p.drawText(r, Qt::AlignCenter, p.fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}

bool ChipToggle::event(QEvent* e) {
    // The tip wraps: some of these explain at length.
    if (e->type() == QEvent::ToolTip && !toolTip().isEmpty())
        return showHelp(e, this, rect(), [this] { return toolTip(); });
    return QAbstractButton::event(e);
}
