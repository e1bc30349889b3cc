/*
 * Makes a label whose colour sits in its own palette as WindowText, the role QLabel draws text
 * with.
 */
#include "ui/styled_label.h"

#include <QLabel>
#include <QPalette>

QLabel* styledLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    return l;
}
