#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace ui {

// A form's column: centred in the page, as wide as the page up to maxWidth, with margins
// around it, and scrolling when the page is too low for it.
class ScrollColumn : public QScrollArea {
    Q_OBJECT

public:
    explicit ScrollColumn(int maxWidth, QWidget *parent = nullptr);

    // The column the form's widgets go into (spacing 12, no margins of its own).
    QWidget *column() const { return _column; }
    QVBoxLayout *columnLayout() const { return _layout; }

private:
    QWidget *_column;
    QVBoxLayout *_layout;
};

}  // namespace ui
