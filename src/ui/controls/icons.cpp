/*
 * Expands the glyph-list macro into a lookup table and draws each glyph from an icon font held in
 * the program's resources. glyphPath reads a glyph's outline once, at the 24-unit design size, and
 * caches it. paintGlyph scales that outline to any rectangle, and GlyphEngine wraps paintGlyph in
 * a QIcon that asks for its colour at each paint. The table and the Glyph enum are expanded from
 * the same macro in the same order, which is what lets info index the table by enum value.
 */
#include "ui/controls/icons.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRawFont>

#include <utility>

namespace ui {

namespace {

// The size the font is loaded at, and the side of the square one outline fills; paintGlyph scales
// by side / kGrid.
constexpr qreal kGrid = 24.0;

struct GlyphInfo {
    Glyph glyph;
    char32_t codepoint;
    const char *name;
};

constexpr GlyphInfo kGlyphs[] = {
#define RURIDO_GLYPH_INFO(name, codepoint) {Glyph::name, codepoint, #name},
    RURIDO_GLYPHS(RURIDO_GLYPH_INFO)
#undef RURIDO_GLYPH_INFO
};

const GlyphInfo &info(Glyph glyph)
{
    // Relies on the enum values being 0, 1, 2 and so on, in the same order as kGlyphs.
    return kGlyphs[static_cast<int>(glyph)];
}

// The font comes from the program's own resources (see src/CMakeLists.txt), loaded once at
// the design size of the icons so that one outline serves every size.
const QRawFont &iconFont()
{
    // Runs once, on first use. If the resource cannot be opened, an invalid QRawFont is kept and
    // every glyph path comes out empty.
    static const QRawFont font = [] {
        QFile file(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        if (!file.open(QIODevice::ReadOnly))
            return QRawFont();
        return QRawFont(file.readAll(), kGrid);
    }();
    return font;
}

class GlyphEngine : public QIconEngine {
public:
    GlyphEngine(Glyph glyph, std::function<QColor()> color) : _glyph(glyph), _color(std::move(color)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // With no colour callback the glyph is black.
        QColor c = _color ? _color() : QColor(Qt::black);
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.38f);
        paintGlyph(*painter, rect, _glyph, c);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // A transparent fill leaves only the glyph's shape opaque in the pixmap.
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // Any requested size is honoured unchanged, since the outline scales freely.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    // The copy keeps the same glyph and colour callback.
    QIconEngine *clone() const override { return new GlyphEngine(_glyph, _color); }
    QString key() const override { return QStringLiteral("ruridoGlyph"); }

private:
    Glyph _glyph;
    std::function<QColor()> _color;
};

}  // namespace

const QList<Glyph> &allGlyphs()
{
    static const QList<Glyph> list = [] {
        QList<Glyph> out;
        for (const GlyphInfo &g : kGlyphs)
            out << g.glyph;
        return out;
    }();
    return list;
}

char32_t glyphCodepoint(Glyph glyph)
{
    return info(glyph).codepoint;
}

const char *glyphName(Glyph glyph)
{
    return info(glyph).name;
}

QPainterPath glyphPath(Glyph glyph)
{
    // Filled on the first request for each glyph. An empty path is cached too, so a glyph missing
    // from the font is looked up only once.
    static QHash<int, QPainterPath> cache;
    const auto it = cache.constFind(int(glyph));
    if (it != cache.constEnd())
        return *it;
    QPainterPath path;
    const QRawFont &font = iconFont();
    if (font.isValid()) {
        const char32_t cp = glyphCodepoint(glyph);
        const QList<quint32> indexes = font.glyphIndexesForString(QString::fromUcs4(&cp, 1));
        // Index 0 is the font's missing-glyph box, so it is treated as no glyph.
        if (!indexes.isEmpty() && indexes.first() != 0) {
            // Outlines are given from the baseline up; the em box is the 24 x 24 grid.
            path = font.pathForGlyph(indexes.first()).translated(0, font.ascent());
        }
    }
    cache.insert(int(glyph), path);
    return path;
}

void paintGlyph(QPainter &painter, const QRectF &rect, Glyph glyph, const QColor &color)
{
    const QPainterPath path = glyphPath(glyph);
    // A glyph with no outline draws nothing.
    if (path.isEmpty())
        return;
    const qreal side = qMin(rect.width(), rect.height());
    // save and restore keep the caller's transform and render hints.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Places a square of the shorter side centred in rect: a 40 x 24 rect gets a 24 px square
    // starting 8 px from its left edge.
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    // The 24-unit grid is then mapped onto that square; at a side of 48 each unit is 2 px.
    painter.scale(side / kGrid, side / kGrid);
    painter.fillPath(path, color);
    painter.restore();
}

QIcon glyphIcon(Glyph glyph, std::function<QColor()> color)
{
    return QIcon(new GlyphEngine(glyph, std::move(color)));
}

QIcon glyphIcon(Glyph glyph, const QColor &color)
{
    // The fixed colour becomes a callback that returns its captured copy.
    return glyphIcon(glyph, [color] { return color; });
}

}  // namespace ui
