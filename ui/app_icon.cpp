/*
 * Draws the icon with QPainter separately for each size, so small ones are not scaled down from a
 * large bitmap, and collects the sizes in kThemeSizes into one QIcon.
 */
#include "ui/app_icon.h"

#include "ui/icons.h"
#include "ui/painting.h"
#include "ui/theme.h"

#include <QLinearGradient>
#include <QPainter>

namespace AppIcon {

QImage render(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would show around the rounded corners.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Icon themes leave a small margin around the shape.
    const qreal margin = size >= 32 ? size / 16.0 : 0;
    // At size 64 the margin is 4 and the box 56 wide; below 32 the box fills the image.
    const QRectF box(margin, margin, size - 2 * margin, size - 2 * margin);
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, Theme::virtualInput());
    gradient.setColorAt(1, Theme::busB());
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawPath(Paint::roundedRect(box, box.width() * 8 / 30));
    // Symbol and corner radius are fractions of the box, so proportions hold at every size: a
    // 56-wide box gets a symbol of about 29.9 and a radius of about 14.9.
    const qreal symbol = box.width() * 16 / 30;
    Icons::paint(
        p, QStringLiteral("slider.vertical.3"),
        QRectF(box.center().x() - symbol / 2, box.center().y() - symbol / 2, symbol, symbol),
        Theme::black(0.8), 1.3);
    return image;
}

QIcon icon() {
    QIcon out;
    for (const int size : kThemeSizes) out.addPixmap(QPixmap::fromImage(render(size)));
    return out;
}

} // namespace AppIcon
