// Where the window opens and how small it may get, from the free area of the
// screen it opens on. X11 and Wayland desktops do not keep a window on screen
// by themselves: a window taller than a laptop screen would hide its title
// bar, header or deck beyond the edges.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

namespace WindowFit {

// Sizes of the window's client area (inside the frame), in points.
struct Sizes {
    QSize wanted;  // at the first start
    QSize minimum; // where the screen holds it
    QSize floor;   // the least the content can take: header, deck, a scrolling strip area
};

struct Fit {
    QRect geometry; // the client area, as QWidget::setGeometry takes it
    QSize minimum;  // of the client area
};

// [any] `available`: the screen's free area (QScreen::availableGeometry);
// `saved`: the client area restored from the preferences, if any; `frame`:
// the window manager's frame around the client area. The frame lies inside
// `available` unless even `sizes.floor` is larger, when its top left corner
// stays on screen. A saved place that fits is kept; a new window, or one saved
// on a screen that is gone, is centred.
Fit fit(const QRect& available, const std::optional<QRect>& saved, const QMargins& frame,
        const Sizes& sizes);

} // namespace WindowFit
