// The mixer model on the private session: its saved state and scenes in a
// folder of the test program's own, each test starting from none.
#pragma once

#include "model/mixer_model.h"
#include "model/settings_files.h"
#include "tests/pipewire/pw_session.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

class PipeWireModelTest : public PipeWireTest {
protected:
    static constexpr double kWait = 15; // seconds; a ceiling, not a duration

    void SetUp() override {
        PipeWireTest::SetUp();
        if (IsSkipped()) return;
        static QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin")).clear();
        QFile::remove(SettingsFiles::mixerStatePath());
        QFile::remove(SettingsFiles::scenesPath());
    }

    // The engine runs and no rebuild waits.
    static bool settled(MixerModel& model) {
        return waitFor(kWait,
                       [&] { return !model.rebuildPending() && model.status().isRunning(); });
    }
};
