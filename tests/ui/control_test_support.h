// Mouse gestures and pixel look-ups shared by the control tests. Every
// gesture goes through real QMouseEvents delivered by QTest.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace uitest {

// Press at `from`, one move to `to`, release there; `mods` held throughout.
inline void drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
    QTest::mousePress(w, Qt::LeftButton, mods, from);
    QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, mods, to);
    QTest::mouseRelease(w, Qt::LeftButton, mods, to);
}

// What the desktop delivers for a double-click: press, release, the
// double-click event in place of the second press, release.
inline void doubleClick(QWidget* w, QPoint at) {
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

// The widget rendered at one pixel per point.
inline QImage render(QWidget* w) {
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    w->render(&image);
    return image;
}

// Answers the next message box, which runs its own event loop: once one is
// the active modal window, its button reading `button` is clicked with the
// mouse and `shown` gets the box's text. A box without that button is
// rejected, so that a wrong dialog fails the test instead of hanging it.
inline void answerNextMessageBox(const QString& button, QString* shown = nullptr) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll->stop();
        poll->deleteLater();
        if (shown) *shown = box->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        box->reject();
    });
    poll->start();
}

// Relative luminance and the contrast ratio of two colours, by the usual
// rule for text (4.5:1) and for controls and focus rings (3:1).
inline double luminance(const QColor& c) {
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}
inline double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace uitest
