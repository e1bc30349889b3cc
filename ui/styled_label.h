// A plain text label in one of the theme's fonts and colours.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

QLabel* styledLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
