#include "ui/section_label.h"

#include "ui/fonts.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {
QFont labelFont() {
    return Fonts::font(10, QFont::DemiBold, Fonts::Design::standard, SectionLabel::kTracking);
}
} // namespace

SectionLabel::SectionLabel(QString title, QColor color, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_color(std::move(color)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Accents on capitals ("É", "Ő") rise above the font's ascent at this
// size, so the height and the baseline leave room for the ink.
QSize SectionLabel::sizeHint() const {
    const QFontMetrics fm(labelFont());
    const QRect ink = fm.boundingRect(m_title);
    return {fm.horizontalAdvance(m_title), std::max(fm.height(), ink.height()) + 2};
}

void SectionLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(labelFont());
    p.setPen(m_color);
    const QFontMetrics fm(labelFont());
    const QRect ink = fm.boundingRect(m_title);
    const int centred = (height() - ink.height()) / 2 - ink.top();
    p.drawText(QPointF(0, std::max(centred, -ink.top())), m_title);
}
