// The tray item's menu: open the mixer, record, engine on/off, update check,
// the scenes, where applications play, quit. Its record and engine items and
// its submenus are brought up to date each time the menu opens.
#pragma once

#include "ui/scene_menu.h"

#include <QMenu>
#include <QPointer>
#include <functional>

class MixerModel;

class StatusMenu : public QMenu {
    Q_OBJECT
public:
    struct Commands {
        std::function<void()> showMixer;
        std::function<void()> checkUpdates;
        std::function<void()> quit;
    };

    // [main]
    StatusMenu(MixerModel* model, SceneMenu scenes, Commands commands, QWidget* parent = nullptr);

    // [main] Titles and enabled states as the model is now; runs whenever
    // the menu is about to open.
    void menuNeedsUpdate();

    QAction* recordItem() const { return m_record; }
    QAction* engineItem() const { return m_engine; }
    QMenu* scenesMenu() const { return m_scenesMenu; }
    QMenu* appsMenu() const { return m_appsMenu; }

    // [main] The commands of the record and engine items.
    void toggleRecording();
    void toggleEngine();

private:
    QPointer<MixerModel> m_model;
    SceneMenu m_scenes;
    QAction* m_record = nullptr;
    QAction* m_engine = nullptr;
    QMenu* m_scenesMenu = nullptr;
    QMenu* m_appsMenu = nullptr;
};
