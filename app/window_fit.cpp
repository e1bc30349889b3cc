/*
 * Turns a saved or wanted client size into a window position that keeps the frame on the screen's
 * free area. Sizes are settled first on the client area, then the frame is added, the outer
 * rectangle is placed and clamped, and the frame is taken off again.
 */
#include "app/window_fit.h"

#include <algorithm>

namespace WindowFit {

namespace {

// Moves [start, start + length) into [low, low + room); a longer span starts
// at `low`.
int clampInto(int start, int length, int low, int room) {
    // The outer max lets the low edge win. With low 0 and room 1000, start 900 and length 400 give
    // 600; length 1200 gives min(900, -200), raised to 0.
    return std::max(low, std::min(start, low + room - length));
}

} // namespace

Fit fit(const QRect& available, const std::optional<QRect>& saved, const QMargins& frame,
        const Sizes& sizes) {
    const QSize room = available.marginsRemoved(frame).size().expandedTo(QSize(0, 0));
    Fit out;
    // The floor is applied last, so it holds even when the room is smaller.
    out.minimum = sizes.minimum.boundedTo(room).expandedTo(sizes.floor);
    const QSize size =
        (saved ? saved->size() : sizes.wanted).boundedTo(room).expandedTo(out.minimum);
    QRect outer(QPoint(), size.grownBy(frame));
    if (saved && saved->marginsAdded(frame).intersects(available))
        outer.moveTopLeft(saved->topLeft() - QPoint(frame.left(), frame.top()));
    else
        outer.moveCenter(available.center());
    outer.moveTo(clampInto(outer.left(), outer.width(), available.left(), available.width()),
                 clampInto(outer.top(), outer.height(), available.top(), available.height()));
    out.geometry = outer.marginsRemoved(frame);
    return out;
}

} // namespace WindowFit
