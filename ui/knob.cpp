/*
 * Draws a dial whose value lives behind the `m_value` binding; the widget keeps no copy of its
 * own. Drags, double-clicks, the wheel, keys and assistive technology each write to the binding
 * and schedule a repaint, and paintEvent reads the value back from it. Hover and drag state decide
 * whether the caption shows the label or the value, never the value itself. A change made
 * elsewhere becomes visible and is announced through refresh().
 */
#include "ui/knob.h"

#include "ui/fonts.h"
#include "ui/format.h"
#include "ui/help_tip.h"
#include "ui/painting.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

namespace {
constexpr int kGap = 3;           // between dial and caption
constexpr int kCaptionExtra = 12; // caption is this much wider than the dial
constexpr qreal kTrackInset = 4;
constexpr qreal kTrackWidth = 3;
constexpr double kKeySteps = 50; // arrow-key steps over the whole range

QFont captionFont(bool showingValue, int dialSize) {
    if (showingValue) return Fonts::font(9, QFont::DemiBold, Fonts::Design::monospaced);
    return Fonts::font(9, QFont::DemiBold, Fonts::Design::standard, dialSize < 32 ? 0.2 : 0.8);
}
} // namespace

Knob::Knob(FloatBinding value, Params params, QWidget* parent)
    : QWidget(parent), m_value(std::move(value)), m_params(std::move(params)) {
    // Without tracking, Qt sends move events only while a button is held, and mouseMoveEvent could
    // not notice hovering.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus); // a click does not take focus; Tab does
    // Uses `m_params` because `params` has been moved from by now.
    setFixedSize(m_params.size + kCaptionExtra, m_params.size + kGap + captionHeight());
}

void Knob::refresh() {
    update();
    Accessibility::announceValue(this);
}

// The step equals one arrow key press: a range of 0 to 1 gives 0.02. Without a `spoken` callback
// the displayed text goes through the free function spoken().
Knob::Reading Knob::accessibleReading() const {
    const float v = m_value.value();
    return {v, m_params.lo, m_params.hi, (double(m_params.hi) - m_params.lo) / kKeySteps,
            m_params.spoken ? m_params.spoken(v) : spoken(formatted(v))};
}

// Clamps as double before narrowing to float. std::clamp needs lo <= hi, so Params must keep that
// order.
void Knob::setAccessibleValue(double value) {
    m_value.write(float(std::clamp(value, double(m_params.lo), double(m_params.hi))));
    update();
}

// Takes the taller of the two caption fonts, so the fixed height fits both label and value and
// hovering never needs a new layout.
int Knob::captionHeight() const {
    return std::max(QFontMetrics(captionFont(false, m_params.size)).height(),
                    QFontMetrics(captionFont(true, m_params.size)).height());
}

// Centred across the width, flush with the top: size 34 gives a widget 46 wide and a dial from x =
// 6 to 40.
QRectF Knob::dialRect() const {
    return QRectF((width() - m_params.size) / 2.0, 0, m_params.size, m_params.size);
}

QString Knob::formatted(float v) const {
    return m_params.format ? m_params.format(v) : QString::number(double(v), 'f', 1);
}

QString Knob::helpText() const {
    return m_params.label + QStringLiteral(": ") + formatted(m_value.value()) +
           QStringLiteral(" — húzd fel/le, dupla kattintás: alaphelyzet");
}

// A drag keeps the value on show even when the pointer has left the dial.
QString Knob::captionText() const {
    return (isDragging() || m_hovering) ? formatted(m_value.value()) : m_params.label;
}

// The track covers 0.75 of the circle. For n = 0.25 a unipolar arc is {0, 0.1875}; a bipolar one
// grows from the middle, {0.1875, 0.375}. min and max keep the first fraction the smaller on
// either side of the centre.
std::pair<double, double> Knob::arcSpan(double n, bool bipolar) {
    const double turn = kSweep / 360.0;
    if (bipolar) return {std::min(n, 0.5) * turn, std::max(n, 0.5) * turn};
    return {0.0, n * turn};
}

