// The application's widget style: Fusion, with menu separators that show on
// the dark menus and section titles that read as titles, not as items.
#pragma once

#include <QProxyStyle>

class QApplication;

class MenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    // [main] Wraps Fusion.
    MenuStyle();
    // [main] Standard widgets (menus, push buttons, dialogs) in the mixer's
    // dark look: this style and the theme's palette for the application.
    static void applyDarkLook(QApplication& app);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};
