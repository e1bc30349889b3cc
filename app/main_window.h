// The mixer's one window. Closing it hides it while the tray item can bring
// it back; where there is no tray, closing quits, since a hidden window
// would leave a mixer nobody can reach. Its frame is kept under
// "KorbelinMain" in the preferences.
#pragma once

#include <QMainWindow>
#include <functional>
#include <optional>

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kWidth = 1480;
    static constexpr int kHeight = 900;
    static constexpr int kMinWidth = 900;
    static constexpr int kMinHeight = 760;
    static constexpr const char* kFrameKey = "KorbelinMain";
    // A title bar and thin borders: the window manager tells the real frame
    // only once the window shows.
    static constexpr QMargins kFrameGuess{4, 38, 4, 4};

    // [main] `content` becomes the central widget; `hideOnClose` says at
    // each close whether to hide (a tray exists) or to quit.
    MainWindow(QWidget* content, std::function<bool()> hideOnClose, QWidget* parent = nullptr);

    // [main] Restores the saved frame, then fits the window into the free
    // area of the screen it opens on; false when no frame was saved (the
    // window then has its default size, centred on the screen).
    bool restoreFrame();
    // [main] Fits the window and its minimum size into `available`, a
    // screen's free area, with `frame` around the client area. The content
    // keeps its sizes where they fit; on a smaller screen the faders get
    // shorter and then the strip area scrolls, while the header and the deck
    // stay whole. Once shown, a real frame that sticks out fits it again.
    void fitInto(const QRect& available, const QMargins& frame);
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
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int menuBarHeight() const;
    void place(const QRect& available, const QMargins& frame);
    void checkRealFrame();

    std::function<bool()> m_hideOnClose;
    // The window's place came from the preferences or from an earlier fit,
    // not from the default: fitting keeps it where it fits.
    bool m_keepPlace = false;
    // The fit waiting for the window manager's frame: the free area and the
    // frame it assumed.
    std::optional<std::pair<QRect, QMargins>> m_frameCheck;
};
