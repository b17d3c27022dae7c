#pragma once

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QColor>

class QVariantAnimation;

namespace ui {

// A round icon button whose hover shows a soft glow around the icon. Painted by hand, so
// it brings its own accessible interface (a button named by its tooltip, with "Press").
class GlowIconButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit GlowIconButton(const QIcon &icon, const QString &toolTip, QWidget *parent = nullptr);

    void setGlowColor(const QColor &color);
    QColor glowColor() const;
    // 0 without hover, 1 with full glow.
    qreal glow() const { return m_glow; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void animateGlow(qreal to);

    QColor m_glowColor;
    qreal m_glow = 0;
    QVariantAnimation *m_animation;
};

class GlowIconButtonAccessible : public QAccessibleWidget {
public:
    explicit GlowIconButtonAccessible(QWidget *widget);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;
};

// Registers the accessible interfaces of the toolkit's custom-painted pieces (idempotent).
void installAccessibleFactories();

}  // namespace ui
