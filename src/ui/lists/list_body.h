#pragma once

#include <QStackedWidget>

class QLabel;
class QPushButton;

class QAbstractItemModel;

namespace ui {

class Spinner;
class SwipeListView;

// The list of a short list screen (rules, notes, reminders): the toolkit's painted rows with a
// divider between them, no swiping, and rows no wider than reads well; named for assistive
// tools and showing model.
SwipeListView *makeShortList(const QString &accessibleName, QAbstractItemModel *model);

// The body of a list screen in its three states: a centred spinner while the first load
// runs, a centred message when there is nothing to show or the load failed (with an
// optional button under it, "Reintentar"), or the list itself.
class ListBody : public QStackedWidget {
    Q_OBJECT

public:
    enum class State { Loading, Message, Content };

    explicit ListBody(QWidget *content, QWidget *parent = nullptr);

    void showLoading();
    void showContent();
    // The text is plain text; without actionText no button is shown.
    void showMessage(const QString &text, const QString &actionText = {});

    State state() const;
    QWidget *content() const { return _content; }
    QLabel *messageLabel() const { return _message; }
    QPushButton *actionButton() const { return _action; }
    Spinner *spinner() const { return _spinner; }

Q_SIGNALS:
    void actionTriggered();

private:
    QWidget *_content;
    QWidget *_loadingPage;
    QWidget *_messagePage;
    Spinner *_spinner;
    QLabel *_message;
    QPushButton *_action;
};

}  // namespace ui
