/*
 * Prepares a mixer with invented levels, strip settings and engine status, and saves a widget's
 * picture as PNG. Settings are redirected to a copy in a temporary folder, so isolateSettings()
 * has to run before the QSettings objects that should use the copy are created.
 */
#include "app/snapshot.h"

#include "model/meter_model.h"
#include "model/mixer_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

namespace Snapshot {

void isolateSettings(const QTemporaryDir& dir) {
    // The user's real path must be asked for before setPath() changes it; the same query
    // afterwards gives the copy's path.
    const QString own =
        QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin")).fileName();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    const QString copy =
        QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin")).fileName();
    // QFile::copy() creates no folders, so the target's folder has to exist first. Without a
    // settings file, nothing is copied.
    QDir().mkpath(QFileInfo(copy).path());
    if (QFileInfo::exists(own)) QFile::copy(own, copy);
}

void fakeMeters(MixerModel& model) {
    const QList<StereoLevel> strips = {{0.42f, 0.38f}, {0, 0},         {0, 0},
                                       {0.70f, 0.66f}, {0.12f, 0.10f}, {0.30f, 0.33f},
                                       {0.56f, 0.61f}};
    const QList<StereoLevel> buses = {{0.74f, 0.70f}, {0, 0}, {0, 0}, {0.55f, 0.52f}, {0, 0}};
    model.meters()->setStrips(strips);
    model.meters()->setBuses(buses);
    const QList<StripModel*>& s = model.strips();
    if (s.size() > 0) {
        s[0]->setGate(3.5f);
        s[0]->setComp(4);
        s[0]->setEqLow(-3);
        s[0]->setEqHigh(2.5f);
        s[0]->setDenoise(Param::Denoise::mild);
    }
    if (s.size() > 3) s[3]->setGainDb(-4.5f);
    // B1's limiter at work, its lamp lit.
    if (model.buses().size() > 3) model.buses()[3]->setToggle(Param::Id::busLimiter, true);
    // Index 3 is the bus whose limiter was switched on above; the others stay at 0.
    QList<float> limiting(KR_BUSES, 0.0f);
    limiting[3] = -3.2f;
    model.meters()->setLimiting(limiting);
}

EngineStatus fakeStatus() {
    EngineReport report;
    report.sampleRate = 48000;
    report.bufferFrames = 512;
    report.connected = {QStringLiteral("Snapshot")};
    report.inputChannels = 6;
    report.outputChannels = 6;
    report.loopActive = false;
    report.loopChannelOffset = -1;
    report.denoiseLatencyFrames = 480;
    return EngineStatus::running(report);
}

// Gives nothing when the grab is empty or saving fails. The reported size is the widget's in
// logical pixels, so on a scaled display the PNG can have more.
std::optional<QString> write(QWidget& content, const QString& path) {
    const QPixmap picture = content.grab();
    if (picture.isNull() || !picture.save(path, "PNG")) return std::nullopt;
    return QStringLiteral("snapshot written: %1 %2x%3")
        .arg(path)
        .arg(content.width())
        .arg(content.height());
}

} // namespace Snapshot
