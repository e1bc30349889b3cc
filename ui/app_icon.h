// The application's icon: the header's logo (a rounded square in the
// virtual-input to B-bus gradient with the mixer symbol), drawn by our own
// code at any size for the window, the tray and the desktop's icon theme.
#pragma once

#include <QIcon>
#include <QImage>

namespace AppIcon {

// [main] The icon as a square ARGB image `size` pixels wide.
QImage render(int size);
// [main] The icon at the usual sizes, for windows and the tray.
QIcon icon();
// The sizes the desktop's hicolor theme gets.
inline constexpr int kThemeSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

} // namespace AppIcon
