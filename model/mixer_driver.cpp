// The virtual-device driver's status and installation, the microphone
// permission and the desktop's sound settings.
#include "model/mixer_model.h"

#include "audio/ca/catalogue.h"
#include "audio/engine_controller.h"
#include "model/driver_bundle.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {

constexpr int kAfterInstallMs = 2500; // the restarted PipeWire publishes the devices

bool present(const QString& uid) {
    return CA::deviceID(uid).has_value();
}

// The installer's own explanation: the last line it wrote to standard error.
QString installerError(QProcess& process) {
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardError())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Searches backwards, since trailing lines may hold only blanks, which SkipEmptyParts keeps.
    // "step one", "no space", "  " gives "no space"; no output at all gives an empty string.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!it->trimmed().isEmpty()) return it->trimmed();
    return {};
}

} // namespace

QString MixerModel::installedDriverPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/korbelin/Korbelin.driver");
}

std::optional<QString> MixerModel::driverBundlePath() const {
    return findCarriedDriver(m_environment.bundle, m_environment.executablePath);
}

std::optional<QString> MixerModel::installScriptPath() const {
    return findInstallScript(m_environment.bundle, driverBundlePath());
}

void MixerModel::refreshDriverStatus() {
    using namespace CA::VirtualDeviceUID;
    // One of the two devices is enough to count as installed, while the taps count as reachable
    // only when both are there.
    setDriverInstalled(present(input) || present(b1));
    setDriverTapsReachable(present(inputTap) && present(b1Feed));
    const std::optional<int64_t> installed = driverBuildNumber(installedDriverPath());
    const std::optional<QString> carriedPath = driverBundlePath();
    const std::optional<int64_t> carried =
        carriedPath ? driverBuildNumber(*carriedPath) : std::nullopt;
    // Both build numbers must be known, and an equal or newer installed build is left alone: 12
    // installed against 15 carried gives true, 15 against 15 gives false.
    setDriverUpdateAvailable(installed && carried && *installed < *carried);
}

void MixerModel::installDriver() {
    if (m_installer) return; // one installation at a time
    const std::optional<QString> bundle = driverBundlePath();
    const std::optional<QString> script = installScriptPath();
    if (!bundle || !script) {
        setMessage(QStringLiteral("A driver csomag nem található az alkalmazásban."));
        return;
    }
    // The installer restarts PipeWire under the engine; rebuilds wait for it.
    stopController();
    // stopController leaves the status as it was, so it is set here. It has also raised the
    // generation, which makes a start still waiting give up when it returns.
    setStatus(EngineStatus::stopped());

    // The paths are separate arguments: nothing in them is read by a shell.
    m_installer = new QProcess(this);
    m_installer->setProgram(QStringLiteral("/bin/bash"));
    m_installer->setArguments({*script, *bundle});
    // Keeps standard output out of what installerError reads.
    m_installer->setProcessChannelMode(QProcess::SeparateChannels);
    // A script that tries to read input gets end of file instead of waiting forever.
    m_installer->setStandardInputFile(QProcess::nullDevice());
    // A process that could not be started never emits finished, so errorOccurred covers that case.
    // A crash emits both, and the filter on FailedToStart keeps finishInstall to one call per
    // installation.
    connect(m_installer, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) {
                // Read before finishInstall, which clears m_installer.
                const QString error = installerError(*m_installer);
                finishInstall(exitCode, status == QProcess::CrashExit, error);
            });
    connect(m_installer, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) finishInstall(-1, true, m_installer->errorString());
    });
    m_installer->start();
}

void MixerModel::finishInstall(int exitCode, bool crashed, const QString& errorText) {
    // This runs inside a signal of the process itself, so deleting it directly would destroy the
    // sender while it is still emitting.
    m_installer->deleteLater();
    // Must be cleared before any rebuildNow, which returns at once while an installer is set.
    m_installer = nullptr;
    if (crashed || exitCode != 0) {
        setMessage(QStringLiteral("A telepítés nem sikerült: ") + errorText);
        // installDriver stopped the engine, so a failed installation has to bring it back too.
        rebuildNow();
        return;
    }
    setMessage(QStringLiteral("A virtuális hangeszközök telepítve. A PipeWire újraindult."));
    // With the model as context object, the timer's call is dropped if the model is destroyed
    // during the wait.
    QTimer::singleShot(kAfterInstallMs, this, [this] {
        setDevices(CA::allDevices());
        refreshDriverStatus();
        rebuildNow();
    });
}

void MixerModel::prepareMicrophoneAndStart() {
    // Linux has no microphone permission of its own.
    setMicPermission(MicPermission::authorized);
    rebuildNow();
}

void MixerModel::openSettings() {
    // Tried in this order. The second entry, where there is one, is the argument passed to the
    // program.
    static const std::pair<const char*, const char*> candidates[] = {
        {"pavucontrol", nullptr},
        {"gnome-control-center", "sound"},
        {"systemsettings", "kcm_pulseaudio"},
    };
    QStringList tried;
    for (const auto& [program, argument] : candidates) {
        // Noted before the lookup, so the final message also names programs that are not
        // installed.
        tried << QString::fromLatin1(program);
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (path.isEmpty()) continue;
        QStringList arguments;
        if (argument) arguments << QString::fromLatin1(argument);
        // A program that is found but cannot be launched falls through to the next candidate.
        if (QProcess::startDetached(path, arguments)) return;
    }
    setMessage(QStringLiteral("Nem található hangbeállító program (keresve: %1). Telepítsd "
                              "például a pavucontrol csomagot.")
                   .arg(tried.join(QStringLiteral(", "))));
}

void MixerModel::openSoundSettings() {
    openSettings();
}

void MixerModel::openMicrophonePrivacy() {
    openSettings();
}

void MixerModel::openAudioCapturePrivacy() {
    openSettings();
}
