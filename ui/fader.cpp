/*
 * Shows and edits one decibel value on a vertical track, with a stereo meter as a child widget
 * beside it. The value lives behind the FloatBinding: apart from a drag's start value no copy is
 * kept, so painting and input read it afresh and write it back. yFor() turns a value into a
 * position and dragTo() turns movement into a change of value, both over travel(). paintEvent()
 * lays fill, ticks and thumb over a cached pixmap that resizeEvent() drops. Edits only repaint;
 * the announcement comes from refresh(), to be called once the value has changed.
 */
#include "ui/fader.h"

#include "ui/fonts.h"
#include "ui/format.h"
#include "ui/help_tip.h"
#include "ui/level_meter.h"
#include "ui/theme.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// Columns from the left: scale 0 to 20, track 26 to 60, meter 66 to 76, with gaps of 6 between
// them.
constexpr int kTrackX = Fader::kScaleWidth + Fader::kSpacing;
constexpr int kMeterX = kTrackX + Fader::kTrackWidth + Fader::kSpacing;
constexpr int kTotalWidth = kMeterX + Fader::kMeterWidth;
constexpr float kKeyStep = 0.5f; // dB per arrow key; a tenth with the fine modifier

// The −60 tick reads as −∞ to agree with formatDb(), which gives −∞ from −59.9 dB down.
QString tickLabel(int t) {
    if (t == -60) return QString(kMinusSign) + kInfinity;
    if (t > 0) return QStringLiteral("+%1").arg(t);
    if (t == 0) return QStringLiteral("0");
    return QString(kMinusSign) + QString::number(-t);
}

// Magnetic 0 dB unless fine; otherwise one decimal, halves away from zero.
float settle(double v, bool fine) {
    // Without fine, 0.5 becomes 0 and 0.7 stays 0.7; fine keeps both, so values next to 0 can be
    // reached. Rounding takes −6.25 to −6.3.
    if (std::fabs(v) < Fader::kMagnet && !fine) return 0.0f;
    return float(std::round(v * 10.0) / 10.0);
}
} // namespace

Fader::Fader(FloatBinding value, QColor accent, float lo, float hi, QWidget* parent)
    : QWidget(parent), m_value(std::move(value)), m_accent(std::move(accent)), m_lo(lo), m_hi(hi),
      m_meter(new LevelMeter(true, this)) {
    // Tab focus only: dragging with the mouse does not take the keyboard focus from another
    // control.
    setFocusPolicy(Qt::TabFocus);
    setFixedWidth(kTotalWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void Fader::refresh() {
    update();
    Accessibility::announceValue(this);
}

Fader::Reading Fader::accessibleReading() const {
    const float v = m_value.value();
    return {v, m_lo, m_hi, kKeyStep, spokenDb(v)};
}

void Fader::setAccessibleValue(double value) {
    // Clamped but neither snapped nor rounded, unlike a drag.
    m_value.write(float(std::clamp(value, double(m_lo), double(m_hi))));
    update();
}

QSize Fader::sizeHint() const {
    return {kTotalWidth, 170};
}
QSize Fader::minimumSizeHint() const {
    // The two reserved ends plus one pixel, 27 in all: the smallest height at which travel() is
    // positive.
    return {kTotalWidth, int(2 * kEnd) + 1};
}

void Fader::setLevel(const StereoLevel& level) {
    m_meter->setLevel(level);
}

qreal Fader::yFor(float v) const {
    // hi lies at kEnd and lo at height() - kEnd. With a height of 170, lo −60 and hi 12, 0 dB is
    // at 13 + (1 - 60/72) * 144 = 37. lo and hi must differ, or this divides by zero.
    return kEnd + (1.0 - (double(v) - m_lo) / (double(m_hi) - m_lo)) * travel();
}

QRectF Fader::trackRect() const {
    return QRectF(kTrackX, 0, kTrackWidth, height());
}

QString Fader::helpText() const {
    return QStringLiteral("Hangerő: ") + formatDb(m_value.value()) +
           QStringLiteral(" dB — dupla kattintás: 0 dB, Shift: finom");
}

void Fader::resizeEvent(QResizeEvent*) {
    // The meter covers just the travel, so its ends line up with the scale. The max keeps a height
    // below 26 from giving a negative size.
    m_meter->setGeometry(kMeterX, int(kEnd), kMeterWidth, std::max(0, int(travel())));
    m_static = QPixmap();
}

void Fader::paintStaticLayer() {
    const qreal dpr = devicePixelRatioF();
    // Sized in physical pixels: 132 by 340 for a height of 170 at ratio 2. With the ratio set
    // before the painter starts, the drawing below stays in widget coordinates.
    m_static = QPixmap((QSizeF(kMeterX, height()) * dpr).toSize());
    m_static.setDevicePixelRatio(dpr);
    m_static.fill(Qt::transparent);
    QPainter p(&m_static);
    p.setRenderHint(QPainter::Antialiasing);
    for (int t : kTicks) {
        p.setFont(Fonts::font(8, t == 0 ? QFont::Bold : QFont::Normal, Fonts::Design::monospaced));
        p.setPen(t == 0 ? Theme::dim() : Theme::faint());
        const QRectF box(0, yFor(float(t)) - 6, kScaleWidth, 12);
        p.drawText(box, Qt::AlignCenter, tickLabel(t));
    }
    const QRectF groove(kTrackX + (kTrackWidth - 6) / 2.0, kEnd, 6, travel());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::well());
    p.drawPath(Paint::capsule(groove));
    Paint::strokeInside(p, groove, -1, 1, Theme::white(0.05));
}

void Fader::paintThumb(QPainter& p, qreal centreY) {
    // Half the thumb's height equals kEnd, so at either end of the travel the thumb just touches
    // the widget's edge. A taller thumb needs a larger kEnd, or it is cut off.
    const QRectF thumb(kTrackX + (kTrackWidth - kThumbWidth) / 2, centreY - kThumbHeight / 2,
                       kThumbWidth, kThumbHeight);
    const QPainterPath shape = Paint::roundedRect(thumb, 4);
    m_thumbShadow.paint(p, shape, Theme::black(0.5), 3, QPointF(0, 2));
    QLinearGradient face(thumb.topLeft(), thumb.bottomLeft());
    face.setColorAt(0, Theme::rgb(0.86, 0.86, 0.86));
    face.setColorAt(1, Theme::rgb(0.62, 0.62, 0.62));
    p.fillPath(shape, face);
    p.fillRect(QRectF(thumb.left(), thumb.center().y() - 1, thumb.width(), 2),
               isDragging() ? m_accent : Theme::black(0.55));
}

void Fader::paintEvent(QPaintEvent* e) {
    // The meter's own repaints reach here as exposures of its column only.
    if (!e->rect().intersects(QRect(0, 0, kMeterX, height()))) return;
    // Moving to a screen with another scale changes the ratio without a resize, so it is checked
    // here too.
    if (m_static.isNull() || m_static.devicePixelRatio() != devicePixelRatioF()) paintStaticLayer();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(0, 0, m_static);

    const float value = m_value.value();
    const qreal y = yFor(value);
    const qreal cx = kTrackX + kTrackWidth / 2.0;
    // From the thumb's centre to the foot of the travel: 0 at lo, and held at 0 for a value below
    // lo.
    const qreal fillHeight = std::max<qreal>(0, height() - kEnd - y);
    if (fillHeight > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::faded(m_accent, 0.55));
        p.drawPath(Paint::capsule(QRectF(cx - 1, y, 2, fillHeight)));
    }
    // Drawn on each paint and not in the cached layer, because the marks lie over the fill and
    // under the thumb.
    for (int t : kTicks) {
        const qreal w = t == 0 ? 22 : 14;
        p.fillRect(QRectF(cx - w / 2, yFor(float(t)), w, 1), Theme::white(t == 0 ? 0.25 : 0.10));
    }
    paintThumb(p, y);

    if (m_focusRing.shown(this)) {
        // Around the thumb, over the panel; at the ends of the travel it
        // keeps inside the widget.
        const QRectF ring = QRectF(trackRect().left(), y - kThumbHeight / 2 - Paint::kFocusWidth,
                                   kTrackWidth, kThumbHeight + 2 * Paint::kFocusWidth)
                                .intersected(rect());
        Paint::focusRing(p, ring, 4 + Paint::kFocusWidth, Theme::panel());
    }
}

