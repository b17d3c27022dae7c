#pragma once

#include <QIcon>
#include <QList>
#include <QWidget>

class QPushButton;

namespace ui {

class FlowLayout;

// Chips in one row that wraps onto further lines.
//  - Choice chips (selectable, the default): one chip is the current one and shows a check
//    mark; tapping any chip, the current one too, emits chipActivated() and makes it
//    current. Arrow keys move between chips, Space or Enter picks.
//  - Action chips (setSelectable(false)): each runs its action when pressed (the
//    suggestions of a message), with an optional leading icon.
class ChipGroup : public QWidget {
    Q_OBJECT

public:
    explicit ChipGroup(QWidget *parent = nullptr);

    void setSelectable(bool selectable);
    bool isSelectable() const { return _selectable; }

    int addChip(const QString &text, const QIcon &icon = {});
    void clear();
    int count() const { return int(_chips.size()); }
    QPushButton *chip(int index) const { return _chips.value(index); }

    void setCurrentIndex(int index);
    int currentIndex() const { return _current; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void chipActivated(int index);
    void currentChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshChecks();

    FlowLayout *_flow;
    QList<QPushButton *> _chips;
    QList<QIcon> _icons;
    bool _selectable = true;
    int _current = -1;
};

}  // namespace ui
