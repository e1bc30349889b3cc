/*
 * Paints a panel's frame by one of two routes: a repaint wholly inside the body gets a plain
 * gradient fill, any other redraws body, outline and accent line.
 */
#include "ui/panel_background.h"

#include "ui/painting.h"
#include "ui/theme.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

PanelBackground::PanelBackground(std::optional<QColor> accent, QWidget* parent)
    : QWidget(parent), m_accent(std::move(accent)) {}

void PanelBackground::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const QRectF r = rect();
    // The gradient spans the whole widget, not the dirty rectangle, so partial fills match their
    // surroundings.
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, Theme::panelHi());
    gradient.setColorAt(1, Theme::panel());
    if (r.adjusted(kRadius, kRadius, -kRadius, -kRadius).contains(e->rect())) {
        p.fillRect(e->rect(), gradient);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(r, kRadius, kRadius);
    Paint::strokeInside(p, r, kRadius, 1, Theme::border());
    // Drawn last, so the accent line covers the outline at the top.
    if (m_accent) {
        p.setBrush(Theme::faded(*m_accent, 0.85));
        p.drawPath(
            Paint::capsule(QRectF(kAccentInset, 0, r.width() - 2 * kAccentInset, kAccentHeight)));
    }
}
