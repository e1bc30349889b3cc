// Shared pieces of the mixer model's tests: a Qt application whose user
// folders point into a private temporary folder, the null audio system reset
// around every test, no saved state at the start of each test, and waiting
// for conditions with the event loop running.
#pragma once

#include "audio/ca/catalogue.h"
#include "audio/engine_controller.h"
#include "audio/hal/null/null_system.h"
#include "media/audio_file_writer.h"
#include "model/mixer_model.h"
#include "model/recording_marker.h"
#include "model/scene_book.h"
#include "model/settings_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

class ModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app(); }
    void SetUp() override {
        null().reset();
        clearSavedState();
    }
    void TearDown() override {
        m_model.reset();
        null().reset();
    }

    static QCoreApplication& app() {
        static QTemporaryDir home;
        static const bool once = [] {
            const QByteArray root = home.path().toUtf8();
            qputenv("HOME", root);
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                     "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "XDG_MUSIC_DIR"}) {
                const QByteArray dir = root + '/' + name;
                QDir().mkpath(QString::fromUtf8(dir));
                QFile::setPermissions(QString::fromUtf8(dir), QFileDevice::ReadOwner |
                                                                  QFileDevice::WriteOwner |
                                                                  QFileDevice::ExeOwner);
                qputenv(name, dir);
            }
            qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // no desktop services in unit tests
            return true;
        }();
        (void)once;
        static int argc = 1;
        static char name[] = "korbelin_model_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication instance(argc, argv);
        return instance;
    }
    static hal::NullSystem& null() {
        app();
        hal::NullSystem* s = hal::NullSystem::current();
        if (!s) throw std::runtime_error("the model tests need KORBELIN_AUDIO=null");
        return *s;
    }
    static QString homePath() { return QString::fromUtf8(qgetenv("HOME")); }

    static void clearSavedState() {
        QSettings settings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"));
        settings.remove(QLatin1String(kMixerStateKey));
        settings.remove(QLatin1String(SceneBook::kGroup));
        settings.sync();
        QFile::remove(SettingsFiles::mixerStatePath());
        QFile::remove(SettingsFiles::scenesPath());
        for (const QString& copy : rejectedCopies()) QFile::remove(copy);
        RecordingMarker::clear();
    }
    // Copies of documents that could not be read, beside the settings.
    static QStringList rejectedCopies() {
        QDir folder(SettingsFiles::folder());
        QStringList paths;
        for (const QString& name : folder.entryList({QStringLiteral("*.rejected-*.json")}))
            paths << folder.filePath(name);
        return paths;
    }
    static void storeDocument(const QByteArray& document) { storeMixerState(document); }

    // Runs the event loop until the condition holds, for at most ceilingMs.
    template <class F> static bool waitFor(F condition, int ceilingMs = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > ceilingMs) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return true;
    }
    // Loads path into the player and waits for the outcome: nothing, or why
    // it failed.
    static std::optional<QString> loadPlayer(MixerModel& m, const QString& path) {
        std::optional<std::optional<QString>> outcome;
        m.loadPlayerFile(path, [&](const std::optional<QString>& failure) { outcome = failure; });
        if (!waitFor([&] { return outcome.has_value(); })) return QStringLiteral("no outcome");
        return *outcome;
    }

    // A stereo 440 Hz tone at half scale.
    static void writeToneFile(const QString& path, double rate, double seconds) {
        AudioFileWriter file(path, RecordFormat::wav16, rate);
        std::vector<float> frames(size_t(rate * seconds) * 2);
        for (size_t i = 0; i < frames.size() / 2; ++i)
            frames[2 * i] = frames[2 * i + 1] =
                0.5f * float(std::sin(2 * M_PI * 440 * double(i) / rate));
        file.write(frames.data(), int(frames.size() / 2));
        file.close();
    }

    MixerModel& makeModel(bool audioEnabled = true, MixerEnvironment env = {}) {
        m_model = std::make_unique<MixerModel>(audioEnabled, std::move(env));
        return *m_model;
    }

    std::unique_ptr<MixerModel> m_model;
};
