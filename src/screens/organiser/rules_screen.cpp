/*
 * Lists the automatic mail rules the provider keeps for one account, creates a rule through a
 * dialog, and deletes one from its row button or the Delete key. The screen holds no rules of its
 * own: redraw reads them, with the account's mailboxes for labels, each time the provider emits
 * changed, and creating or deleting only calls the provider. _createRule builds the form, waits
 * for the answer, checks the values again and hands a MailRule over; a failed write shows a snack
 * bar.
 */
#include "screens/organiser/rules_screen.h"

#include "services/folder_names.h"
#include "services/mail_provider.h"
#include "services/sentences.h"
#include "theme/app_theme.h"
#include "ui/controls/icons.h"
#include "ui/controls/text_field.h"
#include "ui/lists/list_body.h"
#include "ui/lists/list_roles.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/dialog.h"
#include "ui/navigation/snack_bar.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

const QString RulesScreen::kExampleSender = QStringLiteral("tiendaonline.com");
// The empty text quotes kExampleSender, which is also the hint of the dialog's value field.
const QString RulesScreen::kEmptyText = QStringLiteral("Todavía no tienes reglas. Por ejemplo: \"si el remitente contiene ") +
                                        kExampleSender + QStringLiteral(", moverlo a Archivo\".");

namespace {

const QString kDeleteRule = QStringLiteral("Borrar regla");

QString ruleTitle(const MailRule &rule)
{
    // Only "subject" reads as the subject; any other field, "from" included, reads as the sender.
    // For field "subject" and value "oferta" the title is: Asunto contiene "oferta".
    const QString field = rule.field == QLatin1String("subject") ? QStringLiteral("Asunto") : QStringLiteral("Remitente");
    return field + QStringLiteral(" contiene \"") + rule.value + QLatin1Char('"');
}

enum class RuleAnswer { Create };

}  // namespace

// The provider's rules of the account, as list rows.
class RulesModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The mailboxes are kept only to name the target of move rules in subtitles.
    void setRules(QList<MailRule> rules, QList<mailproto::Folder> mailboxes)
    {
        beginResetModel();
        _rules = std::move(rules);
        _mailboxes = std::move(mailboxes);
        endResetModel();
    }
    const QList<MailRule> &rules() const { return _rules; }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_rules.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= _rules.size())
            return {};
        const MailRule &rule = _rules[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            return ruleTitle(rule);
        case ui::SubtitleRole:
            return subtitle(rule);
        case Qt::AccessibleTextRole:
            return ruleTitle(rule) + QStringLiteral(", ") + subtitle(rule);
        case Qt::DecorationRole:
            return ui::glyphIcon(rule.action == RuleAction::del ? ui::Glyph::DeleteOutline : ui::Glyph::MoveToInbox,
                                 theme::liveColor(&theme::ColorScheme::onSurfaceVariant));
        // Each row carries a close button, whose click reaches deleteRule through the list's
        // rowButtonClicked.
        case ui::RowButtonTextRole:
            return kDeleteRule;
        case ui::RowButtonIconRole:
            return ui::glyphIcon(ui::Glyph::Close, theme::liveColor(&theme::ColorScheme::onSurfaceVariant));
        case ui::SwipeEnabledRole:
            return false;
        default:
            return {};
        }
    }

private:
    QString subtitle(const MailRule &rule) const
    {
        if (rule.action == RuleAction::del)
            return QStringLiteral("Borrar");
        // Any action other than delete is labelled a move, its target named from the current
        // mailboxes.
        return QStringLiteral("Mover a ") + RulesScreen::_mailboxLabel(_mailboxes, rule.targetMailboxPath);
    }

    QList<MailRule> _rules;
    QList<mailproto::Folder> _mailboxes;
};

RulesScreen::RulesScreen(MailProvider &provider, QString accountEmail, QWidget *parent)
    : ui::Page(parent), _provider(provider), _accountEmail(std::move(accountEmail))
{
    setObjectName(QStringLiteral("RulesScreen"));
    setTitle(QStringLiteral("Reglas automáticas"));

    _model = new RulesModel;
    _list = ui::makeShortList(QStringLiteral("Reglas automáticas"), _model);
    _list->setObjectName(QStringLiteral("rulesList"));
    _body = new ui::ListBody(_list, this);
    setContent(_body);

    connect(_list, &ui::SwipeListView::rowButtonClicked, this, [this](const QModelIndex &index) {
        // The rule is copied from the model at the time of the click and handed to deleteRule.
        deleteRule(_model->rules().value(index.row()));
    });
    // Delete on a selected rule does what its close button does.
    auto *del = new QShortcut(QKeySequence::Delete, _list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, [this] {
        const QModelIndex current = _list->currentIndex();
        if (current.isValid())
            deleteRule(_model->rules().value(current.row()));
    });

    QToolButton *fab = setFloatingAction(ui::glyphIcon(ui::Glyph::Add, theme::liveColor(&theme::Components::onFab)),
                                         QStringLiteral("Nueva regla"), QStringLiteral("Nueva regla"), QKeySequence::New);
    // The mailboxes are read when the button is pressed; the dialog works on that copy.
    connect(fab, &QToolButton::clicked, this, [this] { _createRule(_provider.mailboxesFor(_accountEmail)); });

    // The list is read again on each change the provider signals; adding or deleting here does not
    // redraw it.
    connect(&_provider, &MailProvider::changed, this, &RulesScreen::redraw);
    redraw();
}

