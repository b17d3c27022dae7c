/*
 * Side panel listing the accounts and the folders of the shown mailbox. It is either embedded at a
 * fixed width or placed inside a ui::Drawer that is dismissed before each action. Each
 * MailProvider::changed runs redraw. The account rows are rebuilt only when the accounts, unified
 * mode, current account or failed set change. The folder model is rebuilt only when the sorted
 * folder list changes, while unread counts and accessible text are updated in place. Folder clicks
 * and Enter go through openFolder to MailProvider::loadFolder. Account rows switch account or show
 * the unified inbox, and signals ask the owner for a signature editor or a new account.
 */
#include "screens/mail/folder_drawer.h"

#include "services/folder_names.h"
#include "services/mail_provider.h"
#include "theme/app_theme.h"
#include "ui/controls/avatar.h"
#include "ui/controls/buttons.h"
#include "ui/controls/icon_label.h"
#include "ui/lists/list_roles.h"
#include "ui/lists/list_row.h"
#include "ui/lists/row_delegate.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/drawer.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Pixel sizes of the account avatars and of the trailing marks.
constexpr int kAvatar = 32;
constexpr int kMark = 22;

// Enter on the folder list opens the current folder (a click does it through clicked()).
class EnterFilter : public QObject {
public:
    EnterFilter(QObject *parent, std::function<void()> onEnter) : QObject(parent), _onEnter(std::move(onEnter)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only Return and Enter key presses are consumed, so the view never also handles them. All
        // other events go on to the base filter.
        if (event->type() == QEvent::KeyPress) {
            const auto key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                _onEnter();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _onEnter;
};

// A row's trailing mark, named for what it says (the current account, or one to retry).
ui::IconLabel *mark(const char *name, ui::Glyph glyph, std::function<QColor()> color)
{
    auto *label = new ui::IconLabel(ui::glyphIcon(glyph, std::move(color)), kMark);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

}  // namespace

FolderDrawer::FolderDrawer(MailProvider &provider, bool embedded, QWidget *parent)
    : QWidget(parent), _provider(provider), _embedded(embedded)
{
    setObjectName(QStringLiteral("FolderDrawer"));
    setAttribute(Qt::WA_StyledBackground);
    // The property lets stylesheet rules tell the embedded panel from the drawer one.
    setProperty("embedded", embedded);
    if (embedded)
        setFixedWidth(kEmbeddedWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 16, 8, 8);
    column->setSpacing(2);
    column->addWidget(heading(QStringLiteral("Cuentas")));
    // The layout has no parent yet. Adding it to the column below gives it an owner.
    _accounts = new QVBoxLayout;
    _accounts->setContentsMargins(0, 0, 0, 0);
    _accounts->setSpacing(2);
    column->addLayout(_accounts);

    auto *divider = new QFrame(this);
    divider->setProperty("divider", true);
    column->addSpacing(8);
    column->addWidget(divider);
    column->addSpacing(8);
    column->addWidget(heading(QStringLiteral("Carpetas")));

    _folderModel = new QStandardItemModel(this);
    _folderList = new ui::SwipeListView(this);
    _folderList->setObjectName(QStringLiteral("folderList"));
    _folderList->setAccessibleName(QStringLiteral("Carpetas"));
    _folderList->setSwipeEnabled(false);
    auto *rows = new ui::RowDelegate(_folderList);
    rows->setCompact(true);
    _folderList->setRowDelegate(rows);
    _folderList->setUniformItemSizes(true);
    _folderList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _folderList->setSelectionMode(QAbstractItemView::SingleSelection);
    _folderList->setModel(_folderModel);
    connect(_folderList, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        openFolder(index.row());
    });
    _folderList->installEventFilter(new EnterFilter(_folderList, [this] {
        openFolder(_folderList->currentIndex().row());
    }));
    column->addWidget(_folderList, 1);

    connect(&_provider, &MailProvider::changed, this, &FolderDrawer::redraw);
    redraw();
}

QLabel *FolderDrawer::heading(const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("folderDrawerHeading"));
    label->setProperty("tone", QStringLiteral("muted"));
    label->setContentsMargins(12, 4, 12, 4);
    QFont f = label->font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    return label;
}

// Any role outside the listed ones, including Other, falls through to the plain folder glyph.
ui::Glyph FolderDrawer::_iconFor(const mailproto::Folder &folder)
{
    switch (folderRole(folder)) {
    case FolderRole::Inbox:
        return ui::Glyph::Inbox;
    case FolderRole::Sent:
        return ui::Glyph::Send;
    case FolderRole::Drafts:
        return ui::Glyph::Drafts;
    case FolderRole::Trash:
        return ui::Glyph::Delete;
    case FolderRole::Junk:
        return ui::Glyph::Report;
    case FolderRole::Archive:
        return ui::Glyph::Archive;
    case FolderRole::Other:
        break;
    }
    return ui::Glyph::Folder;
}

