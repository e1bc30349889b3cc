// Help texts computed when asked for, so they always show the value of the
// moment: a control answers its ToolTip event with showHelp.
// All members are [main] unless marked otherwise.
#pragma once

#include <QEvent>
#include <QHelpEvent>
#include <QRectF>
#include <QString>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

// [any] `text` as a tip that wraps: Qt draws plain text on one line however
// long, and wraps rich text at a readable width. Short texts stay as they are.
inline QString readableTip(const QString& text) {
    if (text.size() <= 60 || Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), "<br>") +
           QStringLiteral("</p>");
}

// [main] Shows `text` for the ToolTip event `e` when the pointer is inside
// `area` (widget coordinates), hides any tip otherwise. Always handled.
template <typename TextFn> bool showHelp(QEvent* e, QWidget* w, const QRectF& area, TextFn text) {
    auto* help = static_cast<QHelpEvent*>(e);
    if (area.contains(help->pos())) {
        QToolTip::showText(help->globalPos(), readableTip(text()), w);
    } else {
        QToolTip::hideText();
        e->ignore();
    }
    return true;
}