QString RulesScreen::_mailboxLabel(const QList<mailproto::Folder> &mailboxes, const std::optional<QString> &path)
{
    if (!path)
        return QStringLiteral("?");
    for (const auto &mailbox : mailboxes) {
        if (mailbox.path == *path)
            return folderDisplayName(mailbox);
    }
    // Not connected, or the mailbox is gone: the stored path still says where it went.
    return *path;
}

void RulesScreen::redraw()
{
    const QList<MailRule> rules = _provider.rulesFor(_accountEmail);
    // Taken before the reset, which clears the view's current index.
    const int row = _list->currentIndex().row();
    _model->setRules(rules, _provider.mailboxesFor(_accountEmail));
    if (rules.isEmpty()) {
        _body->showMessage(kEmptyText);
        return;
    }
    // A keyboard user stays where the deleted rule was.
    if (row >= 0)
        _list->setCurrentIndex(_model->index(qMin(row, int(rules.size()) - 1), 0));
    _body->showContent();
}

QCoro::Task<> RulesScreen::_createRule(QList<mailproto::Folder> mailboxes)
{
    QPointer<RulesScreen> self(this);
    // Only one dialog at a time; a second press while it is up returns at once.
    if (_dialogOpen)
        co_return;
    _dialogOpen = true;

    // A move into a folder that cannot hold mail would fail on every message.
    mailboxes.removeIf([](const mailproto::Folder &f) { return !f.isSelectable(); });

    ui::Owned<ui::Dialog> dialog(new ui::Dialog(this, QStringLiteral("Nueva regla")));
    auto *ifLabel = new QLabel(QStringLiteral("Si..."));
    auto *field = new QComboBox;
    field->setObjectName(QStringLiteral("ruleField"));
    field->addItem(QStringLiteral("El remitente"), QStringLiteral("from"));
    field->addItem(QStringLiteral("El asunto"), QStringLiteral("subject"));
    ifLabel->setBuddy(field);
    auto *value = new ui::TextField(QStringLiteral("contiene…"));
    value->setObjectName(QStringLiteral("ruleValue"));
    value->setHint(QStringLiteral("ej. ") + kExampleSender);
    auto *thenLabel = new QLabel(QStringLiteral("Entonces..."));
    auto *action = new QComboBox;
    action->setObjectName(QStringLiteral("ruleAction"));
    action->addItem(QStringLiteral("Mover a…"), QVariant::fromValue(int(RuleAction::move)));
    action->addItem(QStringLiteral("Borrar"), QVariant::fromValue(int(RuleAction::del)));
    thenLabel->setBuddy(action);
    auto *target = new QComboBox;
    target->setObjectName(QStringLiteral("ruleTarget"));
    target->setAccessibleName(QStringLiteral("Carpeta"));
    for (const auto &mailbox : mailboxes)
        target->addItem(folderDisplayName(mailbox), mailbox.path);
    for (QWidget *w : {static_cast<QWidget *>(ifLabel), static_cast<QWidget *>(field), static_cast<QWidget *>(value),
                       static_cast<QWidget *>(thenLabel), static_cast<QWidget *>(action), static_cast<QWidget *>(target)})
        dialog->addWidget(w);
    dialog->setInitialFocus(value->editor());
    dialog->addCancelButton();
    QPushButton *create = dialog->addButton(QStringLiteral("Crear"), RuleAnswer::Create, ui::ButtonStyle::Filled);
    // Off until the value has text other than spaces, so "  " keeps it disabled.
    create->setEnabled(false);
    connect(value, &ui::TextField::textChanged, create,
            [create](const QString &text) { create->setEnabled(!text.trimmed().isEmpty()); });
    // The mailbox drop-down is there only for a move; hidden, it keeps its choice.
    connect(action, &QComboBox::currentIndexChanged, target, [action, target] {
        // The action list starts on a move, so the drop-down is shown at first without this
        // signal.
        target->setVisible(RuleAction(action->currentData().toInt()) == RuleAction::move);
    });

    // The answer can come after the screen is destroyed, so self is checked before any member.
    const std::optional<RuleAnswer> answer = co_await dialog->ask<RuleAnswer>(this);
    if (!self)
        co_return;
    // Cleared on every remaining path, so the next press can open a new dialog even after a
    // cancel.
    _dialogOpen = false;
    // A cancel, a closed dialog or a closed page leaves without adding a rule.
    if (!answer || !dialog || isClosed())
        co_return;

    MailRule rule;
    rule.accountEmail = _accountEmail;
    rule.field = field->currentData().toString();
    rule.value = value->text().trimmed();
    rule.action = RuleAction(action->currentData().toInt());
    rule.enabled = true;
    // Checked again from the field itself, whatever the button's state was.
    if (rule.value.isEmpty())
        co_return;
    if (rule.action == RuleAction::move) {
        // With no selectable mailbox the drop-down has no current entry and its index is -1.
        if (target->currentIndex() < 0)
            co_return;  // an account without mailboxes cannot get a move rule
        rule.targetMailboxPath = target->currentData().toString();
    }
    try {
        // The list is not updated here; it changes only through the provider's changed signal.
        co_await _provider.addRule(rule);
    } catch (...) {
        if (self)
            ui::showSnackBar(this, sentences::kStoreSaveFailed);
    }
}

QCoro::Task<> RulesScreen::deleteRule(MailRule rule)
{
    QPointer<RulesScreen> self(this);
    // Without an id there is nothing to name to the provider, so the call ends here.
    if (!rule.id)
        co_return;
    try {
        co_await _provider.deleteRule(_accountEmail, *rule.id);
    } catch (...) {
        // self guards the snack bar: the failure can arrive after the screen is gone.
        if (self)
            ui::showSnackBar(this, sentences::kStoreDeleteFailed);
    }
}
