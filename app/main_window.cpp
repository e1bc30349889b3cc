/*
 * Holds the mixer's content, remembers its own frame between runs and decides at each close
 * whether to hide or to ask for the program to quit. The decision comes from the callback given at
 * construction, so the window itself knows nothing of the tray.
 */
#include "app/main_window.h"

#include "ui/app_icon.h"
#include "ui/theme.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>

MainWindow::MainWindow(QWidget* content, std::function<bool()> hideOnClose, QWidget* parent)
    : QMainWindow(parent), m_hideOnClose(std::move(hideOnClose)) {
    setWindowTitle(QStringLiteral("Korbelin"));
    setWindowIcon(AppIcon::icon());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    setPalette(palette);
    setCentralWidget(content);
    // Never below what the header, panels and deck need side by side: a
    // squeezed layout draws controls over each other.
    content->setMinimumSize(content->minimumSizeHint().expandedTo(QSize(kMinWidth, kMinHeight)));
    setContentSize({kWidth, kHeight});
}

void MainWindow::setContentSize(QSize size) {
    // A native menu bar lies outside the window and adds nothing. Otherwise a bar 24 pixels high
    // makes 1480 by 900 into a window of 1480 by 924.
    const int bar = menuBar() && !menuBar()->isNativeMenuBar() ? menuBar()->sizeHint().height() : 0;
    resize(size.width(), size.height() + bar);
}

bool MainWindow::restoreFrame() {
    const QByteArray frame = QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"))
                                 .value(kFrameKey)
                                 .toByteArray();
    // Stored data that Qt cannot apply is treated like a missing frame.
    if (!frame.isEmpty() && restoreGeometry(frame)) return true;
    if (const QScreen* screen = this->screen()) {
        // Centres the current size within the area left free by panels, so the caller sets the
        // size first.
        QRect r(QPoint(), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    return false;
}

void MainWindow::saveFrame() const {
    QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"))
        .setValue(kFrameKey, saveGeometry());
}

void MainWindow::bringToFront() {
    // Clears only the minimised bit, so a maximised window comes back maximised.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Stored on both paths, before hiding or quitting.
    saveFrame();
    if (m_hideOnClose && m_hideOnClose()) {
        // Refusing the event keeps Qt from closing the window; hide() then only takes it off the
        // screen.
        event->ignore();
        hide();
        return;
    }
    event->accept();
    Q_EMIT quitRequested();
}
