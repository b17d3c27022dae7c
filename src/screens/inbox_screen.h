#pragma once

#include "ui/page.h"

class AppRail;
class MailProvider;
class QLabel;
class QListView;
class QStackedWidget;
class QStringListModel;

// The home of a signed-in user. For now it lists the subjects of the shown folder; from
// 700 logical pixels of width on, the navigation rail stands at its left.
class InboxScreen : public ui::Page {
    Q_OBJECT
public:
    static constexpr int kWideLayoutWidth = 700;

    explicit InboxScreen(MailProvider &provider, QWidget *parent = nullptr);

    QListView *messageList() const { return _list; }
    AppRail *rail() const { return _rail; }
    QLabel *emptyText() const { return _empty; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw();
    // An empty new message (Ctrl+N).
    void _openCompose();

    MailProvider &_provider;
    AppRail *_rail;
    QStackedWidget *_body;
    QListView *_list;
    QStringListModel *_model;
    QLabel *_empty;
};
