/*
 * Builds the tray menu once and keeps its changing parts in step with the model. Opening the menu
 * triggers menuNeedsUpdate, which rewrites the record and engine items and refills both submenus;
 * a change in the scene book refills the scenes submenu straight away. The two toggles ask the
 * model for its state when clicked, so a label that has gone stale cannot turn a stop into a
 * start. The model is held through a QPointer and may disappear first, so it is tested before each
 * use.
 */
#include "app/status_menu.h"

#include "model/mixer_model.h"
#include "model/scene_book.h"
#include "ui/app_output_menu.h"

StatusMenu::StatusMenu(MixerModel* model, SceneMenu scenes, Commands commands, QWidget* parent)
    : QMenu(parent), m_model(model), m_scenes(std::move(scenes)) {
    // Each lambda keeps its own copy of the commands, and an empty function makes the item do
    // nothing.
    addAction(QStringLiteral("Keverő megnyitása"), this, [c = commands] {
        if (c.showMixer) c.showMixer();
    });
    addSeparator();
    m_record = addAction(QStringLiteral("Felvétel indítása"), this, &StatusMenu::toggleRecording);
    m_engine = addAction(QStringLiteral("Hangmotor leállítása"), this, &StatusMenu::toggleEngine);
    addAction(QStringLiteral("Frissítések keresése…"), this, [c = commands] {
        if (c.checkUpdates) c.checkUpdates();
    });
    m_scenesMenu = addMenu(QStringLiteral("Jelenetek"));
    m_appsMenu = addMenu(QString::fromUtf8(AppOutputMenu::kTitle));
    addSeparator();
    QAction* quit = addAction(QStringLiteral("Kilépés a Korbelinből"), this, [c = commands] {
        if (c.quit) c.quit();
    });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(this, &QMenu::aboutToShow, this, &StatusMenu::menuNeedsUpdate);
    if (m_scenes.book) {
        connect(m_scenes.book, &SceneBook::scenesChanged, this, [this] {
            m_scenesMenu->clear();
            m_scenes.fill(*m_scenesMenu, false);
        });
    }
    // Must come last, since it writes to the items and submenus created above.
    menuNeedsUpdate();
}

void StatusMenu::menuNeedsUpdate() {
    // Without a model both flags are false: recording is disabled and the engine item offers a
    // start.
    const bool running = m_model && m_model->status().isRunning();
    const bool recording = m_model && m_model->isRecording();
    m_record->setText(recording ? QStringLiteral("Felvétel leállítása")
                                : QStringLiteral("Felvétel indítása"));
    m_record->setEnabled(running);
    m_engine->setText(running ? QStringLiteral("Hangmotor leállítása")
                              : QStringLiteral("Hangmotor indítása"));
    m_scenesMenu->clear();
    m_scenes.fill(*m_scenesMenu, false);
    AppOutputMenu::fill(*m_appsMenu, m_model);
}

void StatusMenu::toggleRecording() {
    if (!m_model) return;
    if (m_model->isRecording())
        m_model->stopRecording();
    else
        m_model->startRecording();
}

void StatusMenu::toggleEngine() {
    if (!m_model) return;
    if (m_model->status().isRunning())
        m_model->stopEngine();
    else
        m_model->startEngine(); // clears userStopped and rebuilds at once
}
