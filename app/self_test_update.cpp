// The updater self test: check the feed once and wait for the outcome; a
// staged build is reported, and with install handed to the installer.
#include "app/self_test.h"
#include "app/self_test_support.h"

#include "audio/run_loop.h"
#include "update/install_location.h"
#include "update/updater.h"

namespace SelfTest {

using namespace detail;

// Tests the running bundle with default settings; the overload below does the work.
int update(bool install) {
    return update(install, AppBundle::main(), UpdaterSettings{});
}

int update(bool install, const AppBundle& bundle, const UpdaterSettings& settings) {
    using Kind = Updater::Phase::Kind;
    print(QStringLiteral("== Korbelin update test =="));
    Updater updater(bundle, settings);
    print(QStringLiteral("installed: ") + updater.currentVersion() + QStringLiteral(" (") +
          QString::number(updater.currentBuild()) + QStringLiteral(") at ") + bundle.path);
    // Nothing to test where the package manager brings the updates; that is
    // no fault of this installation.
    if (packageManagerNotice(bundle)) {
        print(QStringLiteral("message: ") + updater.phase().text);
        print(QStringLiteral("SKIP updates come through the package manager"));
        return 0;
    }
    if (updater.phase().kind == Kind::disabled) {
        print(QStringLiteral("FAIL updater disabled: ") + updater.phase().text);
        return 1;
    }
    updater.setOnUserMessage(
        [](const QString& text) { print(QStringLiteral("message: ") + text); });
    updater.check(true);
    RunLoop::waitUntil(90, 0.1, [&updater] {
        const Kind k = updater.phase().kind;
        return k == Kind::failed || k == Kind::upToDate || k == Kind::ready;
    });

    const auto& available = updater.available();
    print(QStringLiteral("phase: ") + updater.phase().describe() + QStringLiteral(", available: ") +
          (available ? available->version + QStringLiteral(" (") +
                           QString::number(available->build) + QLatin1Char(')')
                     : QStringLiteral("–")));
    const Kind kind = updater.phase().kind;
    if (kind == Kind::ready && updater.stagedApp()) {
        print(QStringLiteral("staged: ") + *updater.stagedApp());
        if (install) {
            updater.launchInstaller(false);
            // Why it did not start was printed as the updater's message.
            if (!updater.installLaunched()) {
                print(QStringLiteral("FAIL installer not started"));
                return 1;
            }
            print(QStringLiteral("PASS update verified; installer started (swaps the bundle after "
                                 "this process exits)"));
        } else {
            print(QStringLiteral("PASS update downloaded and verified"));
        }
        return 0;
    }
    if (kind == Kind::upToDate) {
        print(QStringLiteral("PASS up to date"));
        return 0;
    }
    print(QStringLiteral("FAIL no update staged"));
    return 1;
}

} // namespace SelfTest
