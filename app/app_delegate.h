// The desktop application's owner: creates the mixer model, the window and
// the tray item at launch, answers their commands, brings the window back
// when asked and does the shutdown work when the application quits.
// Everything here is [main].
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class ContentView;
class MainWindow;
class MixerModel;
class QSystemTrayIcon;
class QTemporaryDir;
class RemoteControl;
class SingleInstance;
class StatusMenu;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> snapshotPath;
        bool remoteControl = true; // publish on the session bus
        bool tray = true;          // a tray item once the desktop has a tray
        // Whether the desktop has a tray now; none asks Qt.
        std::function<bool()> trayAvailable;
        // Started with the session (--hidden): the window stays in the tray,
        // or minimised until a tray appears.
        bool hidden = false;
    };

    explicit AppDelegate(Options options, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Creates the model, the window and, unless in snapshot mode, the tray
    // item (once the desktop has a tray) and the remote control; in
    // snapshot mode schedules the picture.
    void launch();
    // After the event loop: the model's shutdown, then the staged installer
    // when automatic installation is on. Nothing in snapshot mode.
    void terminate();

    // Another start's request through the single-instance socket brings the
    // window to the front.
    void answerOtherStarts(SingleInstance& instance);

    // ---- Commands ----
    void showMixer();
    void checkUpdates();
    void hideMixer();
    // Leaves the event loop whether or not a tray keeps the window; the
    // shutdown follows in terminate().
    void quit();

    MixerModel* model() const { return m_model.get(); }
    MainWindow* window() const { return m_window; }
    ContentView* content() const { return m_content; }
    StatusMenu* statusMenu() const { return m_statusMenu; }
    QSystemTrayIcon* trayItem() const { return m_tray; }
    // True when closing the window only hides it.
    bool hidesOnClose() const;
    // The exit status the snapshot left (0 unless its picture failed).
    int exitStatus() const { return m_exitStatus; }

private:
    void createTray();
    // Puts a window that was never opened into the tray once one exists.
    void trayAppeared();
    bool trayAvailable() const;
    void clearFocusSoon();
    void takeSnapshot();

    const Options m_options;
    std::unique_ptr<QTemporaryDir> m_snapshotSettings;
    std::unique_ptr<MixerModel> m_model;
    std::unique_ptr<RemoteControl> m_remote;
    ContentView* m_content = nullptr;
    MainWindow* m_window = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    StatusMenu* m_statusMenu = nullptr;
    QTimer m_trayWatch; // runs while no tray exists yet
    bool m_terminated = false;
    bool m_quitting = false;
    int m_exitStatus = 0;
};
