#include "ui/panel_background.h"

#include "ui/painting.h"
#include "ui/theme.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

PanelBackground::PanelBackground(std::optional<QColor> accent, QWidget* parent)
    : QWidget(parent), m_accent(std::move(accent)) {}

void PanelBackground::resizeEvent(QResizeEvent*) {
    m_frame = QPixmap();
}

void PanelBackground::paintFrame(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, Theme::panelHi());
    gradient.setColorAt(1, Theme::panel());
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(r, kRadius, kRadius);
    Paint::strokeInside(p, r, kRadius, 1, Theme::border());
    if (m_accent) {
        p.setBrush(Theme::faded(*m_accent, 0.85));
        p.drawPath(
            Paint::capsule(QRectF(kAccentInset, 0, r.width() - 2 * kAccentInset, kAccentHeight)));
    }
}

void PanelBackground::paintEvent(QPaintEvent* e) {
    const qreal dpr = devicePixelRatioF();
    if (m_frame.isNull() || m_frame.devicePixelRatio() != dpr) {
        m_frame = QPixmap((QSizeF(size()) * dpr).toSize());
        m_frame.setDevicePixelRatio(dpr);
        m_frame.fill(Qt::transparent);
        QPainter cache(&m_frame);
        paintFrame(cache);
    }
    QPainter p(this);
    const QRect dirty = e->rect();
    p.drawPixmap(dirty, m_frame,
                 QRectF(QPointF(dirty.topLeft()) * dpr, QSizeF(dirty.size()) * dpr));
}
