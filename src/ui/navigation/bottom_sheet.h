#pragma once

#include "ui/navigation/overlay.h"

#include <QCoroTask>
#include <QIcon>
#include <QList>
#include <QString>

#include <optional>

namespace ui {

struct SheetChoice {
    QString text;
    QIcon icon = {};
};

// A panel that rises from the bottom of the window over a dimmed scrim, with one row per
// choice. Pressing a row finishes with its index; the scrim, Escape and the back action
// dismiss it (kNoAnswer). Its object name is "ruridoSheet".
class BottomSheet : public Overlay {
    Q_OBJECT

public:
    BottomSheet(QWidget *window, const QString &title, const QList<SheetChoice> &choices);

    // Shows the sheet over its window and waits for a choice. nullopt when dismissed or when
    // context (the asking page) closes meanwhile.
    static QCoro::Task<std::optional<int>> choose(QWidget *context, QString title,
                                                  QList<SheetChoice> choices);

protected:
    QWidget *panel() const override { return _panel; }
    void place() override;
    void animateIn() override;

private:
    QWidget *_panel;
};

}  // namespace ui