// These are fixed colours per role that do not change with the theme. Other gets the neutral
// fallback.
QColor FolderDrawer::_colorFor(const mailproto::Folder &folder)
{
    switch (folderRole(folder)) {
    case FolderRole::Inbox:
        return QColor(0xFF2F6FED);
    case FolderRole::Sent:
        return QColor(0xFF34C759);
    case FolderRole::Drafts:
        return QColor(0xFFF5A623);
    case FolderRole::Trash:
        return QColor(0xFFFF6B4A);
    case FolderRole::Junk:
        return QColor(0xFFEA5FB5);
    case FolderRole::Archive:
        return QColor(0xFF9B6BFF);
    case FolderRole::Other:
        break;
    }
    return QColor(0xFF9E9E9E);
}

QColor FolderDrawer::failedColor()
{
    return QColor(0xFFE67E22);
}

// In the embedded panel this does nothing. Otherwise it dismisses the nearest ui::Drawer among the
// ancestors, and does nothing when none is found.
void FolderDrawer::closeFirst()
{
    if (_embedded)
        return;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *drawer = qobject_cast<ui::Drawer *>(w)) {
            drawer->dismiss();
            return;
        }
    }
}

void FolderDrawer::redraw()
{
    rebuildAccounts();
    redrawFolders();
}

