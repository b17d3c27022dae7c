#pragma once

#include <QCoroTask>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace ui {

struct SheetChoice {
    QString text;
    QIcon icon = {};
};

// A panel that rises from the bottom of the window over a dimmed scrim, with one row per
// choice. Pressing a row finishes with its index; the scrim, Escape and the back action
// dismiss it (-1). Its object name is "ruridoSheet".
class BottomSheet : public QWidget {
    Q_OBJECT

public:
    BottomSheet(QWidget *window, const QString &title, const QList<SheetChoice> &choices);

    // Shows the sheet over its window and waits for a choice. nullopt when dismissed or when
    // context (the asking page) closes meanwhile.
    static QCoro::Task<std::optional<int>> choose(QWidget *context, QString title,
                                                  QList<SheetChoice> choices);

    void open();

public Q_SLOTS:
    void dismiss();

Q_SIGNALS:
    void finished(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void complete(int index);

    QWidget *m_panel;
    bool m_done = false;
};

}  // namespace ui
