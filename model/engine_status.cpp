/*
 * Builds the Hungarian status line from the engine's state, and the notice about a sound card
 * running at another rate.
 */
#include "model/engine_status.h"

QString EngineStatus::text() const {
    switch (kind) {
    case Kind::stopped:
        return QStringLiteral("Leállítva");
    case Kind::failed:
        return message;
    case Kind::running:
        break;
    }
    // 512 frames at 48000 Hz give 10.67, shown as 10.7; a rate of 0 shows 0.0 instead of dividing
    // by it.
    const double ms =
        report.sampleRate > 0 ? double(report.bufferFrames) / report.sampleRate * 1000 : 0;
    QString line = QStringLiteral("Fut · %1 Hz · %2 minta (%3 ms)")
                       .arg(qint64(report.sampleRate))
                       .arg(report.bufferFrames)
                       .arg(QString::asprintf("%.1f", ms));
    if (report.realtime == false)
        line += QStringLiteral(" · ") + QString::fromUtf8(kNoRealtimeText);
    return line;
}

QString grantedRateText(double granted, double asked) {
    return QStringLiteral("A hangkártya %1 Hz-en fut (a kért %2 Hz helyett).")
        .arg(qint64(granted))
        .arg(qint64(asked));
}
