#include "ui/section_label.h"

#include "ui/fonts.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
QFont labelFont() {
    return Fonts::font(10, QFont::DemiBold, Fonts::Design::standard, SectionLabel::kTracking);
}
} // namespace

SectionLabel::SectionLabel(QString title, QColor color, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_color(std::move(color)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SectionLabel::sizeHint() const {
    const QFontMetrics fm(labelFont());
    return {fm.horizontalAdvance(m_title), fm.height()};
}

void SectionLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(labelFont());
    p.setPen(m_color);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_title);
}
