// Mouse gestures and pixel look-ups shared by the control tests. Every
// gesture goes through real QMouseEvents delivered by QTest.
#pragma once

#include <QColor>
#include <QImage>
#include <QTest>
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
