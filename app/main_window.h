// The mixer's one window. Closing it hides it while the tray item can bring
// it back; where there is no tray, closing quits, since a hidden window
// would leave a mixer nobody can reach. Its frame is kept under
// "KorbelinMain" in the preferences.
#pragma once

#include <QMainWindow>
#include <functional>

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kWidth = 1480;
    static constexpr int kHeight = 900;
    static constexpr int kMinWidth = 900;
    static constexpr int kMinHeight = 760;
    static constexpr const char* kFrameKey = "KorbelinMain";

    // [main] `content` becomes the central widget; `hideOnClose` says at
    // each close whether to hide (a tray exists) or to quit.
    MainWindow(QWidget* content, std::function<bool()> hideOnClose, QWidget* parent = nullptr);

    // [main] Restores the saved frame; false when none was saved (the
    // window then has its default size, centred on the screen).
    bool restoreFrame();
    // [main] Stores the frame now.
    void saveFrame() const;
    // [main] Gives the content exactly `size`, whatever the menu bar takes.
    void setContentSize(QSize size);
    // [main] Shows the window, raises it and asks for the keyboard.
    void bringToFront();

Q_SIGNALS:
    // Closing was asked for and no tray exists: the application should quit.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool()> m_hideOnClose;
};
