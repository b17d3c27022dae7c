#pragma once

#include "ui/controls/icons.h"

#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVariantAnimation;

namespace ui {

class GrowingTextEdit;

// The theme's text field: filled, rounded, outlined, with a floating label. The label sits
// inside the empty field like a placeholder; on focus, or once the field holds text, it
// moves up onto the top border (a gap opens in the line for it) and shrinks, animated. It
// stays the editor's accessible name. The hint shows only while the label is up and the
// field is empty. An error text below the field turns the border and label red.
//
// One line (a QLineEdit) or several (a GrowingTextEdit between minLines and maxLines).
// Optional leading glyph and trailing widget (the password's show/hide button).
class TextField : public QWidget {
    Q_OBJECT

public:
    explicit TextField(const QString &label, QWidget *parent = nullptr);
    static TextField *multiLine(const QString &label, int minLines, int maxLines, QWidget *parent = nullptr);
    // Several lines in all the height the layout gives it, at least minLines; its text starts
    // at the top (a message body).
    static TextField *filling(const QString &label, int minLines, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return _line; }
    GrowingTextEdit *textEdit() const { return _multi; }
    QWidget *editor() const;

    QString text() const;
    void setText(const QString &text);

    QString label() const { return _label; }
    void setLabel(const QString &label);
    void setHint(const QString &hint);
    QString hint() const { return _hint; }

    void setLeadingGlyph(std::optional<Glyph> glyph);
    void setTrailingWidget(QWidget *widget);

    void setErrorText(const QString &text);
    QString errorText() const;
    QLabel *errorLabel() const { return _error; }

    // Where the label is going (up while focused or filled) and where it is now (0 inside,
    // 1 on the border), and the rectangle it is drawn in, in this widget's coordinates.
    bool isLabelFloating() const { return _floating; }
    qreal labelProgress() const { return _progress; }
    QRectF labelRect() const;

Q_SIGNALS:
    void textChanged(const QString &text);
    void returnPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class Box;
    friend class Box;

    TextField(const QString &label, int minLines, int maxLines, QWidget *parent);
    void build(QWidget *editor);
    void refreshState();
    void placeTrailing();
    void paintBox(QPainter &painter);
    QFont labelFont(qreal progress) const;
    qreal topInset() const;
    QPointF restingLabelPos() const;

    QString _label;
    QString _hint;
    QLineEdit *_line = nullptr;
    GrowingTextEdit *_multi = nullptr;
    QWidget *_box = nullptr;
    QHBoxLayout *_row = nullptr;
    QLabel *_error = nullptr;
    QWidget *_trailing = nullptr;
    std::optional<Glyph> _leading;
    bool _floating = false;
    qreal _progress = 0;
    QVariantAnimation *_animation = nullptr;
};

}  // namespace ui
