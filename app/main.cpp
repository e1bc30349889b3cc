// Korbelin's entry point: a self test when the command line asks for one,
// the mixer without a window, or the desktop application.
#include "app/command_line.h"
#include "app/desktop.h"
#include "app/headless.h"
#include "app/restart.h"
#include "app/self_test.h"
#include "app/single_instance.h"
#include "update/app_bundle.h"

#include <QCoreApplication>
#include <cstdio>
#include <vector>

namespace {

int headless() {
    // One mixer per user, whether it has a window or not.
    SingleInstance instance(SingleInstance::Role::headless);
    const SingleInstance::Outcome outcome = instance.claim();
    if (outcome != SingleInstance::Outcome::first) {
        std::fprintf(stderr, "%s\n", SingleInstance::refusal(outcome).toUtf8().constData());
        return SingleInstance::exitStatus(outcome);
    }
    return Headless::run();
}

int run(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const Command command = parseCommandLine(arguments);
    // Answered before anything that needs a display, audio or the lock.
    if (command.action == Command::Action::help || command.action == Command::Action::version) {
        const AppBundle bundle = AppBundle::main();
        const QString text = command.action == Command::Action::help
                                 ? helpText()
                                 : versionText(bundle.shortVersion(), bundle.buildNumber());
        std::fputs(text.toUtf8().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (command.action == Command::Action::desktop) return Desktop::run(argc, argv, command);

    QCoreApplication app(argc, argv);
    switch (command.action) {
    case Command::Action::engineTest:
        return SelfTest::run(command.a2Device);
    case Command::Action::updateTest:
        return SelfTest::update(command.install);
    case Command::Action::loopTest:
        return SelfTest::loop();
    case Command::Action::tapeTest:
        return SelfTest::tape(command.workDir);
    case Command::Action::headless:
        return headless();
    case Command::Action::help:
    case Command::Action::version:
    case Command::Action::desktop:
        break;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Kept before Qt takes its own options out: a restart starts as this did.
    std::vector<char*> original(argv, argv + argc + 1);
    const int status = run(argc, argv);
    if (status == 0 && Restart::requested()) {
        Restart::execute(original.data());
        return 1;
    }
    return status;
}
