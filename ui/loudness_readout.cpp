/*
 * Shows one bus's short-term loudness above its integrated loudness, with a button that restarts
 * the measurement. The meter model sends the readings of all buses in one list; each readout picks
 * its own by index and hands it to take(), which repaints only if a displayed text changes. The
 * button merely asks the mixer model for a reset, and the numbers follow with the next readings.
 * Visibility follows the model's loudness switch.
 */
#include "ui/loudness_readout.h"

#include "model/bus_model.h"
#include "model/mixer_model.h"
#include "ui/fonts.h"
#include "ui/format.h"
#include "ui/painting.h"
#include "ui/theme.h"

#include <QPainter>
#include <cmath>

namespace {

constexpr int kResetSize = 15;
constexpr int kTopHeight = 16; // the short-term line; the integrated one and the reset below
constexpr int kValuePx = 13;
constexpr int kLabelPx = 9;

// A small round push button with a circular arrow.
class ResetButton : public QAbstractButton {
public:
    explicit ResetButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(kResetSize, kResetSize);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void focusInEvent(QFocusEvent* e) override {
        m_focusRing.focusIn(e);
        QAbstractButton::focusInEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? Theme::white(0.16) : Theme::well());
        p.drawEllipse(r);
        p.setPen(QPen(underMouse() ? Theme::text() : Theme::dim(), 1.4));
        p.setBrush(Qt::NoBrush);
        const QRectF arc = r.adjusted(3.5, 3.5, -3.5, -3.5);
        // Starts at the top and runs 280° anticlockwise to just above 3 o'clock, leaving an 80°
        // gap at the upper right.
        p.drawArc(arc, 90 * 16, 280 * 16);
        // The arrow head where the arc starts, at the top.
        const QPointF tip(arc.center().x(), arc.top());
        // Both strokes trail to the left of the tip, so the head points right, into the gap, and
        // the arrow reads as clockwise.
        p.drawLine(tip, tip + QPointF(-2.0, -1.6));
        p.drawLine(tip, tip + QPointF(-2.0, 1.6));
        if (m_focusRing.shown(this)) Paint::focusRing(p, r, r.height() / 2, Theme::well());
    }

private:
    FocusRing m_focusRing;
};

} // namespace

LoudnessReadout::LoudnessReadout(MixerModel* model, int bus, QWidget* parent)
    : QWidget(parent), m_model(model), m_bus(bus), m_reset(new ResetButton(this)) {
    setFixedHeight(kHeight);
    const QString label = BusModel::label(bus);
    setAccessibleName(label + QStringLiteral(": rövid távú hangosság"));
    m_reset->setAccessibleName(label + QStringLiteral(": integrált hangosság újraindítása"));
    m_reset->setToolTip(QStringLiteral("Az integrált hangosság, a hangosságtartomány és a "
                                       "valódi csúcs mérése újraindul"));
    connect(m_reset, &QAbstractButton::clicked, this, [this] {
        // Tested at click time, because the button is connected even when there is no model.
        if (m_model) m_model->resetLoudness(m_bus);
    });
    // Without a model there is nothing to connect to, so the readout stays hidden.
    if (!model) {
        setVisible(false);
        return;
    }
    // The signals report later changes only, so the current switch state and reading are fetched
    // once here.
    setVisible(model->loudnessOn());
    connect(model, &MixerModel::loudnessOnChanged, this, &QWidget::setVisible);
    // value() yields a default reading when the list has no entry for this bus, where indexing
    // would be out of bounds.
    take(model->meters()->loudness().value(bus));
    connect(model->meters(), &MeterModel::loudnessChanged, this,
            [this](const QList<LoudnessReading>& all) { take(all.value(m_bus)); });
}

QString LoudnessReadout::valueText(double lufs) {
    if (!std::isfinite(lufs)) return QString(kMinusSign) + kInfinity;
    const double r = std::round(lufs * 10) / 10;
    return (r < 0 ? QString(kMinusSign) : QString()) + QString::asprintf("%.1f", std::fabs(r));
}

void LoudnessReadout::take(const LoudnessReading& r) {
    // Compares texts, not numbers: a move from -23.04 to -23.01 shows "−23.0" both times and costs
    // no repaint. It must run before `m_reading` is overwritten.
    const bool shown = valueText(r.shortTerm) != valueText(m_reading.shortTerm) ||
                       valueText(r.integrated) != valueText(m_reading.integrated);
    m_reading = r;
    if (!shown) return;
    setAccessibleDescription(spoken(valueText(r.shortTerm)) + QStringLiteral(" LUFS, integrált ") +
                             spoken(valueText(r.integrated)) + QStringLiteral(" LUFS"));
    setToolTip(QStringLiteral("Rövid távú (3 s) hangosság; I: integrált, a nullázás óta"));
    update();
}

void LoudnessReadout::resizeEvent(QResizeEvent*) {
    // Keeps the button in the bottom right corner whatever width the layout gives.
    m_reset->move(width() - kResetSize, height() - kResetSize);
}

void LoudnessReadout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect top(0, 0, width(), kTopHeight);
    // Stops 2 pixels short of the reset button, so the integrated text gets a rectangle clear of
    // it.
    const QRect bottom(0, kTopHeight, width() - kResetSize - 2, height() - kTopHeight);
    p.setFont(Fonts::font(kValuePx, QFont::Bold, Fonts::Design::monospaced));
    p.setPen(Theme::text());
    const QString value = valueText(m_reading.shortTerm);
    p.drawText(top, Qt::AlignLeft | Qt::AlignBottom, value);
    // Measured while the value font is still set; the unit label starts 3 pixels after the number,
    // however long that is.
    const int valueWidth = p.fontMetrics().horizontalAdvance(value);
    p.setFont(Fonts::font(kLabelPx, QFont::Medium));
    p.setPen(Theme::dim());
    p.drawText(top.adjusted(valueWidth + 3, 0, 0, -1), Qt::AlignLeft | Qt::AlignBottom,
               QStringLiteral("LUFS"));
    p.setPen(Theme::faint());
    p.drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("I ") + valueText(m_reading.integrated));
}
