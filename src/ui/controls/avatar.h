#pragma once

#include "ui/controls/icons.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <optional>

namespace ui {

// A round mark with one letter (or a glyph) for a person or an account.
//  - Palette: the ground is colorFromText() of a given text (the party's address) and the
//    letter is bold dark text, in both themes (the palette is light).
//  - Primary: the theme's primary with its on-colour (the active account).
//  - Neutral: the highest surface container with the muted text colour.
class Avatar : public QWidget {
    Q_OBJECT

public:
    enum class Tone { Palette, Primary, Neutral };

    explicit Avatar(int diameter = 40, QWidget *parent = nullptr);

    // The letter for a text: its first character in upper case, "?" for an empty text.
    static QString letterFor(const QString &text);
    // Palette colour of a text: lower-cased, its UTF-16 code units summed, modulo 8; an
    // empty text gives the first colour. So the colour does not depend on letter case.
    static QColor colorFromText(const QString &text);
    static const std::array<QColor, 8> &palette();
    // The letter colour on a palette ground.
    static QColor paletteInk();

    static void paint(QPainter &painter, const QRectF &rect, const QString &letter, const QColor &ground,
                      const QColor &ink, std::optional<Glyph> glyph = std::nullopt);

    // The shown letter comes from text; the palette ground from colorSource (when empty, text).
    void setText(const QString &text, const QString &colorSource = {});
    QString letter() const { return _letter; }
    void setGlyph(std::optional<Glyph> glyph);
    void setTone(Tone tone);
    Tone tone() const { return _tone; }
    void setDiameter(int diameter);

    // The colours it paints with now.
    QColor ground() const;
    QColor ink() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _diameter;
    QString _letter = QStringLiteral("?");
    QString _colorSource;
    std::optional<Glyph> _glyph;
    Tone _tone = Tone::Palette;
};

}  // namespace ui
