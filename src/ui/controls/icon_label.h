#pragma once

#include <QIcon>
#include <QWidget>

namespace ui {

// Shows an icon at a fixed size. Unlike a QLabel's pixmap, the icon is painted afresh each
// time, so a glyph icon whose colour comes from the theme follows a theme change.
class IconLabel : public QWidget {
    Q_OBJECT

public:
    explicit IconLabel(const QIcon &icon = {}, int size = 24, QWidget *parent = nullptr);

    void setIcon(const QIcon &icon);
    QIcon icon() const { return _icon; }
    void setIconSize(int size);
    int iconSize() const { return _size; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon _icon;
    int _size;
};

}  // namespace ui
