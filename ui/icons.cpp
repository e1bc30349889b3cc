/*
 * Draws icons by name from a table that maps each name to a function stroking or filling paths on
 * the grid. paint() moves and scales the painter so that the grid fits the wanted box, then hands
 * the function a Pen with painter, colour and line width; the drawing functions therefore know
 * nothing of the output size. icon() goes through paint() to fill pixmaps for two pixel ratios.
 * names() and has() read the same table, so a new entry there is all that a new icon needs.
 */
#include "ui/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <functional>
#include <map>

namespace Icons {
namespace {

// Every icon is drawn on a 24 × 24 grid with 2-unit strokes.
constexpr qreal kGrid = 24;
constexpr qreal kStroke = 2;

// Holds the painter by reference, so a Pen must not outlive the paint() call that made it. Width
// and coordinates are in grid units.
struct Pen {
    QPainter& p;
    QColor colour;
    qreal width;

    void stroke(const QPainterPath& path) const {
        p.strokePath(path, QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    void fill(const QPainterPath& path) const { p.fillPath(path, colour); }
    void line(qreal x1, qreal y1, qreal x2, qreal y2) const {
        QPainterPath path({x1, y1});
        path.lineTo(x2, y2);
        stroke(path);
    }
    void dot(qreal x, qreal y, qreal r) const {
        QPainterPath path;
        path.addEllipse(QPointF(x, y), r, r);
        fill(path);
    }
};

// addPolygon() leaves the outline open; closing it adds the edge from the last point back to the
// first, which a stroke would otherwise lack.
QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

QPainterPath rounded(qreal x, qreal y, qreal w, qreal h, qreal r) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

// Arc of the circle at (cx, cy) with radius r, angles in degrees
// anticlockwise from 3 o'clock.
QPainterPath arc(qreal cx, qreal cy, qreal r, qreal start, qreal span) {
    const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    QPainterPath path;
    // Starts the path on the arc itself: arcTo() alone would first draw a line from (0, 0) to the
    // arc's beginning.
    path.arcMoveTo(box, start);
    path.arcTo(box, start, span);
    return path;
}

// `dx` shifts the whole figure sideways. With -3 the cradle's right end lies at x = 15.5, y = 11,
// below the badge's plus sign, which spans y 2.5 to 9.5.
void mic(const Pen& pen, qreal dx = 0) {
    pen.stroke(rounded(9 + dx, 2.5, 6, 12, 3));
    // From 9 o'clock anticlockwise through the bottom to 3 o'clock. The lowest point is 11 + 6.5 =
    // 17.5, where the stem begins.
    pen.stroke(arc(12 + dx, 11, 6.5, 180, 180));
    pen.line(12 + dx, 17.5, 12 + dx, 21);
    pen.line(9 + dx, 21, 15 + dx, 21);
}

void speaker(const Pen& pen) {
    pen.stroke(polygon({{3, 9}, {7, 9}, {12, 4.5}, {12, 19.5}, {7, 15}, {3, 15}}));
}

// A filled triangular arrowhead at `tip` pointing along `angle` degrees
// (screen coordinates, 0 = right, 90 = down).
void arrowhead(const Pen& pen, QPointF tip, qreal angle) {
    // The triangle is built around the origin and turned there before it is moved: QTransform
    // applies the call made last first. In the other order the offset to `tip` would be rotated
    // too. The point lies 1.5 units beyond `tip`, the base 3.5 behind it.
    QTransform t;
    t.translate(tip.x(), tip.y());
    t.rotate(angle);
    pen.fill(t.map(polygon({{1.5, 0}, {-3.5, -3.5}, {-3.5, 3.5}})));
}

using Painter = std::function<void(const Pen&)>;

// The table is built on the first call and shared from then on. std::map sorts by key, so names()
// returns the names in key order, not in the order written here.
const std::map<QString, Painter>& painters() {
    static const std::map<QString, Painter> table = {
        {"mic", [](const Pen& pen) { mic(pen); }},
        {"mic.slash",
         [](const Pen& pen) {
             mic(pen);
             pen.line(4, 3, 20, 21);
         }},
        {"mic.badge.plus",
         [](const Pen& pen) {
             mic(pen, -3);
             pen.line(19, 2.5, 19, 9.5);
             pen.line(15.5, 6, 22.5, 6);
         }},
        {"waveform",
         [](const Pen& pen) {
             const qreal heights[] = {4, 10, 16, 8, 18, 11, 5};
             for (int i = 0; i < 7; ++i) {
                 // Bars stand 3 units apart, from x = 3 to x = 21, centred on y = 12: the one of
                 // height 16 runs from y = 4 to y = 20, before its round caps.
                 const qreal x = 3 + i * 3, h = heights[i];
                 pen.line(x, 12 - h / 2, x, 12 + h / 2);
             }
         }},
        {"speaker.wave.2",
         [](const Pen& pen) {
             speaker(pen);
             // Both waves are symmetrical about 3 o'clock: starting at -45 and spanning 90 ends at
             // +45.
             pen.stroke(arc(12, 12, 4, -45, 90));
             pen.stroke(arc(12, 12, 8, -50, 100));
         }},
        {"arrow.triangle.2.circlepath",
         [](const Pen& pen) {
             // Two arcs running clockwise, each ending in an arrowhead.
             pen.stroke(arc(12, 12, 7.5, 160, -130));
             // The arc ends at 160 - 130 = 30°, whose cosine and sine are 0.866 and 0.5; the y
             // part is subtracted because screen y grows downwards. Moving clockwise at that point
             // means heading 60° below the right-hand direction.
             arrowhead(pen, QPointF(12 + 7.5 * 0.866, 12 - 7.5 * 0.5), 60);
             pen.stroke(arc(12, 12, 7.5, -20, -130));
             // This arc ends at -20 - 130 = -150°, opposite the first end, so the offsets change
             // sign and the heading becomes 60 + 180 = 240. A change to either arc's angles needs
             // its arrowhead changed as well.
             arrowhead(pen, QPointF(12 - 7.5 * 0.866, 12 + 7.5 * 0.5), 240);
         }},
        {"doc",
         [](const Pen& pen) {
             pen.stroke(polygon({{6, 3}, {14.5, 3}, {19, 7.5}, {19, 21}, {6, 21}}));
             QPainterPath fold({14.5, 3});
             fold.lineTo(14.5, 7.5);
             fold.lineTo(19, 7.5);
             pen.stroke(fold);
         }},
        {"folder",
         [](const Pen& pen) {
             pen.stroke(polygon({{3, 5.5}, {9, 5.5}, {11, 8}, {21, 8}, {21, 19}, {3, 19}}));
             pen.line(3, 10.5, 21, 10.5);
         }},
        {"ellipsis",
         [](const Pen& pen) {
             for (qreal x : {5.5, 12.0, 18.5}) pen.dot(x, 12, 1.9);
         }},
        {"gearshape",
         [](const Pen& pen) {
             QPolygonF outline;
             for (int i = 0; i < 8; ++i) {
                 const qreal c = i * 45.0;
                 // One tooth takes 45°: two points at radius 10 form its tip, two at 7.6 the
                 // valley after it. For i = 0 the angles are -9, 9, 16 and 29; the next tooth
                 // starts at 45 - 9 = 36, so the angle keeps growing and the outline does not
                 // cross itself.
                 for (auto [da, r] :
                      {std::pair{-9.0, 10.0}, {9.0, 10.0}, {16.0, 7.6}, {29.0, 7.6}}) {
                     const qreal a = qDegreesToRadians(c + da);
                     outline << QPointF(12 + r * std::cos(a), 12 + r * std::sin(a));
                 }
             }
             QPainterPath gear;
             gear.addPolygon(outline);
             gear.closeSubpath();
             pen.stroke(gear);
             QPainterPath hub;
             hub.addEllipse(QPointF(12, 12), 3, 3);
             pen.stroke(hub);
         }},
        {"power",
         [](const Pen& pen) {
             // Runs from 125° to 415°, which is 55° again, and so leaves a gap of 70° around the
             // top for the line.
             pen.stroke(arc(12, 13, 7.5, 125, 290));
             pen.line(12, 3, 12, 12);
         }},
        {"arrow.down.circle.fill",
         [](const Pen& pen) {
             QPainterPath disc;
             disc.addEllipse(QPointF(12, 12), 10, 10);
             QPainterPath arrow({12, 6.5});
             arrow.lineTo(12, 17);
             arrow.moveTo(7.5, 12.5);
             arrow.lineTo(12, 17);
             arrow.lineTo(16.5, 12.5);
             // The stroker turns the arrow's lines into an area, which is then cut out of the
             // disc, so the background shows through and no second colour is needed. Its width
             // comes from kStroke and not from the pen: `weight` does not change this icon.
             QPainterPathStroker stroker;
             stroker.setWidth(kStroke * 1.1);
             stroker.setCapStyle(Qt::RoundCap);
             stroker.setJoinStyle(Qt::RoundJoin);
             pen.fill(disc.subtracted(stroker.createStroke(arrow)));
         }},
        {"puzzlepiece.extension",
         [](const Pen& pen) {
             QPainterPath body = rounded(3.5, 7, 14, 14, 2);
             QPainterPath top, side;
             top.addEllipse(QPointF(10.5, 6), 3, 3);
             side.addEllipse(QPointF(18, 14), 3, 3);
             // The shapes are merged before stroking; stroked one by one, the circles' edges
             // inside the body would show.
             pen.stroke(body.united(top).united(side).simplified());
         }},
        {"exclamationmark.triangle",
         [](const Pen& pen) {
             pen.stroke(polygon({{12, 3}, {22, 20.5}, {2, 20.5}}));
             pen.line(12, 9.5, 12, 14);
             pen.dot(12, 17.3, 1.3);
         }},
        {"info.circle",
         [](const Pen& pen) {
             QPainterPath ring;
             ring.addEllipse(QPointF(12, 12), 9.5, 9.5);
             pen.stroke(ring);
             pen.line(12, 11, 12, 17);
             pen.dot(12, 7.5, 1.3);
         }},
        {"play.fill",
         [](const Pen& pen) {
             pen.fill(polygon({{6.5, 3.5}, {20.5, 12}, {6.5, 20.5}}));
         }},
        {"pause.fill",
         [](const Pen& pen) {
             pen.fill(rounded(5.5, 4, 4.5, 16, 1.2));
             pen.fill(rounded(14, 4, 4.5, 16, 1.2));
         }},
        {"stop.fill", [](const Pen& pen) { pen.fill(rounded(5, 5, 14, 14, 2.5)); }},
        {"slider.vertical.3",
         [](const Pen& pen) {
             // The y of each knob's centre; the smaller the number, the higher the knob.
             const qreal knobs[] = {15, 8, 13};
             for (int i = 0; i < 3; ++i) {
                 const qreal x = 6 + i * 6;
                 pen.line(x, 3, x, 21);
                 pen.fill(rounded(x - 2.5, knobs[i] - 1.5, 5, 3, 1));
             }
         }},
        {"chevron.up.chevron.down",
         [](const Pen& pen) {
             QPainterPath up({6, 9.5});
             up.lineTo(12, 3.5);
             up.lineTo(18, 9.5);
             QPainterPath down({6, 14.5});
             down.lineTo(12, 20.5);
             down.lineTo(18, 14.5);
             pen.stroke(up);
             pen.stroke(down);
         }},
    };
    return table;
}

} // namespace

QStringList names() {
    QStringList out;
    for (const auto& [name, unused] : painters()) out << name;
    return out;
}

bool has(const QString& name) {
    return painters().count(name) > 0;
}

void paint(QPainter& p, const QString& name, const QRectF& box, const QColor& colour,
           qreal weight) {
    const auto it = painters().find(name);
    if (it == painters().end()) return;
    // The shorter side sets the scale and the square is centred: a box 40 wide and 20 high gives
    // side 20, starting 10 in from the left.
    const qreal side = std::min(box.width(), box.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Translation comes before scaling, so that the offset counts in the caller's units and not in
    // grid units.
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(side / kGrid, side / kGrid);
    // The width is scaled with the grid: at side 12 a regular line comes out 2 × 12 / 24 = 1 unit
    // wide.
    it->second(Pen{p, colour, kStroke * weight});
    p.restore();
}

// Size 16 gives one pixmap of 16 × 16 pixels and one of 32 × 32, from which QIcon picks by screen.
// An unknown name gives transparent pixmaps, not a null icon.
QIcon icon(const QString& name, const QColor& colour, int size) {
    QIcon out;
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * dpr);
        // Set before the painter opens, so that it works in logical pixels and the same rectangle
        // serves both ratios.
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paint(p, name, QRectF(0, 0, size, size), colour);
        // Painting has to be over before the pixmap is copied into the icon.
        p.end();
        out.addPixmap(pixmap);
    }
    return out;
}

} // namespace Icons
