/*
 * Shows a gain reduction as a lamp whose opacity follows the value in dB. The constructor picks
 * one of three meter lists by source, takes the value at its index and then follows that list's
 * change signal. Values arrive through take(), which stores them for both the painting and the
 * help text.
 */
#include "ui/reduction_dot.h"

#include "model/meter_model.h"
#include "ui/help_tip.h"
#include "ui/theme.h"

#include <QPainter>
#include <algorithm>

ReductionDot::ReductionDot(MeterModel* meters, int index, QWidget* parent, Source source)
    : QWidget(parent), m_meters(meters), m_index(index), m_source(source) {
    setFixedSize(kSize, kSize);
    if (!m_meters) return;
    if (source == Source::strip) {
        // value() gives 0 for an index outside the list, which leaves the lamp dark.
        take(m_meters->reduction().value(index));
        connect(m_meters, &MeterModel::reductionChanged, this,
                [this](const QList<float>& r) { take(r.value(m_index)); });
    } else if (source == Source::stripDucking) {
        take(m_meters->ducking().value(index));
        connect(m_meters, &MeterModel::duckingChanged, this,
                [this](const QList<float>& r) { take(r.value(m_index)); });
    } else {
        take(m_meters->limiting().value(index));
        connect(m_meters, &MeterModel::limitingChanged, this,
                [this](const QList<float>& r) { take(r.value(m_index)); });
    }
}

double ReductionDot::opacityFor(float reductionDb, Source source) {
    const float from = source == Source::busLimiter ? -0.1f : -1.0f;
    // The negated test also turns a NaN into 0. Past the threshold, −6 dB gives 0.5 + 0.3 = 0.8,
    // and full brightness is reached at −8.4 dB.
    if (!(reductionDb < from)) return 0;
    return std::min(double(reductionDb) / -12.0 + 0.3, 1.0);
}

QString ReductionDot::helpText() const {
    const QString what =
        m_source == Source::strip          ? QStringLiteral("Kapu/kompresszor csillapítás: ")
        : m_source == Source::stripDucking ? QStringLiteral("Halkítás: ")
                                           : QStringLiteral("Limiter csillapítás: ");
    return what + QString::asprintf("%.1f", double(m_reduction)) + QStringLiteral(" dB");
}

void ReductionDot::take(float reductionDb) {
    if (reductionDb == m_reduction) return;
    // A move from −10 to −12 dB stays at opacity 1, so it is stored for the help text without a
    // repaint.
    const bool repaint = opacityFor(reductionDb, m_source) != opacityFor(m_reduction, m_source);
    m_reduction = reductionDb;
    if (repaint) update();
}

void ReductionDot::paintEvent(QPaintEvent*) {
    const double opacity = opacityFor(m_reduction, m_source);
    if (opacity <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::solo());
    p.drawEllipse(rect());
}

bool ReductionDot::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip)
        return showHelp(e, this, rect(), [this] { return helpText(); });
    return QWidget::event(e);
}
