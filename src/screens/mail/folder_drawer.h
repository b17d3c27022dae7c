#pragma once

// The inbox's folder panel: the signed-in accounts, "Agregar cuenta", and the current
// account's folders with their unread counts. It stands beside the list in the wide layout
// (embedded) and is the slide-in drawer in the narrow one, where every tap closes it first.

#include "mailproto/folder.h"
#include "ui/controls/icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class MailProvider;
class QLabel;
class QStandardItemModel;
class QVBoxLayout;

namespace ui {
class ListRow;
class SwipeListView;
}

class FolderDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEmbeddedWidth = 260;

    FolderDrawer(MailProvider &provider, bool embedded, QWidget *parent = nullptr);

    bool isEmbedded() const { return _embedded; }

    // The folder's icon and its colour, by the folder's role (the order of folderDisplayName).
    static ui::Glyph _iconFor(const mailproto::Folder &folder);
    static QColor _colorFor(const mailproto::Folder &folder);
    // The orange of a failed account's subtitle and retry icon.
    static QColor failedColor();

    // What a test or a screen reader acts on.
    ui::ListRow *unifiedRow() const { return _unifiedRow; }
    QList<ui::ListRow *> accountRows() const { return _accountRows; }
    ui::ListRow *addAccountRow() const { return _addAccountRow; }
    ui::SwipeListView *folderList() const { return _folderList; }
    QStandardItemModel *folderModel() const { return _folderModel; }

Q_SIGNALS:
    // The screens the panel opens; the inbox pushes them.
    void signatureRequested(const QString &email);
    void addAccountRequested();

private:
    void redraw();
    void rebuildAccounts();
    void redrawFolders();
    void syncFolderSelection();
    void openFolder(int row);
    // In the slide-in form, the drawer goes before anything else happens.
    void closeFirst();
    QLabel *heading(const QString &text);

    MailProvider &_provider;
    const bool _embedded;
    QVBoxLayout *_accounts;
    QString _accountsState;
    ui::ListRow *_unifiedRow = nullptr;
    QList<ui::ListRow *> _accountRows;
    ui::ListRow *_addAccountRow = nullptr;
    ui::SwipeListView *_folderList;
    QStandardItemModel *_folderModel;
    QList<mailproto::Folder> _folders;
};
