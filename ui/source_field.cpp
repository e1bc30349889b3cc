/*
 * Paints a device name with its icon on a rounded field, and builds the small hint label that goes
 * with it. Whether the device is reachable is asked anew at each paint, so a change shows only
 * after refresh() or another repaint.
 */
#include "ui/source_field.h"

#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QPainter>

namespace {
constexpr qreal kIconSize = 13;
}

SourceField::SourceField(QString icon, QString text, std::function<bool()> reachable,
                         qreal iconSpacing, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_text(std::move(text)),
      m_reachable(std::move(reachable)), m_iconSpacing(iconSpacing) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SourceField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::well());
    p.drawRoundedRect(rect(), kRadius, kRadius);

    // One colour serves icon and text, so both fade together. An empty callback counts as
    // unreachable.
    const QColor colour = isReachable() ? Theme::text() : Theme::faint();
    const qreal cy = height() / 2.0;
    Icons::paint(p, m_icon, QRectF(kPadding, cy - kIconSize / 2, kIconSize, kIconSize), colour);
    const qreal x = kPadding + kIconSize + m_iconSpacing;
    // The text gets what is left between the icon and the right padding: with a gap of 5 it starts
    // at 7 + 13 + 5 = 25, and a field 140 wide leaves it 108.
    const QRectF textBox(x, 0, width() - kPadding - x, height());
    const Fonts::NameLine line =
        Fonts::nameLine(Fonts::font(11, QFont::Normal), m_text, textBox.width());
    p.setFont(line.font);
    p.setPen(colour);
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, line.text);
}

QLabel* makeHint(const QString& text, QWidget* parent) {
    auto* hint = new QLabel(text, parent);
    hint->setFont(Fonts::font(9, QFont::Normal));
    // Changes a copy of the label's own palette, so the other colour roles stay as they were.
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, Theme::faint());
    hint->setPalette(palette);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    hint->setFixedHeight(SourceField::kHeight);
    hint->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return hint;
}
