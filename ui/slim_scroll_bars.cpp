/*
 * Styles a scroll area's two bars through style sheets, with a translucent handle on a transparent
 * track and without arrow buttons. The handle's colour is written into the sheets at the call, so
 * a different colour needs another call.
 */
#include "ui/slim_scroll_bars.h"

#include "ui/theme.h"

#include <QScrollArea>
#include <QScrollBar>

namespace SlimScrollBars {

void apply(QScrollArea* area, int endMargin, int sideMargin) {
    // HexArgb keeps the alpha (#AARRGGBB); the default name() would drop it and give an opaque
    // handle.
    const QString handle = Theme::faded(Theme::text(), 0.18).name(QColor::HexArgb);
    area->horizontalScrollBar()->setStyleSheet(
        QStringLiteral(
            "QScrollBar:horizontal { height: 8px; background: transparent; margin: 0 %2px; }"
            "QScrollBar::handle:horizontal { background: %1; border-radius: 4px; "
            "min-width: 40px; }"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; }"
            "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
            .arg(handle)
            .arg(endMargin));
    // The same sheet turned by a quarter: the margin now stands above and below, and the line
    // buttons lose their height instead of their width.
    area->verticalScrollBar()->setStyleSheet(
        QStringLiteral(
            "QScrollBar:vertical { width: 8px; background: transparent; margin: %2px 0; }"
            "QScrollBar::handle:vertical { background: %1; border-radius: 4px; "
            "min-height: 20px; }"
            "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
            "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
            .arg(handle)
            .arg(sideMargin));
}

} // namespace SlimScrollBars
