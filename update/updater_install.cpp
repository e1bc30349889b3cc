// Starting the installer script that swaps in the staged build once this
// process has exited.
#include "update/installer_script.h"
#include "update/update_paths.h"
#include "update/updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>

namespace {

// Writes the script in one step; nothing on success, else the reason.
std::optional<QString> writeScript(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) return file.errorString();
    return std::nullopt;
}

} // namespace

void Updater::launchInstaller(bool relaunch) {
    if (!m_stagedApp || m_installLaunched) return;
    m_installLaunched = true;

    // Staged as Updates/<build>/unpacked/Korbelin.app.
    const QString buildFolder = QDir::cleanPath(*m_stagedApp + QStringLiteral("/../.."));
    const QString updatesFolder = QDir::cleanPath(buildFolder + QStringLiteral("/.."));
    const QString script = buildFolder + QStringLiteral("/install-update.sh");
    QDir().mkpath(UpdatePaths::logFolder());

    std::optional<QString> error =
        writeScript(script, installerScript(updatesFolder, m_settings.installerWaitRounds));
    if (!error) {
        QProcess process;
        process.setProgram(QStringLiteral("/bin/bash"));
        process.setArguments({script, QString::number(QCoreApplication::applicationPid()),
                              *m_stagedApp, m_bundle.path,
                              relaunch ? QStringLiteral("1") : QStringLiteral("0")});
        process.setStandardInputFile(QProcess::nullDevice());
        // Appended, never truncated; without a log the script keeps our output.
        const QString log = UpdatePaths::logFile();
        if (QFile probe(log); probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
            process.setStandardOutputFile(log, QIODevice::Append);
            process.setStandardErrorFile(log, QIODevice::Append);
        }
        if (!process.startDetached()) error = process.errorString();
    }
    if (error) {
        m_installLaunched = false;
        tell(QStringLiteral("A frissítés telepítése nem indult el: ") + *error);
    }
}
