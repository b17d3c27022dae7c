/*
 * Line icons drawn as vector paths through a custom QIcon engine, so one QIcon renders sharply at
 * any size and mode. glyphIcon wraps a GlyphEngine that holds the glyph and a colour callback. Qt
 * calls paint or pixmap, and pixmap renders through paint. paint maps a 24 x 24 grid onto the
 * target square, sets a round 2-unit pen with no brush, and lets drawGlyph stroke the glyph's
 * path. The colour is read from the callback at every paint, and the QColor overload only captures
 * a fixed colour in such a callback.
 */
#include "ui/icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <utility>

namespace ui {

namespace {

// Paths on a 24 x 24 grid, stroked with round caps.
void drawGlyph(QPainter &p, Glyph glyph)
{
    // Each case builds one path. moveTo starts a separate stroke so parts are not joined, and
    // closed shapes are stroked as outlines only because the caller sets no brush.
    QPainterPath path;
    switch (glyph) {
    case Glyph::Back:
        path.moveTo(20, 12); path.lineTo(4, 12);
        path.moveTo(10, 6); path.lineTo(4, 12); path.lineTo(10, 18);
        break;
    case Glyph::Menu:
        for (int y : {6, 12, 18}) { path.moveTo(4, y); path.lineTo(20, y); }
        break;
    case Glyph::Close:
        path.moveTo(6, 6); path.lineTo(18, 18); path.moveTo(18, 6); path.lineTo(6, 18);
        break;
    case Glyph::Add:
        path.moveTo(12, 5); path.lineTo(12, 19); path.moveTo(5, 12); path.lineTo(19, 12);
        break;
    case Glyph::Delete:
        path.moveTo(4, 7); path.lineTo(20, 7);
        path.moveTo(9, 7); path.lineTo(9, 4); path.lineTo(15, 4); path.lineTo(15, 7);
        path.moveTo(6, 7); path.lineTo(7, 20); path.lineTo(17, 20); path.lineTo(18, 7);
        path.moveTo(10, 11); path.lineTo(10, 16); path.moveTo(14, 11); path.lineTo(14, 16);
        break;
    case Glyph::Info:
        path.addEllipse(QPointF(12, 12), 9, 9);
        // The 0.1-unit segment, stroked with a round cap and a 2-unit pen, shows as a dot about 2
        // units wide. Warning's lower mark uses the same trick.
        path.moveTo(12, 11); path.lineTo(12, 17); path.moveTo(12, 7.5); path.lineTo(12, 7.6);
        break;
    case Glyph::Warning:
        path.moveTo(12, 3); path.lineTo(22, 20); path.lineTo(2, 20); path.closeSubpath();
        path.moveTo(12, 9); path.lineTo(12, 14); path.moveTo(12, 17); path.lineTo(12, 17.1);
        break;
    case Glyph::Edit:
        path.moveTo(4, 20); path.lineTo(5, 15); path.lineTo(16, 4); path.lineTo(20, 8);
        path.lineTo(9, 19); path.closeSubpath();
        break;
    case Glyph::Refresh:
        // arcMoveTo sets the start at 60° without drawing a line there. The arc sweeps 300°
        // counter-clockwise and ends at 0°, leaving a gap between 0° and 60°. The arrowhead sits
        // near the starting point, (16, 5.1) on the circle.
        path.arcMoveTo(QRectF(4, 4, 16, 16), 60);
        path.arcTo(QRectF(4, 4, 16, 16), 60, 300);
        path.moveTo(17, 3.5); path.lineTo(16, 7.1); path.lineTo(19.6, 8);
        break;
    case Glyph::Check:
        path.moveTo(5, 12); path.lineTo(10, 17); path.lineTo(19, 7);
        break;
    case Glyph::Mail:
        path.addRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        path.moveTo(3.5, 6.5); path.lineTo(12, 13); path.lineTo(20.5, 6.5);
        break;
    case Glyph::AtSign:
        path.addEllipse(QPointF(12, 12), 3.5, 3.5);
        path.moveTo(15.5, 9); path.lineTo(15.5, 13.5);
        path.cubicTo(15.5, 16.5, 20.5, 16.5, 20.5, 12);
        // The cubic ends at (20.5, 12), which is exactly the 0° point of this circle, so arcTo
        // adds no connecting line before the 300° sweep.
        path.arcTo(QRectF(3.5, 3.5, 17, 17), 0, 300);
        break;
    case Glyph::Lock:
        path.addRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        path.moveTo(8, 11); path.lineTo(8, 8);
        // The current point (8, 8) is the 180° point of this rectangle, so the shackle arc joins
        // smoothly and runs clockwise over the top to (16, 8).
        path.arcTo(QRectF(8, 4, 8, 8), 180, -180);
        path.lineTo(16, 11);
        path.moveTo(12, 15); path.lineTo(12, 17);
        break;
    case Glyph::Eye:
    case Glyph::EyeOff:
        // Two quadratic curves form an almond between (2, 12) and (22, 12). EyeOff draws the same
        // shape plus a diagonal slash.
        path.moveTo(2, 12); path.quadTo(12, 1, 22, 12); path.quadTo(12, 23, 2, 12);
        path.addEllipse(QPointF(12, 12), 3, 3);
        if (glyph == Glyph::EyeOff) { path.moveTo(4, 4); path.lineTo(20, 20); }
        break;
    case Glyph::Calendar:
        path.addRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
        path.moveTo(3, 10); path.lineTo(21, 10);
        path.moveTo(8, 3); path.lineTo(8, 7); path.moveTo(16, 3); path.lineTo(16, 7);
        break;
    case Glyph::Contacts:
        path.addEllipse(QPointF(12, 8.5), 3.5, 3.5);
        path.moveTo(5, 20); path.cubicTo(5, 13, 19, 13, 19, 20);
        break;
    case Glyph::Checklist:
        path.moveTo(3.5, 7); path.lineTo(5.5, 9); path.lineTo(9, 5.5);
        path.moveTo(3.5, 16); path.lineTo(5.5, 18); path.lineTo(9, 14.5);
        path.moveTo(12, 7.5); path.lineTo(20.5, 7.5); path.moveTo(12, 16.5); path.lineTo(20.5, 16.5);
        break;
    case Glyph::StickyNote:
        path.moveTo(4, 4); path.lineTo(20, 4); path.lineTo(20, 14); path.lineTo(14, 20);
        path.lineTo(4, 20); path.closeSubpath();
        path.moveTo(14, 20); path.lineTo(14, 14); path.lineTo(20, 14);
        break;
    case Glyph::Sparkles:
        path.moveTo(10, 3); path.quadTo(10.5, 9.5, 17, 10); path.quadTo(10.5, 10.5, 10, 17);
        // Each sparkle is a four-pointed star whose quadratic control points pull the sides in
        // towards the centre, (10, 10) for the large star and (18, 18) for the small one.
        path.quadTo(9.5, 10.5, 3, 10); path.quadTo(9.5, 9.5, 10, 3);
        path.moveTo(18, 15); path.quadTo(18.2, 17.8, 21, 18); path.quadTo(18.2, 18.2, 18, 21);
        path.quadTo(17.8, 18.2, 15, 18); path.quadTo(17.8, 17.8, 18, 15);
        break;
    case Glyph::SystemUpdate:
        path.addRoundedRect(QRectF(6, 2, 12, 20), 2, 2);
        path.moveTo(12, 7); path.lineTo(12, 15); path.moveTo(9, 12); path.lineTo(12, 15); path.lineTo(15, 12);
        break;
    }
    p.drawPath(path);
}

class GlyphEngine : public QIconEngine {
public:
    GlyphEngine(Glyph glyph, std::function<QColor()> color)
        : m_glyph(glyph), m_color(std::move(color))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // Without a callback the icon paints black. Disabled mode overwrites the alpha with 0.38
        // whatever alpha the callback returned, and keeps the hue.
        QColor c = m_color ? m_color() : QColor(Qt::black);
        if (mode == QIcon::Disabled)
            c.setAlphaF(0.38f);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal side = qMin(rect.width(), rect.height());
        // Uses a square of the shorter side, centred in rect, and scales the grid by side / 24,
        // which scales the pen too. A 48 x 32 rect gives side 32 and scale 1.33, so strokes are
        // about 2.7 px. For a 24 x 24 rect at the origin, center() is (11, 11) and the origin
        // moves to (-0.5, -0.5).
        painter->translate(rect.center().x() + 0.5 - side / 2, rect.center().y() + 0.5 - side / 2);
        painter->scale(side / 24.0, side / 24.0);
        // Pen width is in grid units, so it grows and shrinks with the icon.
        QPen pen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        drawGlyph(*painter, m_glyph);
        // Restoring leaves the caller's pen, brush and transform as they were before the icon was
        // drawn.
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A transparent fill keeps everything outside the strokes clear in the returned pixmap.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // The copy keeps the same glyph and a copy of the callback, so a cloned icon still follows the
    // same colour source.
    QIconEngine *clone() const override { return new GlyphEngine(m_glyph, m_color); }

private:
    Glyph m_glyph;
    std::function<QColor()> m_color;
};

}  // namespace

QIcon glyphIcon(Glyph glyph, std::function<QColor()> color)
{
    return QIcon(new GlyphEngine(glyph, std::move(color)));
}

QIcon glyphIcon(Glyph glyph, const QColor &color)
{
    // The colour is captured by value, so this icon keeps that colour through theme changes.
    return glyphIcon(glyph, [color] { return color; });
}

}  // namespace ui
