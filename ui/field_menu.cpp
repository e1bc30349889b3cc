/*
 * A button that shows the current choice and opens a menu of alternatives. Title, dimming, warning
 * and items come from the caller's functions whenever they are needed, so the field itself stores
 * no choice except the one last announced. Because nothing tells it that the model changed, the
 * owner has to call refresh(). A click runs popup(), which fills a new menu through fillMenu() and
 * forgets it as it hides.
 */
#include "ui/field_menu.h"

#include "ui/fonts.h"
#include "ui/help_tip.h"
#include "ui/icons.h"
#include "ui/painting.h"
#include "ui/theme.h"

#include <QMenu>
#include <QPainter>

namespace {
constexpr qreal kIconSize = 13;
constexpr qreal kIndicatorSize = 9;
constexpr qreal kDisabledOpacity = 0.5;

QFont fieldFont() {
    return Fonts::font(11, QFont::Normal);
}
} // namespace

FieldMenu::FieldMenu(Params params, QWidget* parent)
    : QAbstractButton(parent), m_params(std::move(params)) {
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &FieldMenu::popup);
    // Remembered now so that the first refresh() does not announce an unchanged choice. It also
    // means the title function is called during construction: whatever it reads must exist by
    // then.
    m_announcedChoice = title();
}

QString FieldMenu::title() const {
    return m_params.title ? m_params.title() : QString();
}
bool FieldMenu::isDimmed() const {
    return m_params.dimmed && m_params.dimmed();
}
QString FieldMenu::warningText() const {
    return m_warning ? m_warning() : QString();
}
QString FieldMenu::helpText() const {
    // A warning wins over the fixed help, and the title stands in when there is neither.
    if (const QString warning = warningText(); !warning.isEmpty()) return warning;
    return m_params.help.isEmpty() ? title() : m_params.help;
}

void FieldMenu::setWarning(std::function<QString()> warning) {
    m_warning = std::move(warning);
    refresh();
}

void FieldMenu::refresh() {
    // Renewed on each call, even with the choice unchanged, because a warning can come or go by
    // itself.
    setAccessibleDescription(warningText());
    update();
    if (const QString choice = title(); choice != m_announcedChoice) {
        m_announcedChoice = choice;
        Accessibility::announceValue(this);
    }
}

void FieldMenu::fillMenu(QMenu& menu) const {
    if (m_params.content) m_params.content(menu);
}

QSize FieldMenu::sizeHint() const {
    // With an icon and a text 60 wide: 14 + 17 + 60 + 4 + 9 = 104.
    const qreal icon = m_params.icon.isEmpty() ? 0 : kIconSize + kSpacing;
    const qreal text = QFontMetrics(fieldFont()).horizontalAdvance(title());
    return {int(std::ceil(2 * kPadding + icon + text + kSpacing + kIndicatorSize)), kHeight};
}

QSize FieldMenu::minimumSizeHint() const {
    return {int(2 * kPadding + 2 * kIndicatorSize), kHeight};
}

void FieldMenu::popup() {
    // One menu at a time. QMenu::popup() returns at once, so the menu must live on the heap; it
    // deletes itself on closing, and aboutToHide clears m_open before that.
    if (m_open) return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(*menu);
    m_open = menu;
    connect(menu, &QMenu::aboutToHide, this, [this] { m_open = nullptr; });
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void FieldMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(kDisabledOpacity);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::well());
    p.drawRoundedRect(r, kRadius, kRadius);
    Paint::strokeInside(p, r, kRadius, 1, Theme::white(0.06));
    if (m_focusRing.shown(this)) Paint::focusRing(p, r, kRadius, Theme::well());

    // A warning outranks dimming. The same colour serves icon, text and, faded, the indicator.
    const QColor colour = !warningText().isEmpty() ? Theme::warning()
                          : isDimmed()             ? Theme::faint()
                                                   : Theme::text();
    qreal x = kPadding;
    const qreal right = r.width() - kPadding;
    const qreal cy = r.height() / 2;
    // In a field 120 wide the text ends at 100 and starts at 7, which leaves 93, or 76 beside an
    // icon.
    const qreal textRight = right - kIndicatorSize - kSpacing;
    // The icon only decorates: a name that would be cut takes its room.
    const bool icon = !m_params.icon.isEmpty() &&
                      Fonts::fitsFitted(fieldFont(), title(), textRight - x - kIconSize - kSpacing);
    if (icon) {
        Icons::paint(p, m_params.icon, QRectF(x, cy - kIconSize / 2, kIconSize, kIconSize), colour);
        x += kIconSize + kSpacing;
    }
    Icons::paint(
        p, QStringLiteral("chevron.up.chevron.down"),
        QRectF(right - kIndicatorSize, cy - kIndicatorSize / 2, kIndicatorSize, kIndicatorSize),
        Theme::faded(colour, 0.8));
    const qreal textWidth = textRight - x;
    // The text must be drawn with line.font, since the cut was measured with that font and not
    // with fieldFont().
    const Fonts::NameLine line = Fonts::nameLine(fieldFont(), title(), textWidth);
    p.setFont(line.font);
    p.setPen(colour);
    p.drawText(QRectF(x, 0, textWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter, line.text);
}

bool FieldMenu::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip)
        return showHelp(e, this, rect(), [this] { return helpText(); });
    return QAbstractButton::event(e);
}
