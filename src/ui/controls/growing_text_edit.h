#pragma once

#include <QPlainTextEdit>

namespace ui {

// A plain-text field that grows with its text from minLines to maxLines (one to five by
// default) and scrolls beyond. Enter inserts a line break; Ctrl+Enter emits submitted().
// Pasted rich text arrives as plain text. On its own it has the theme's field look; with
// setFilled(true) it is the borderless, filled, rounded field of an answer bar.
class GrowingTextEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit GrowingTextEdit(QWidget *parent = nullptr);

    void setLineRange(int minLines, int maxLines);
    int minLines() const { return _minLines; }
    int maxLines() const { return _maxLines; }

    void setFilled(bool filled);

    // Takes all the height the layout gives it (at least minLines) instead of growing with
    // its text: a message body that fills the screen.
    void setFillsHeight(bool fills);
    bool fillsHeight() const { return _fillsHeight; }

    // Lines the text takes at the current width (wrapped lines count), and lines shown.
    int lineCount() const;
    int visibleLines() const;
    // Height of the field for a number of lines.
    int heightForLines(int lines) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateHeight();

    int _minLines = 1;
    int _maxLines = 5;
    int _visibleLines = 1;
    bool _fillsHeight = false;
};

}  // namespace ui
