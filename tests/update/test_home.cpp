/*
 * Gives the test process one Qt application object and a private home, and waits for conditions by
 * running the event loop. root() does its work on the first call and returns the same path
 * afterwards. It has to run before code that looks up the user's folders or settings, or that code
 * would find the real ones. reset() calls root() itself and then clears what one test could leave
 * to the next.
 */
#include "test_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

namespace TestHome {

QString root() {
    static QString path = [] {
        // QCoreApplication keeps references to argc and argv for its whole life, so they have to
        // be static. The object itself is not deleted and lives as long as the process.
        static int argc = 1;
        static char name[] = "korbelin-update-tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        // Static, so the folder lasts until the process ends and is removed then.
        static QTemporaryDir dir;
        const QString base = dir.path();
        const std::pair<const char*, const char*> folders[] = {{"HOME", ""},
                                                               {"XDG_CONFIG_HOME", "/.config"},
                                                               {"XDG_CACHE_HOME", "/.cache"},
                                                               {"XDG_DATA_HOME", "/.local/share"},
                                                               {"XDG_STATE_HOME", "/.local/state"},
                                                               {"XDG_RUNTIME_DIR", "/run"}};
        for (const auto& [variable, sub] : folders) {
            const QString folder = base + QLatin1String(sub);
            QDir().mkpath(folder);
            qputenv(variable, folder.toLocal8Bit());
        }
        // The XDG rules require the runtime folder to be accessible to its owner alone.
        QFile::setPermissions(base + QStringLiteral("/run"), QFileDevice::ReadOwner |
                                                                 QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner);
        return base;
    }();
    return path;
}

void reset() {
    const QString base = root();
    QDir(base + QStringLiteral("/.cache")).removeRecursively();
    QDir(base + QStringLiteral("/.local/state")).removeRecursively();
    QDir().mkpath(base + QStringLiteral("/.cache"));
    // Just this one key is removed. Other settings in the config folder stay.
    QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"))
        .remove(QStringLiteral("Korbelin.autoInstallUpdates"));
}

bool spinUntil(const std::function<bool()>& done, int capMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before the first wait, so one that already holds returns at once,
    // and again after each slice of about 10 ms. With a condition that never holds, the call
    // serves as a pause during which events are still handled.
    while (!done()) {
        if (elapsed.elapsed() > capMs) return false;
        // Sleep in the loop between events instead of polling hot.
        QEventLoop slice;
        QTimer::singleShot(10, &slice, &QEventLoop::quit);
        slice.exec();
    }
    return true;
}

} // namespace TestHome
