/*
 * A wrapping group of push-button chips. Chip buttons and their own icons sit in two parallel
 * lists indexed by insertion order, which is also the index that the chips' signals report.
 * refreshChecks() derives every chip's checked state, icon and equal height from _selectable and
 * _current, and it runs after each change to either. An event filter on each chip adds Enter to
 * click it and arrow keys to move focus, wrapping at both ends.
 */
#include "ui/controls/chips.h"

#include "theme/app_theme.h"
#include "ui/content/flow_layout.h"
#include "ui/controls/icons.h"

#include <QKeyEvent>
#include <QPushButton>

namespace ui {

ChipGroup::ChipGroup(QWidget *parent) : QWidget(parent), _flow(new FlowLayout(this))
{
    // heightForWidth on the policy lets enclosing layouts ask the flow layout how tall the wrapped
    // rows are at a given width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChipGroup::setSelectable(bool selectable)
{
    _selectable = selectable;
    for (QPushButton *chip : std::as_const(_chips))
        chip->setCheckable(selectable);
    // Switching mode adds or removes the check mark and its icon at once.
    refreshChecks();
}

int ChipGroup::addChip(const QString &text, const QIcon &icon)
{
    auto *chip = new QPushButton(text, this);
    chip->setProperty("chip", true);
    chip->setCheckable(_selectable);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setAutoDefault(false);
    chip->setIconSize(QSize(18, 18));
    chip->installEventFilter(this);
    // Chips are only appended, so the list size before appending is the chip's index, and the
    // lambda below captures that index by value.
    const int index = int(_chips.size());
    _chips << chip;
    _icons << icon;
    _flow->addWidget(chip);
    // In choice mode the click first makes the chip current, so a chipActivated() handler reads
    // the new currentIndex(). Tapping the current chip emits chipActivated() but not
    // currentChanged().
    connect(chip, &QPushButton::clicked, this, [this, index] {
        if (_selectable)
            setCurrentIndex(index);
        Q_EMIT chipActivated(index);
    });
    refreshChecks();
    updateGeometry();
    return index;
}

void ChipGroup::clear()
{
    for (QPushButton *chip : std::as_const(_chips)) {
        _flow->removeWidget(chip);
        // deleteLater() lets clear() be called from a chip's own click handler without destroying
        // the sender during its signal. Deletion also removes each chip's connections.
        chip->deleteLater();
    }
    _chips.clear();
    _icons.clear();
    // No currentChanged() is emitted for this reset.
    _current = -1;
    updateGeometry();
}

void ChipGroup::setCurrentIndex(int index)
{
    // -1 means no current chip. Values outside [-1, count) are ignored without a signal.
    if (index < -1 || index >= _chips.size())
        return;
    const bool changed = index != _current;
    _current = index;
    refreshChecks();
    if (changed)
        Q_EMIT currentChanged(index);
}

void ChipGroup::refreshChecks()
{
    for (int i = 0; i < _chips.size(); ++i) {
        QPushButton *chip = _chips[i];
        const bool current = _selectable && i == _current;
        chip->setChecked(current);
        // The current chip shows the check glyph instead of its own icon. The stored icon returns
        // as soon as it stops being current.
        if (current)
            chip->setIcon(glyphIcon(Glyph::Check, theme::liveColor(&theme::ColorScheme::onSecondaryContainer)));
        else
            chip->setIcon(_icons.value(i));
    }
    // Every chip as tall as the tallest: the check mark must not make the current one grow.
    int tallest = 0;
    // Each pass measures afresh: hints of 32 and 36 px set every chip to a minimum of 36.
    for (QPushButton *chip : std::as_const(_chips)) {
        chip->setMinimumHeight(0);
        tallest = qMax(tallest, chip->sizeHint().height());
    }
    for (QPushButton *chip : std::as_const(_chips))
        chip->setMinimumHeight(tallest);
}

bool ChipGroup::hasHeightForWidth() const
{
    return true;
}

int ChipGroup::heightForWidth(int width) const
{
    return _flow->heightForWidth(width);
}

bool ChipGroup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int index = int(_chips.indexOf(static_cast<QPushButton *>(watched)));
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Only keys on one of the chips are handled here. Other watched objects have index -1 and
        // pass through below.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && _chips.contains(static_cast<QPushButton *>(watched))) {
            static_cast<QPushButton *>(watched)->click();
            return true;
        }
        int step = 0;
        if (key == Qt::Key_Right || key == Qt::Key_Down)
            step = 1;
        else if (key == Qt::Key_Left || key == Qt::Key_Up)
            step = -1;
        if (index >= 0 && step != 0 && !_chips.isEmpty()) {
            // Wraps around: at index 0 with step -1 and three chips, (0 - 1 + 3) % 3 gives 2, the
            // last chip.
            const int next = (index + step + int(_chips.size())) % int(_chips.size());
            _chips[next]->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ui
