// Korbelin's entry point: a self test when the command line asks for one,
// the mixer without a window, or the desktop application.
#include "app/command_line.h"
#include "app/headless.h"
#include "app/self_test.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

int desktop() {
    std::fputs("korbelin: this build has no desktop window yet; run a self test instead: "
               "--selftest [DEVICE-UID], --selftest-update [--install], --selftest-loop, "
               "--selftest-tape DIR, or the mixer without a window: --headless\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const Command command = parseCommandLine(arguments);
    if (command.action == Command::Action::desktop) return desktop();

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
        return Headless::run();
    case Command::Action::desktop:
        break;
    }
    return desktop();
}