void Knob::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF dial = dialRect();
    const float value = m_value.value();
    const double range = double(m_params.hi) - double(m_params.lo);
    // An empty range would divide by zero; the pointer then rests at the low end.
    const double n = range != 0 ? (double(value) - m_params.lo) / range : 0.0;

    p.setPen(Qt::NoPen);
    p.setBrush(Theme::well());
    p.drawEllipse(dial);
    Paint::strokeInside(p, dial, -1, 1, Theme::white(0.06));

    // Qt counts angles anticlockwise from 3 o'clock in 1/16 degree; the
    // track starts at 7:30 (225°) and runs clockwise over the top.
    const QRectF track = dial.adjusted(kTrackInset, kTrackInset, -kTrackInset, -kTrackInset);
    const double startAngle = 90.0 + kSweep / 2.0;
    // Takes fractions of a full turn. From 0 to 0.1875 starts at 225° (3600 sixteenths) and spans
    // -1080; the negative span makes Qt draw clockwise.
    auto arc = [&](double from, double to, const QColor& colour) {
        if (to - from <= 1e-9) return; // a zero-length round-capped arc would draw a dot
        QPen pen(colour, kTrackWidth, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawArc(track, int(std::lround((startAngle - from * 360.0) * 16)),
                  -int(std::lround((to - from) * 360.0 * 16)));
    };
    arc(0, kSweep / 360.0, Theme::white(0.10));
    const auto [from, to] = arcSpan(n, m_params.bipolar);
    // The tolerance is in the value's own units, not scaled to the range. At the default the arc
    // stays but is dimmed.
    const bool atDefault = std::fabs(value - m_params.defaultValue) < 0.001f;
    arc(from, to, Theme::faded(m_params.accent, atDefault ? 0.25 : 1.0));

    // Pointer: 0° is straight up, lo at 7:30, hi at 4:30.
    const qreal len = 0.22 * m_params.size;
    p.save();
    p.translate(dial.center());
    // n = 0 turns the pointer to -135°, 0.5 to 0° and 1 to 135°.
    p.rotate(n * kSweep - kSweep / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::text());
    // y grows downwards, so negative values lie above the centre: at size 34 the pointer runs from
    // about 3.7 to 11.2 points out.
    p.drawPath(Paint::capsule(QRectF(-1, -len - len / 2, 2, len)));
    p.restore();

    const bool showValue = isDragging() || m_hovering;
    const QRectF caption(0, dial.bottom() + kGap, width(), height() - dial.bottom() - kGap);
    // The font must be set before the text is elided below, since p.fontMetrics() measures with
    // the painter's current font.
    p.setFont(Fonts::fitted(captionFont(showValue, m_params.size), captionText(), caption.width()));
    p.setPen(isDragging() ? m_params.accent : Theme::dim());
    const QString text =
        p.fontMetrics().elidedText(captionText(), Qt::ElideRight, int(caption.width()));
    // Accents on capitals ("É", "Ő") rise above the font's ascent: they may
    // ink the gap above the caption rather than be clipped.
    p.drawText(caption, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, text);

    if (m_focusRing.shown(this)) Paint::focusRing(p, dial, -1, Theme::well());
}

// Computes from the drag's starting value, not the current one, so clamping and float rounding do
// not add up over many moves. Up is negative y, hence the minus; sideways travel counts half. With
// range 0 to 1 and start 0.5, a translation of 40 points up gives 0.75, or 0.55 in fine mode.
void Knob::dragTo(QPointF pos, Qt::KeyboardModifiers mods) {
    const QPointF t = m_drag.translation(pos);
    const double delta = (t.x() * 0.5 - t.y()) / kDragSpan;
    const double factor = isFine(mods) ? kFineFactor : 1.0;
    const double next =
        double(m_drag.start()) + (double(m_params.hi) - m_params.lo) * delta * factor;
    m_value.write(float(std::clamp(next, double(m_params.lo), double(m_params.hi))));
    update();
}

void Knob::mousePressEvent(QMouseEvent* e) {
    // An ignored press passes on to the parent widget.
    if (e->button() != Qt::LeftButton || !dialRect().contains(e->position())) {
        e->ignore();
        return;
    }
    // The drag must begin before dragTo, which reads its origin and starting value.
    m_drag.begin(e->position(), m_value.value());
    dragTo(e->position(), e->modifiers());
}

void Knob::mouseMoveEvent(QMouseEvent* e) {
    // Checking the button as well means a drag whose release never arrived stops moving the value.
    if (m_drag.active() && e->buttons().testFlag(Qt::LeftButton)) {
        dragTo(e->position(), e->modifiers());
        return;
    }
    setHovering(dialRect().contains(e->position()));
}

void Knob::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_drag.active()) return;
    m_drag.end();
    setHovering(dialRect().contains(e->position()));
    // setHovering repaints only on a change, yet the caption must lose its accent colour even when
    // hovering stays the same.
    update();
}

void Knob::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !dialRect().contains(e->position())) {
        e->ignore();
        return;
    }
    // The second press of a double-click is also a drag, relative to the
    // value just reset.
    m_value.write(m_params.defaultValue);
    // Restarting from the old value would let the next move undo the reset.
    m_drag.restart(e->position(), m_params.defaultValue);
    update();
}

// Once the pointer is outside the widget no move event arrives to clear the hover.
void Knob::leaveEvent(QEvent*) {
    setHovering(false);
}

void Knob::setHovering(bool on) {
    // Mouse moves call this constantly; only a real change repaints.
    if (m_hovering == on) return;
    m_hovering = on;
    update();
}

void Knob::keyPressEvent(QKeyEvent* e) {
    const bool ours = SliderKey::handle(
        e, [&](int steps) { stepBy(steps, e->modifiers()); },
        [&](bool high) {
            m_value.write(high ? m_params.hi : m_params.lo);
            update();
        });
    // The base class ignores keys it does not use, so they reach the parent.
    if (!ours) QWidget::keyPressEvent(e);
}

// One step is a fiftieth of the range: 0.02 for 0 to 1, or 0.004 when fine. From 0.99 a full step
// would reach 1.01 and is clamped to 1.
void Knob::stepBy(double steps, Qt::KeyboardModifiers mods) {
    const double range = double(m_params.hi) - m_params.lo;
    const double step = range / kKeySteps * (isFine(mods) ? kFineFactor : 1.0);
    const double next = std::clamp(double(m_value.value()) + steps * step, double(m_params.lo),
                                   double(m_params.hi));
    m_value.write(float(next));
    update();
}

void Knob::wheelEvent(QWheelEvent* e) {
    // Accepted even when no notch results, so a surrounding scroll area does not scroll meanwhile.
    e->accept();
    if (const int notches = m_wheel.take(e))
        stepBy(notches * WheelSteps::scale(e->modifiers()), e->modifiers());
}

bool Knob::event(QEvent* e) {
    // Only the dial has a tip, and its text is built at this moment, so it carries the current
    // value.
    if (e->type() == QEvent::ToolTip)
        return showHelp(e, this, dialRect(), [this] { return helpText(); });
    return QWidget::event(e);
}
