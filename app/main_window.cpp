/*
 * Keeps the mixer window on a screen and decides what closing it does. Sizes are reckoned for the
 * content, and the menu bar's height is added when the window itself is sized. restoreFrame() fits
 * the saved or default frame to the screen with a guessed border; once the window is shown, the
 * first exposure with a real border lets checkRealFrame() correct the place. Closing saves the
 * frame, then hides the window or emits quitRequested.
 */
#include "app/main_window.h"

#include "app/window_fit.h"
#include "ui/app_icon.h"
#include "ui/theme.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QWindow>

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

int MainWindow::menuBarHeight() const {
    // A native menu bar lies outside the window and takes none of its height.
    return menuBar() && !menuBar()->isNativeMenuBar() ? menuBar()->sizeHint().height() : 0;
}

void MainWindow::setContentSize(QSize size) {
    resize(size.width(), size.height() + menuBarHeight());
}

bool MainWindow::restoreFrame() {
    const QByteArray frame = QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"))
                                 .value(kFrameKey)
                                 .toByteArray();
    const bool restored = !frame.isEmpty() && restoreGeometry(frame);
    // Tells place() whether there is a position to keep; without one WindowFit is given no
    // geometry.
    m_keepPlace = restored;
    // A frame saved on a screen that is gone opens on the primary one.
    const QScreen* screen = restored ? QGuiApplication::screenAt(geometry().center()) : nullptr;
    if (!screen) screen = this->screen();
    if (screen) fitInto(screen->availableGeometry(), kFrameGuess);
    return restored;
}

void MainWindow::fitInto(const QRect& available, const QMargins& frame) {
    place(available, frame);
    m_frameCheck.emplace(available, frame);
}

void MainWindow::place(const QRect& available, const QMargins& frame) {
    QWidget* content = centralWidget();
    const QSize bar(0, menuBarHeight());
    WindowFit::Sizes sizes;
    sizes.wanted = QSize(kWidth, kHeight) + bar;
    // The content's own least size lets the strip area scroll.
    sizes.floor = content->minimumSizeHint() + bar;
    sizes.minimum = QSize(kMinWidth, kMinHeight).expandedTo(content->minimumSizeHint()) + bar;
    const WindowFit::Fit fit = WindowFit::fit(
        available, m_keepPlace ? std::optional<QRect>(geometry()) : std::nullopt, frame, sizes);
    // fit.minimum includes the menu bar, which the content does not. The minimum is set first
    // because an earlier, larger one could keep the window from taking a smaller geometry.
    content->setMinimumSize(fit.minimum - bar);
    setGeometry(fit.geometry);
    // From here on the window has a place, so a second call from checkRealFrame() adjusts it
    // rather than starting over.
    m_keepPlace = true;
}

void MainWindow::checkRealFrame() {
    if (!m_frameCheck) return;
    const QRect inner = geometry();
    const QRect outer = frameGeometry();
    // The border is the gap between the two rectangles: an inner left of 104 and top of 130
    // against an outer 100 and 100 gives margins of 4 and 30.
    const QMargins real(inner.left() - outer.left(), inner.top() - outer.top(),
                        outer.right() - inner.right(), outer.bottom() - inner.bottom());
    if (real.isNull()) return; // not framed yet
    // Copied out before the reset, which destroys the stored pair.
    const auto [available, assumed] = *m_frameCheck;
    m_frameCheck.reset();
    windowHandle()->removeEventFilter(this);
    if (real != assumed && !available.contains(outer)) place(available, real);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // X11 window managers may frame the window without moving it, so no
    // move event follows; the exposure comes after the frame is known.
    if (m_frameCheck && windowHandle()) windowHandle()->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose) checkRealFrame();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::saveFrame() const {
    QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"))
        .setValue(kFrameKey, saveGeometry());
}

void MainWindow::bringToFront() {
    // Clears just the minimised flag, so a maximised window comes back maximised.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    saveFrame();
    if (m_hideOnClose && m_hideOnClose()) {
        event->ignore();
        hide();
        return;
    }
    event->accept();
    // Desktop::run() turns off quitting on the last closed window, so this signal is what ends the
    // program.
    Q_EMIT quitRequested();
}
