// Shared pieces of the panel tests: the mixer model on the null audio
// system with its settings in a private folder, test devices, and views
// shown on the offscreen platform.
#pragma once

#include "audio/hal/null/null_system.h"
#include "model/bus_model.h"
#include "model/mixer_model.h"
#include "model/settings_files.h"
#include "model/strip_model.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <type_traits>

class PanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static QTemporaryDir home;
        static const bool once = [] {
            const QByteArray root = home.path().toUtf8();
            qputenv("HOME", root);
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                     "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
                const QByteArray dir = root + '/' + name;
                QDir().mkpath(QString::fromUtf8(dir));
                QFile::setPermissions(QString::fromUtf8(dir),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                qputenv(name, dir);
            }
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            return true;
        }();
        (void)once;
    }
    void SetUp() override {
        ASSERT_NE(hal::NullSystem::current(), nullptr) << "run with KORBELIN_AUDIO=null";
        null().reset();
        QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin")).clear();
        QFile::remove(SettingsFiles::mixerStatePath());
        QFile::remove(SettingsFiles::scenesPath());
    }
    void TearDown() override {
        m_model.reset();
        null().reset();
    }

    static hal::NullSystem& null() { return *hal::NullSystem::current(); }

    // A model that observes and polls nothing unless audio is enabled.
    MixerModel& makeModel(bool audioEnabled = false, MixerEnvironment env = {}) {
        m_model = std::make_unique<MixerModel>(audioEnabled, std::move(env));
        return *m_model;
    }
    // Adds a device the model sees at once.
    void addDevice(const QString& uid, const QString& name, uint32_t in, uint32_t out) {
        null().addDevice({uid, name, in, out});
        if (m_model) m_model->deviceListChanged();
    }

    // The texts of the menu a click on `field` opens; separators read "—",
    // section titles "§ title".
    template <typename Field> static QStringList openMenu(Field* field, QMenu** menuOut = nullptr) {
        QTest::mouseClick(field, Qt::LeftButton);
        QMenu* menu = field->openMenu();
        if (menuOut) *menuOut = menu;
        QStringList texts;
        if (!menu) return texts;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                texts << (a->text().isEmpty() ? QStringLiteral("—") : "§ " + a->text());
            else
                texts << a->text();
        }
        return texts;
    }
    // Opens the menu of `field`, triggers its item `text` (marked current or
    // not), then closes the menu.
    template <typename Field> static bool choose(Field* field, const QString& text) {
        QMenu* menu = nullptr;
        openMenu(field, &menu);
        if (!menu) return false;
        for (QAction* a : menu->actions()) {
            if (a->text() == text || a->text() == text + QStringLiteral("  ✓")) {
                a->trigger();
                menu->close();
                return true;
            }
        }
        menu->close();
        return false;
    }

    // Every value of a strip or bus model by its key in the parameter table:
    // what a gesture may change.
    static QVariantMap properties(const StripModel* s) {
        QVariantMap values = levelsAndToggles(s);
        values.insert(QStringLiteral("name"), s->name());
        values.insert(QStringLiteral("deviceUID"), s->deviceUID().value_or(QString()));
        values.insert(
            QStringLiteral("channels"),
            QStringLiteral("%1 %2").arg(s->channelLeft()).arg(s->channelRight().value_or(-1)));
        values.insert(QStringLiteral("routes"), QVariant::fromValue(s->routes()));
        values.insert(QStringLiteral("denoise"), int(s->denoise()));
        values.insert(QStringLiteral("loopSource"), s->loopSource().text());
        return values;
    }
    static QVariantMap properties(const BusModel* b) {
        QVariantMap values = levelsAndToggles(b);
        values.insert(QStringLiteral("deviceUID"), b->deviceUID().value_or(QString()));
        values.insert(QStringLiteral("channels"), b->channelLeft());
        return values;
    }
    template <typename M> static QVariantMap levelsAndToggles(const M* m) {
        QVariantMap values;
        for (const Param::Row& r : Param::rows()) {
            if (!m->has(r.id)) continue;
            if (r.kind == Param::Kind::level)
                values.insert(QLatin1String(r.key), m->level(r.id));
            else if (r.kind == Param::Kind::toggle)
                values.insert(QLatin1String(r.key), m->toggle(r.id));
        }
        return values;
    }
    // Sets the level or switch that key names in the table.
    template <typename M> static void setValue(M* m, const char* key, float value) {
        const Param::Row* r =
            Param::find(std::is_same_v<M, BusModel> ? Param::Owner::bus : Param::Owner::strip, key);
        ASSERT_TRUE(r) << key;
        if (r->kind == Param::Kind::level)
            m->setLevel(r->id, value);
        else
            m->setToggle(r->id, value != 0);
    }
    template <typename M> static bool toggleOf(const M* m, const char* key) {
        return properties(m).value(QLatin1String(key)).toBool();
    }
    // The names whose values differ.
    static QStringList changed(const QVariantMap& before, const QVariantMap& after) {
        QStringList names;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (after.value(it.key()) != it.value()) names << it.key();
        return names;
    }

    std::unique_ptr<MixerModel> m_model;
};
