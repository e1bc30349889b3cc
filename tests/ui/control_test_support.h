// Mouse gestures and pixel look-ups shared by the control tests. Every
// gesture goes through real QMouseEvents delivered by QTest.
#pragma once

#include <QImage>
#include <QTest>
#include <QWidget>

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

} // namespace uitest