void Fader::dragTo(QPointF pos, Qt::KeyboardModifiers mods) {
    const bool fine = isFine(mods);
    // y grows downwards, hence the minus below. With a travel of 144 and a range of 72 dB, 10
    // pixels up add 5 dB, or 1 dB when fine. With no travel the start value stands.
    const double dy = m_drag.translation(pos).y();
    const double next = double(m_drag.start()) - (travel() > 0 ? dy / travel() : 0.0) *
                                                     (double(m_hi) - m_lo) *
                                                     (fine ? kFineFactor : 1.0);
    m_value.write(settle(std::clamp(next, double(m_lo), double(m_hi)), fine));
    update();
}

void Fader::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !trackRect().contains(e->position())) {
        e->ignore();
        return;
    }
    m_drag.begin(e->position(), m_value.value());
    // The press itself already clamps and settles the value, before any movement.
    dragTo(e->position(), e->modifiers());
}

void Fader::mouseMoveEvent(QMouseEvent* e) {
    if (m_drag.active() && e->buttons().testFlag(Qt::LeftButton))
        dragTo(e->position(), e->modifiers());
}

void Fader::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_drag.active()) return;
    m_drag.end();
    // Repaints the thumb's centre line, which has the accent colour only during a drag.
    update();
}

void Fader::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !trackRect().contains(e->position())) {
        e->ignore();
        return;
    }
    // Qt delivers the second press as a double click, not through mousePressEvent(), so the
    // gesture is restarted here: holding the button and moving on drags from 0 dB. The write is
    // not clamped, so the range has to include 0.
    m_value.write(0.0f);
    m_drag.restart(e->position(), 0.0f);
    update();
}

void Fader::keyPressEvent(QKeyEvent* e) {
    const bool ours = SliderKey::handle(
        e, [&](int steps) { stepBy(steps, e->modifiers()); },
        [&](bool high) {
            m_value.write(high ? m_hi : m_lo);
            update();
        });
    if (!ours) QWidget::keyPressEvent(e);
}

void Fader::stepBy(int steps, Qt::KeyboardModifiers mods) {
    const float step = isFine(mods) ? kKeyStep / 5 : kKeyStep;
    // No magnet here, so keys and wheel can stop at 0.5. A step up from −6.25 gives −5.75, rounded
    // to −5.8.
    const double next =
        std::clamp(double(m_value.value()) + steps * step, double(m_lo), double(m_hi));
    m_value.write(float(std::round(next * 10.0) / 10.0));
    update();
}

void Fader::wheelEvent(QWheelEvent* e) {
    // Accepted even when no full notch has built up, so that a scrolling parent does not move
    // meanwhile.
    e->accept();
    if (const int notches = m_wheel.take(e))
        stepBy(notches * WheelSteps::scale(e->modifiers()), e->modifiers());
}

bool Fader::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip)
        return showHelp(e, this, trackRect(), [this] { return helpText(); });
    return QWidget::event(e);
}
