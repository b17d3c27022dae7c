#pragma once

#include "ui/controls/icons.h"

#include <QAbstractButton>
#include <QColor>

class QVariantAnimation;

namespace ui {

// A round icon button of the message view's action row. While the pointer is over it, its
// icon turns the glow blue (glowColor(): #0F6CBD on light, the dark scheme's light primary
// blue on dark, where #0F6CBD would be too dim to read) and a soft glow of that blue lights
// up around it; otherwise the icon has the normal text colour and there is no glow. The
// change is animated over 180 ms. Keyboard focus shows the glow too. Painted by hand, so
// it brings its own accessible interface (a button named by its tooltip, with "Press").
//
// On a title bar (setOnTitleBar) the resting icon takes the bar's foreground instead; where
// the bar itself is that blue (the light theme) the hover keeps the bar's foreground and
// glows in it, since a blue icon would vanish into the bar.
class GlowIconButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kAnimationMs = 180;
    static QColor glowBlue() { return QColor(0x0F, 0x6C, 0xBD); }
    // The glow's blue in the current theme.
    static QColor glowColor();

    explicit GlowIconButton(Glyph glyph, const QString &toolTip, QWidget *parent = nullptr);

    void setGlyph(Glyph glyph);
    Glyph glyph() const { return _glyph; }

    void setOnTitleBar(bool onTitleBar);
    bool isOnTitleBar() const { return _onTitleBar; }
    // The icon's colour at rest and under the pointer, in the current theme.
    QColor restingColor() const;
    QColor hoverColor() const;

    bool isHovering() const { return _hovering; }
    // 0 without hover, 1 with full glow; animated between.
    qreal glow() const { return _glow; }
    // The colour the icon is painted in now.
    QColor iconColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void animateGlow();

    Glyph _glyph;
    bool _onTitleBar = false;
    bool _hovering = false;
    qreal _glow = 0;
    QVariantAnimation *_animation;
};

}  // namespace ui