void FolderDrawer::rebuildAccounts()
{
    // Rows are made again only when what they show changed: a redraw for a new unread count
    // keeps the keyboard where it is.
    const QStringList emails = _provider.accountEmails();
    const bool unified = _provider.isUnified();
    const QString current = _provider.currentEmail().value_or(QString());
    QStringList failed;
    for (const QString &email : emails) {
        if (_provider.failedAccounts().contains(email))
            failed << email;
    }
    // Example: accounts a@x and b@y, not unified, current a@x, none failed give
    // "a@x\nb@y\t0\ta@x\t".
    const QString state = emails.join(QLatin1Char('\n')) + QLatin1Char('\t') + QString::number(unified)
        + QLatin1Char('\t') + current + QLatin1Char('\t') + failed.join(QLatin1Char('\n'));
    // The first call always builds, because _addAccountRow is still null.
    if (state == _accountsState && _addAccountRow)
        return;
    _accountsState = state;

    // Rows are deleted later, so none is destroyed while one of its own click handlers may still
    // be running.
    while (QLayoutItem *item = _accounts->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // The old rows are on their way out, so the pointers to them are dropped before the new rows
    // are made.
    _unifiedRow = nullptr;
    _accountRows.clear();
    const auto primary = theme::liveColor(&theme::ColorScheme::primary);

    // The unified row appears only with two or more accounts. For example, one account gives no
    // such row.
    if (emails.size() > 1) {
        auto *row = new ui::ListRow(this);
        row->setObjectName(QStringLiteral("unifiedRow"));
        row->setCompact(true);
        auto *avatar = new ui::Avatar(kAvatar);
        avatar->setGlyph(ui::Glyph::AllInboxes);
        avatar->setTone(unified ? ui::Avatar::Tone::Primary : ui::Avatar::Tone::Neutral);
        row->setLeading(avatar);
        row->setTitle(QStringLiteral("Todas las cuentas"));
        if (unified)
            row->addTrailing(mark("activeMark", ui::Glyph::CheckCircle, primary));
        connect(row, &ui::ListRow::clicked, this, [this] {
            closeFirst();
            _provider.loadUnifiedInbox();
        });
        _accounts->addWidget(row);
        _unifiedRow = row;
    }

    for (const QString &email : emails) {
        // In unified mode no account row is active. The unified row carries the mark instead.
        const bool active = !unified && email == current;
        const bool isFailed = failed.contains(email);
        auto *row = new ui::ListRow(this);
        row->setObjectName(QStringLiteral("accountRow"));
        row->setCompact(true);
        auto *avatar = new ui::Avatar(kAvatar);
        avatar->setText(email);
        avatar->setTone(active ? ui::Avatar::Tone::Primary : ui::Avatar::Tone::Neutral);
        row->setLeading(avatar);
        row->setTitle(email);
        if (isFailed) {
            row->setSubtitle(QStringLiteral("No pudo conectar — toca para reintentar"));
            // A fixed orange in both themes: the widget's own rule outranks the theme's.
            row->subtitleLabel()->setStyleSheet(QStringLiteral("color: %1;").arg(failedColor().name()));
        }
        auto *signature = ui::makeButton(QStringLiteral("Firma"), ui::ButtonStyle::Text);
        signature->setObjectName(QStringLiteral("signatureButton"));
        signature->setAccessibleName(QStringLiteral("Firma de ") + email);
        // Each row's lambda holds its own copy of the address.
        connect(signature, &QPushButton::clicked, this, [this, email] {
            closeFirst();
            Q_EMIT signatureRequested(email);
        });
        row->addTrailing(signature);
        // A failed account shows the retry mark even when it is the current one.
        if (isFailed)
            row->addTrailing(mark("retryMark", ui::Glyph::Refresh, [] { return failedColor(); }));
        else if (active)
            row->addTrailing(mark("activeMark", ui::Glyph::CheckCircle, primary));
        // Clicking a failed row also calls switchAccount, which is the retry its subtitle offers.
        connect(row, &ui::ListRow::clicked, this, [this, email] {
            closeFirst();
            _provider.switchAccount(email);
        });
        _accounts->addWidget(row);
        _accountRows << row;
    }

    auto *add = new ui::ListRow(this);
    add->setObjectName(QStringLiteral("addAccountRow"));
    add->setCompact(true);
    add->setLeading(new ui::IconLabel(ui::glyphIcon(ui::Glyph::AddCircle, primary), 24));
    add->setTitle(QStringLiteral("Agregar cuenta"));
    connect(add, &ui::ListRow::clicked, this, [this] {
        closeFirst();
        Q_EMIT addAccountRequested();
    });
    _accounts->addWidget(add);
    // The add row is always last.
    _addAccountRow = add;
}

void FolderDrawer::redrawFolders()
{
    // The special folders first, in the order of their roles (the inbox on top), the
    // others after them as the server lists them.
    QList<mailproto::Folder> folders = _provider.mailboxes();
    // The stable sort keeps the server's order among folders of equal role.
    std::stable_sort(folders.begin(), folders.end(), [](const mailproto::Folder &a, const mailproto::Folder &b) {
        return folderRole(a) < folderRole(b);
    });
    // The lists count as equal only when every position matches by path, name and role. Equal
    // lists keep the model's items and the view's selection.
    bool same = folders.size() == _folders.size();
    for (qsizetype i = 0; same && i < folders.size(); ++i)
        same = folders[i].path == _folders[i].path && folders[i].name == _folders[i].name
            && folderRole(folders[i]) == folderRole(_folders[i]);
    // _folders is replaced even when the list is unchanged, so later reads see the newest folder
    // values.
    _folders = folders;
    if (!same) {
        _folderModel->clear();
        for (const auto &folder : folders) {
            auto *item = new QStandardItem(folderDisplayName(folder));
            const QColor color = _colorFor(folder);
            item->setData(ui::glyphIcon(_iconFor(folder), color), Qt::DecorationRole);
            item->setEditable(false);
            _folderModel->appendRow(item);
        }
    }
    for (int i = 0; i < folders.size(); ++i) {
        QStandardItem *item = _folderModel->item(i);
        const int unread = _provider.unreadCountFor(folders[i].path);
        // Rebuilt items have no accessible text yet, so they are always filled. Existing items
        // change only when their count differs. Example: 3 unread gives "name, 3 sin leer", and 0
        // gives the name alone.
        if (item->data(ui::CountRole).toInt() != unread || !item->data(Qt::AccessibleTextRole).isValid()) {
            item->setData(unread, ui::CountRole);
            const QString name = folderDisplayName(folders[i]);
            item->setData(unread > 0 ? name + QStringLiteral(", %1 sin leer").arg(unread) : name,
                          Qt::AccessibleTextRole);
        }
    }
    syncFolderSelection();
}

void FolderDrawer::syncFolderSelection()
{
    // The current folder is highlighted, also while the unified inbox is shown.
    const auto current = _provider.currentMailbox();
    int row = -1;
    // Without a current mailbox, or with no path that matches, row stays -1 and the selection is
    // cleared.
    for (int i = 0; current && i < _folders.size(); ++i) {
        if (_folders[i].path == current->path)
            row = i;
    }
    QItemSelectionModel *selection = _folderList->selectionModel();
    if (row < 0) {
        selection->clearSelection();
        return;
    }
    const QModelIndex index = _folderModel->index(row, 0);
    // The index is set only when it is not already selected. ClearAndSelect moves the current
    // index along with the selection.
    if (!selection->isSelected(index))
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void FolderDrawer::openFolder(int row)
{
    // Enter with no current item gives row -1, which ends here.
    if (row < 0 || row >= _folders.size())
        return;
    // The folder is copied because closeFirst or loadFolder may lead to a redraw that replaces
    // _folders.
    const mailproto::Folder folder = _folders[row];
    closeFirst();
    _provider.loadFolder(folder);
    // Without a session nothing changes: the highlight goes back to the current folder.
    syncFolderSelection();
}
