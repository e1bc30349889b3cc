// Which self test, help text, or the desktop, a command line asks for.
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

using Action = Command::Action;

// Parses made-up command lines and compares the resulting command field by field, without starting
// any part of the program. One table pins which action wins when switches are combined, and a
// second test pins the values that follow them. This helper puts a program path in front, as a
// real argument list has, so the cases give only what follows it.
QStringList args(std::initializer_list<const char*> rest) {
    QStringList list{QStringLiteral("/opt/Korbelin.app/Contents/bin/korbelin")};
    for (const char* a : rest) list << QString::fromUtf8(a);
    return list;
}

TEST(CommandLine, FirstMatchingRuleWins) {
    const struct {
        QStringList arguments;
        Action action;
    } cases[] = {
        {args({}), Action::desktop},
        {args({"--selftest"}), Action::engineTest},
        {args({"--selftest-update", "--selftest"}), Action::engineTest},
        {args({"--selftest-loop", "--selftest-update"}), Action::updateTest},
        {args({"--selftest-tape", "/tmp/x", "--selftest-loop"}), Action::loopTest},
        {args({"--selftest-tape", "/tmp/x"}), Action::tapeTest},
        {args({"--selftest-tape"}), Action::desktop}, // trailing: no folder, the window starts
        {args({"--SELFTEST", "-selftest", "--selftest=1"}), Action::desktop}, // exact texts only
        {args({"--snapshot"}), Action::desktop},
        {args({"--selftest", "--help"}), Action::help},
        {args({"--headless", "-h", "--version"}), Action::help},
        {args({"--version", "--help"}), Action::version},
        {args({"--selftest-tape", "--help", "--version"}), Action::version}, // a folder's name
        {args({"--snapshot", "--version"}), Action::desktop},                // a picture's name
        {args({"--HELP", "-help", "--help=1", "-V"}), Action::desktop},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseCommandLine(c.arguments).action, c.action)
            << c.arguments.join(QLatin1Char(' ')).toStdString();
}

TEST(CommandLine, ArgumentsAfterTheSwitches) {
    EXPECT_EQ(parseCommandLine(args({"--selftest", "Korbelin_B2_Feed"})).a2Device,
              QStringLiteral("Korbelin_B2_Feed"));
    EXPECT_FALSE(parseCommandLine(args({"--selftest", "--verbose"})).a2Device);
    EXPECT_FALSE(parseCommandLine(args({"--selftest"})).a2Device);

    EXPECT_TRUE(parseCommandLine(args({"--install", "--selftest-update"})).install);
    EXPECT_FALSE(parseCommandLine(args({"--selftest-update"})).install);

    // The tape test takes whatever follows, even text that looks like a switch.
    EXPECT_EQ(parseCommandLine(args({"--selftest-tape", "--dir with spaces"})).workDir,
              QStringLiteral("--dir with spaces"));

    EXPECT_EQ(parseCommandLine(args({"--snapshot", "/tmp/w.png", "--snapshot", "/tmp/2.png"}))
                  .snapshotPath,
              QStringLiteral("/tmp/w.png"));
    EXPECT_FALSE(parseCommandLine(args({"--selftest-tape", "--snapshot"})).snapshotPath);

    // Hidden is a way of opening the window; a picture of it shows it.
    EXPECT_TRUE(parseCommandLine(args({"--hidden"})).hidden);
    EXPECT_EQ(parseCommandLine(args({"--hidden"})).action, Action::desktop);
    EXPECT_FALSE(parseCommandLine(args({})).hidden);
    EXPECT_FALSE(parseCommandLine(args({"--hidden", "--snapshot", "/tmp/w.png"})).hidden);
}

} // namespace
