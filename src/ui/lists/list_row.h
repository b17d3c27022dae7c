#pragma once

#include <QLabel>
#include <QWidget>

class QHBoxLayout;

namespace ui {

// One line of plain text cut with an ellipsis when it does not fit. Its accessible name and
// fullText() are the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return _full; }
    bool isElided() const { return text() != _full; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString _full;
};

// A row of a short list (the accounts of the folder panel, "Agregar cuenta"): a leading
// widget (avatar, icon, day badge), a one-line title and an optional one-line subtitle,
// both cut with an ellipsis, and trailing widgets (a text button, a badge, an icon).
// Trailing buttons stay real buttons, reachable by mouse, Tab and assistive tools.
// The row is pressed by a click, Enter or Space, or its accessible "Press" action; it is
// highlighted when selected. Long lists use a SwipeListView with a RowDelegate instead.
class ListRow : public QWidget {
    Q_OBJECT

public:
    explicit ListRow(QWidget *parent = nullptr);

    void setLeading(QWidget *widget);
    QWidget *leading() const { return _leading; }
    void setTitle(const QString &title);
    QString title() const;
    void setSubtitle(const QString &subtitle);
    QString subtitle() const;
    void addTrailing(QWidget *widget);
    void clearTrailing();

    ElidedLabel *titleLabel() const { return _title; }
    ElidedLabel *subtitleLabel() const { return _subtitle; }

    void setTitleBold(bool bold);
    // Compact rows are lower (48 instead of 56 pixels, 64 with a subtitle).
    void setCompact(bool compact);
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refreshName();

    QHBoxLayout *_row;
    QHBoxLayout *_trailing;
    QWidget *_leading = nullptr;
    ElidedLabel *_title;
    ElidedLabel *_subtitle;
    bool _selected = false;
    bool _compact = false;
    bool _hover = false;
    bool _pressed = false;
};

}  // namespace ui
