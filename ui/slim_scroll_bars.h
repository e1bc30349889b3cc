// The thin, rounded scroll bars of the window's scrolling areas, drawn in
// the theme's colours in place of the style's own.
#pragma once

class QScrollArea;

namespace SlimScrollBars {

// [main] Gives both of `area`'s bars the slim look; `endMargin` pixels are
// left free at each end of the horizontal bar and `sideMargin` at each end
// of the vertical one.
void apply(QScrollArea* area, int endMargin, int sideMargin);

} // namespace SlimScrollBars
