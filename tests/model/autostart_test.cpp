// The autostart entry: the Exec line a desktop runs, whatever the program's
// path holds, and when a session counts the entry as switched on.
#include "model/autostart.h"
#include "tests/model/model_fixture.h"

#include <QDir>
#include <QFile>

namespace {

class AutostartTest : public ModelTest {
protected:
    void TearDown() override {
        QFile::remove(Autostart::entryPath());
        ModelTest::TearDown();
    }
    static QByteArray entry() {
        QFile f(Autostart::entryPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeEntry(const QByteArray& text) {
        QDir().mkpath(QFileInfo(Autostart::entryPath()).absolutePath());
        QFile f(Autostart::entryPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

// The desktop entry rules: reserved characters quote the path, and inside
// quotes " ` $ \ take a backslash; then every backslash is doubled once more
// as a string value, and % is doubled as a field code.
TEST_F(AutostartTest, TheExecLineStartsTheProgramHiddenWhateverItsPath) {
    const struct {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/usr/bin/korbelin", R"(Exec=/usr/bin/korbelin --hidden)"},
        {"/home/Kiss Anna/bin/korbelin", R"(Exec="/home/Kiss Anna/bin/korbelin" --hidden)"},
        {"/opt/$HOME/korbelin", R"(Exec="/opt/\\$HOME/korbelin" --hidden)"},
        {"/opt/100%/korbelin", R"(Exec=/opt/100%%/korbelin --hidden)"},
        {R"(/opt/a\b/korbelin)", R"(Exec="/opt/a\\\\b/korbelin" --hidden)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ASSERT_EQ(Autostart::setEnabled(true, QString::fromUtf8(c.program)), std::nullopt);
        const QList<QByteArray> lines = entry().split('\n');
        EXPECT_TRUE(lines.contains(QByteArray(c.exec))) << entry().toStdString();
        EXPECT_TRUE(lines.contains("X-GNOME-Autostart-enabled=true"));
        EXPECT_TRUE(lines.contains("[Desktop Entry]"));
        EXPECT_TRUE(Autostart::enabled());
    }
    // A line break cannot be written into an Exec line: refused, nothing changed.
    const QByteArray before = entry();
    const std::optional<QString> refused = Autostart::setEnabled(true, "/opt/a\nb/korbelin");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith("Az indítás bejelentkezéskor nem állítható be"));
    EXPECT_EQ(entry(), before);

    EXPECT_EQ(Autostart::setEnabled(false, {}), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(Autostart::entryPath()));
    EXPECT_FALSE(Autostart::enabled());
    EXPECT_EQ(Autostart::setEnabled(false, {}), std::nullopt); // already off
}

TEST_F(AutostartTest, AnEntryTheSessionSkipsCountsAsOff) {
    const QByteArray ours = Autostart::entryText("/usr/bin/korbelin").toUtf8();
    const struct {
        const char* name;
        QByteArray text;
        bool on;
    } cases[] = {
        {"ours", ours, true},
        {"hidden", ours + "Hidden=true\n", false},
        {"switched off in GNOME",
         QByteArray(ours).replace("X-GNOME-Autostart-enabled=true",
                                  "X-GNOME-Autostart-enabled=false"),
         false},
        {"hidden in another group", ours + "[Desktop Action x]\nHidden=true\n", true},
        {"written by hand", "[Desktop Entry]\r\nExec=korbelin\r\n Hidden = true \r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeEntry(c.text);
        EXPECT_EQ(Autostart::enabled(), c.on);
    }
    QFile::remove(Autostart::entryPath());
    EXPECT_FALSE(Autostart::enabled());
}

} // namespace
