// The window's header: brand, engine status, sample-rate and buffer menus,
// the settings menu and the power button. Every action is one write or one
// call on the mixer model or its updater.
#pragma once

#include "model/engine_status.h"
#include "ui/accessibility.h"
#include "ui/binding.h"
#include "ui/scene_menu.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <optional>

class FieldMenu;
class MixerModel;
class StatusPill;

// [any] A rate in hertz as kilohertz: "44.1 kHz", "48 kHz".
QString rateLabel(double hertz);
// [any] A buffer-menu item: "256 minta (5.3 ms)", with "  ✓" when current.
QString bufferItemText(qint64 frames, double sampleRate, bool current);
// [main] Asks whether to put every strip and bus back to its defaults, which
// cannot be undone; true for "Visszaállítás".
bool confirmReset(QWidget* parent);

// The engine's on/off switch: green while running, a dim well otherwise; to
// assistive technology a switch that is on while running.
class PowerButton : public QAbstractButton, public Accessibility::SwitchControl {
    Q_OBJECT
public:
    static constexpr int kWidth = 30;
    static constexpr int kHeight = 26;

    // [main] `running` says what the button shows and does.
    PowerButton(MixerModel* model, std::function<bool()> running, QWidget* parent = nullptr);
    // [main] Re-reads the status.
    void refresh();
    bool showsRunning() const { return m_running(); }
    bool accessibleChecked() const override { return showsRunning(); }

protected:
    void focusInEvent(QFocusEvent* e) override {
        m_focusRing.focusIn(e);
        QAbstractButton::focusInEvent(e);
    }
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<MixerModel> m_model;
    std::function<bool()> m_running;
    FocusRing m_focusRing;
    bool m_announcedOn = false; // what assistive technology last heard
};

class HeaderBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFieldWidth = 104;
    static constexpr int kSettingsWidth = 28;

    // [main] `scenes` supplies the "Jelenetek" submenu (without a scene book
    // the submenu only offers nothing to load).
    HeaderBar(MixerModel* model, SceneMenu scenes, QWidget* parent = nullptr);

    // [main] Shows `status` instead of the model's (the snapshot's engine).
    void setFixedStatus(std::optional<EngineStatus> status);

    StatusPill* statusPill() const { return m_pill; }
    FieldMenu* rateMenu() const { return m_rate; }
    FieldMenu* bufferMenu() const { return m_buffer; }
    QAbstractButton* settingsButton() const { return m_settings; }
    PowerButton* powerButton() const { return m_power; }
    // [main] The settings menu's items as they would be now.
    void fillSettingsMenu(QMenu& menu) const;
    // [main] The settings menu while it is open, else null.
    QMenu* openSettingsMenu() const { return m_openSettings; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* makeBrand();
    // [main] The rate the running engine got, which the sound card may have
    // chosen over the one asked for; the one asked for while stopped or
    // rebuilding. Needs the model.
    double shownRate() const;
    void fillRateMenu(QMenu& menu) const;
    void fillBufferMenu(QMenu& menu) const;
    void popupSettings();

    QPointer<MixerModel> m_model;
    SceneMenu m_scenes;
    StatusPill* m_pill = nullptr;
    FieldMenu* m_rate = nullptr;
    FieldMenu* m_buffer = nullptr;
    QAbstractButton* m_settings = nullptr;
    PowerButton* m_power = nullptr;
    QPointer<QMenu> m_openSettings;
};
