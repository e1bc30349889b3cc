/*
 * Shows and edits a balance value from −1 to +1 that lives behind a FloatBinding. Dragging, keys,
 * the wheel and assistive technology all write through writeSnapped, which limits the value and
 * pulls it to the centre; a double click writes the centre directly. Painting and the spoken texts
 * read the binding afresh each time, so the widget keeps no copy of the value.
 */
#include "ui/pan_slider.h"

#include "ui/help_tip.h"
#include "ui/theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

PanSlider::PanSlider(FloatBinding value, QColor accent, QWidget* parent)
    : QWidget(parent), m_value(std::move(value)), m_accent(std::move(accent)) {
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PanSlider::refresh() {
    update();
    Accessibility::announceValue(this);
}

PanSlider::Reading PanSlider::accessibleReading() const {
    const float v = m_value.value();
    return {v, -1, 1, kKeyStep, spokenPan(v)};
}

QString PanSlider::panText(float value) {
    // Written as a negation so that NaN, which fails every comparison, also reads as the centre.
    if (!(std::fabs(value) >= 0.01f)) return QStringLiteral("közép");
    // Cuts off rather than rounds: 0.356 reads as 35%. The float product of 0.35f rounds to
    // exactly 35, where a double product would stay just below it and show 34.
    const int percent = int(std::fabs(value) * 100.0f); // in float, as the value is kept
    return (value < 0 ? QStringLiteral("B ") : QStringLiteral("J ")) + QString::number(percent) +
           QStringLiteral("%");
}

QString PanSlider::spokenPan(float value) {
    const QString text = panText(value);
    // The side letter and its space are two characters, which mid(2) drops before the spoken word
    // goes in front.
    if (text.startsWith(QStringLiteral("B "))) return QStringLiteral("bal ") + text.mid(2);
    if (text.startsWith(QStringLiteral("J "))) return QStringLiteral("jobb ") + text.mid(2);
    return text;
}

QString PanSlider::helpText() const {
    return QStringLiteral("Balansz: ") + panText(m_value.value()) +
           QStringLiteral(" — dupla kattintás: közép");
}

qreal PanSlider::xFor(float v) const {
    // The knob's centre stays kEnd away from both ends. At a width of 100, −1 lies at 5, 0 at 50
    // and +1 at 95.
    return kEnd + (width() - 2 * kEnd) * (double(v) + 1) / 2;
}

void PanSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal w = width(), cy = height() / 2.0;

    p.setBrush(Theme::well());
    p.drawPath(Paint::capsule(QRectF(0, cy - 2, w, 4)));
    p.fillRect(QRectF(w / 2 - 0.5, cy - 4, 1, 8), Theme::white(0.25));

    const qreal x = xFor(m_value.value());
    const qreal left = std::min(w / 2, x), right = std::max(w / 2, x);
    if (right - left > 0) {
        p.setBrush(m_accent);
        p.drawPath(Paint::capsule(QRectF(left, cy - 2, right - left, 4)));
    }

    QPainterPath knob;
    knob.addEllipse(QPointF(x, cy), 5, 5);
    m_knobShadow.paint(p, knob, Theme::black(0.5), 2);
    p.fillPath(knob, Theme::text());

    // Around the whole slider: a ring round the knob would not fit its height.
    if (m_focusRing.shown(this)) Paint::focusRing(p, rect(), -1, Theme::panel());
}

// Limits first, then snaps: 1.3 is written as 1, and 0.03 as 0 because it is closer to the centre
// than kSnap.
void PanSlider::writeSnapped(double v) {
    const double clamped = std::clamp(v, -1.0, 1.0);
    m_value.write(std::fabs(clamped) < kSnap ? 0.0f : float(clamped));
    update();
}

void PanSlider::dragTo(QPointF pos) {
    const qreal travel = width() - 2 * kEnd;
    const double dx = m_drag.translation(pos).x();
    // Adds to the value the drag started from, not to the last one written, so the centre snap
    // cannot hold a slow drag back. The range spans 2 over the travel: at a width of 100 the
    // travel is 90, and a translation of 45 adds 1. A widget with no travel leaves the value as it
    // started.
    writeSnapped(double(m_drag.start()) + (travel > 0 ? 2.0 * dx / travel : 0.0));
}

void PanSlider::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    m_drag.begin(e->position(), m_value.value());
    dragTo(e->position());
}

void PanSlider::mouseMoveEvent(QMouseEvent* e) {
    // The button is checked as well, so a drag whose release never arrived does not follow a
    // pointer with no button down.
    if (m_drag.active() && e->buttons().testFlag(Qt::LeftButton)) dragTo(e->position());
}

void PanSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) m_drag.end();
}

void PanSlider::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    m_value.write(0.0f);
    // Qt delivers the second press of a double click here instead of to mousePressEvent. The drag
    // starts anew from 0, so moving on with the button held continues from the centre.
    m_drag.restart(e->position(), 0.0f);
    update();
}

void PanSlider::keyPressEvent(QKeyEvent* e) {
    const bool ours = SliderKey::handle(
        e, [&](int steps) { stepBy(steps, e->modifiers()); },
        [&](bool high) { writeSnapped(high ? 1.0 : -1.0); });
    // Keys that SliderKey does not take go to the base class, which leaves them to the parent
    // widget.
    if (!ours) QWidget::keyPressEvent(e);
}

void PanSlider::stepBy(int steps, Qt::KeyboardModifiers mods) {
    const double step = isFine(mods) ? kKeyStep / 5 : kKeyStep;
    // writeSnapped keeps the sum in range: one step of 0.05 up from 0.98 ends at 1.
    writeSnapped(double(m_value.value()) + steps * step);
}

void PanSlider::wheelEvent(QWheelEvent* e) {
    // Accepted even when no whole notch has come together yet, so that a scrolling area behind the
    // slider does not move in the meantime.
    e->accept();
    // Up and away from the user turn right, as the knobs do.
    if (const int notches = m_wheel.take(e))
        stepBy(notches * WheelSteps::scale(e->modifiers()), e->modifiers());
}

bool PanSlider::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip)
        return showHelp(e, this, rect(), [this] { return helpText(); });
    return QWidget::event(e);
}
