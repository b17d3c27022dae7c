/*
 * Draws a round mark holding one letter or a glyph on a coloured ground. The static helpers
 * (letterFor, colorFromText, palette, paint) work without a widget, so other painters can draw the
 * same mark. The widget keeps the letter, the text the colour comes from, an optional glyph and a
 * tone, and repaints after each setter. paintEvent picks ground and ink for the tone and hands
 * them to paint. The widget ignores the mouse, so clicks reach whatever lies under it.
 */
#include "ui/controls/avatar.h"

#include "theme/app_theme.h"

#include <QPainter>

namespace ui {

Avatar::Avatar(int diameter, QWidget *parent) : QWidget(parent), _diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString Avatar::letterFor(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("?");
    // A whole code point, so that a letter outside the basic plane is not cut in half.
    const int length = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    // Upper-casing the whole code point keeps a pair intact, e.g. "émile" gives "É".
    return text.left(length).toUpper();
}

const std::array<QColor, 8> &Avatar::palette()
{
    static const std::array<QColor, 8> colors{
        QColor(0xAE, 0xC9, 0xF2), QColor(0xA8, 0xDD, 0xC0), QColor(0xF6, 0xCE, 0x94), QColor(0xCB, 0xB9, 0xEE),
        QColor(0xF3, 0xB3, 0xCC), QColor(0xA6, 0xE1, 0xE3), QColor(0xEF, 0xB6, 0xA4), QColor(0xC7, 0xD0, 0xDB),
    };
    return colors;
}

QColor Avatar::colorFromText(const QString &text)
{
    if (text.isEmpty())
        return palette()[0];
    uint sum = 0;
    // Code units are summed from the lower-cased text, so "Ab" and "aB" both give 97 + 98 = 195,
    // and 195 % 8 = 3 picks the fourth colour; a uint sum may wrap on long texts, which only
    // shifts the pick.
    for (const QChar unit : text.toLower())
        sum += unit.unicode();
    return palette()[sum % palette().size()];
}

QColor Avatar::paletteInk()
{
    return QColor(0x20, 0x1F, 0x1E);
}

void Avatar::paint(QPainter &painter, const QRectF &rect, const QString &letter, const QColor &ground,
                   const QColor &ink, std::optional<Glyph> glyph)
{
    // The circle uses the shorter side and sits centred, so a 40×30 rect gets a 30-pixel circle 5
    // pixels in from each side.
    const qreal side = qMin(rect.width(), rect.height());
    const QRectF circle(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawEllipse(circle);
    if (glyph) {
        // The glyph fills a centred square of 0.55 of the side: 22 pixels in a 40-pixel circle.
        const qreal g = side * 0.55;
        paintGlyph(painter, QRectF(circle.center().x() - g / 2, circle.center().y() - g / 2, g, g), *glyph, ink);
    } else {
        QFont f = painter.font();
        // The letter is 0.42 of the side, never under 9 pixels: 40 gives 16, 20 gives 8 and is
        // raised to 9.
        f.setPixelSize(qMax(9, int(side * 0.42)));
        f.setBold(true);
        painter.setFont(f);
        painter.setPen(ink);
        painter.drawText(circle, Qt::AlignCenter, letter);
    }
    painter.restore();
}

void Avatar::setText(const QString &text, const QString &colorSource)
{
    _letter = letterFor(text);
    // An empty colour source falls back to the shown text, so the ground follows the same text as
    // the letter.
    _colorSource = colorSource.isEmpty() ? text : colorSource;
    setAccessibleName(_letter);
    update();
}

void Avatar::setGlyph(std::optional<Glyph> glyph)
{
    _glyph = glyph;
    update();
}

void Avatar::setTone(Tone tone)
{
    _tone = tone;
    update();
}

void Avatar::setDiameter(int diameter)
{
    _diameter = diameter;
    setFixedSize(diameter, diameter);
    update();
}

QColor Avatar::ground() const
{
    const auto &s = theme::currentTheme().scheme;
    // Palette, and any value outside the enum, leaves the switch and takes the text-derived colour
    // below.
    switch (_tone) {
    case Tone::Primary:
        return s.primary;
    case Tone::Neutral:
        return s.surfaceContainerHighest;
    case Tone::Palette:
        break;
    }
    return colorFromText(_colorSource);
}

QColor Avatar::ink() const
{
    const auto &s = theme::currentTheme().scheme;
    switch (_tone) {
    case Tone::Primary:
        return s.onPrimary;
    case Tone::Neutral:
        return s.onSurfaceVariant;
    case Tone::Palette:
        break;
    }
    return paletteInk();
}

QSize Avatar::sizeHint() const
{
    return {_diameter, _diameter};
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, rect(), _letter, ground(), ink(), _glyph);
}

}  // namespace ui
