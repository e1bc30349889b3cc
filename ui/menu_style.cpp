/*
 * Wraps Fusion to change how menu separators look, and sets a dark palette for the application.
 * For a separator, sizeFromContents() fixes the row's height and drawControl() paints the row: a
 * thin line if it has no text, a title if it has. Both methods recognise separators through
 * separator() and must split the two cases alike, or a title would be drawn in a row made for a
 * line. Everything else is passed to the wrapped style.
 */
#include "ui/menu_style.h"

#include "ui/fonts.h"
#include "ui/theme.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace {

constexpr int kInset = 8;           // separator line's distance from the menu's sides
constexpr int kSeparatorHeight = 9; // room around the line
constexpr int kSectionHeight = 24;

QFont sectionFont() {
    QFont f = Fonts::font(10, QFont::Bold, Fonts::Design::standard, 0.6);
    f.setCapitalization(QFont::AllUppercase);
    return f;
}

// Returns null for a null option, another option type or an ordinary item, so callers need a
// single test.
const QStyleOptionMenuItem* separator(const QStyleOption* option) {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    return item && item->menuItemType == QStyleOptionMenuItem::Separator ? item : nullptr;
}

} // namespace

void MenuStyle::applyDarkLook(QApplication& app) {
    // The application takes ownership of the style. It is set before the palette because switching
    // styles can reset the application's colours.
    app.setStyle(new MenuStyle);
    QPalette p;
    p.setColor(QPalette::Window, Theme::panel());
    p.setColor(QPalette::WindowText, Theme::text());
    p.setColor(QPalette::Base, Theme::well());
    p.setColor(QPalette::AlternateBase, Theme::panelHi());
    p.setColor(QPalette::Text, Theme::text());
    p.setColor(QPalette::PlaceholderText, Theme::faint());
    p.setColor(QPalette::Button, Theme::panelHi());
    p.setColor(QPalette::ButtonText, Theme::text());
    p.setColor(QPalette::ToolTipBase, Theme::panelHi());
    p.setColor(QPalette::ToolTipText, Theme::text());
    p.setColor(QPalette::Highlight, Theme::busB());
    p.setColor(QPalette::HighlightedText, Theme::text());
    p.setColor(QPalette::Light, Theme::panelHi());
    p.setColor(QPalette::Mid, Theme::well());
    p.setColor(QPalette::Dark, Theme::bg());
    // setColor() without a group sets the colour for all groups, so the disabled shades have to
    // come after the calls above.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, Theme::faint());
    app.setPalette(p);
}

// QProxyStyle takes ownership of the style it is given.
MenuStyle::MenuStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void MenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    const QStyleOptionMenuItem* item = element == CE_MenuItem ? separator(option) : nullptr;
    if (!item) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const QRect r = item->rect;
    // The menu goes on using this painter for its other items, so pen and font must be put back.
    painter->save();
    if (item->text.isEmpty()) {
        painter->setPen(QPen(Theme::white(0.16), 1));
        const int y = r.center().y();
        painter->drawLine(r.left() + kInset, y, r.right() - kInset, y);
    } else {
        painter->setFont(sectionFont());
        painter->setPen(Theme::dim());
        painter->drawText(r.adjusted(kInset + 4, 0, -kInset, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          item->text);
    }
    painter->restore();
}

QSize MenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const {
    // The wrapped style's width is kept, which leaves room for a title's text; only the height is
    // replaced.
    QSize out = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem) {
        if (const QStyleOptionMenuItem* item = separator(option))
            out.setHeight(item->text.isEmpty() ? kSeparatorHeight : kSectionHeight);
    }
    return out;
}
