// The rules, notes and reminders screens as a user meets them (offscreen), on a real cache
// file; the rules screen over a provider with a stand-in mail connection.

#include "ui_fixture.h"

#include "async_test.h"
#include "fake_credential_store.h"
#include "fake_mail_service.h"
#include "platform/date_format.h"
#include "screens/mail/inbox_screen.h"
#include "screens/organiser/calendar_screen.h"
#include "screens/organiser/notes_screen.h"
#include "screens/organiser/rules_screen.h"
#include "screens/shell/app_rail.h"
#include "services/mail_provider.h"
#include "services/message_cache.h"
#include "services/sentences.h"
#include "ui/animations.h"
#include "ui/controls/buttons.h"
#include "ui/controls/date_picker.h"
#include "ui/controls/growing_text_edit.h"
#include "ui/controls/text_field.h"
#include "ui/controls/time_picker.h"
#include "ui/lists/list_body.h"
#include "ui/lists/list_roles.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/dialog.h"
#include "ui/navigation/dialogs.h"
#include "ui/navigation/snack_bar.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace testsupport;
using namespace uitest;

namespace {

const QString kA = QStringLiteral("ana@rurido.test");

// Returns the first open dialog under the window whose title matches. An empty title matches any
// open dialog. Returns nullptr when none is open, which is why callers check the result with
// QVERIFY. A dialog that has closed but is not yet deleted is skipped by the isOpen check.
ui::Dialog *openDialog(QWidget *window, const QString &title = {})
{
    for (ui::Dialog *d : window->findChildren<ui::Dialog *>()) {
        if (d->isOpen() && (title.isEmpty() || d->title() == title))
            return d;
    }
    return nullptr;
}

// Reads one role from every row of column 0, in model order, so a whole list can be checked in one
// QCOMPARE. An empty model gives an empty list.
QStringList column(QAbstractItemModel *model, int role)
{
    QStringList out;
    for (int i = 0; i < model->rowCount(); ++i)
        out << model->index(i, 0).data(role).toString();
    return out;
}

// Types into a field one key event per character (keyClicks asserts on non-ASCII text).
void typeInto(QWidget *editor, const QString &text)
{
    // The editor takes focus first so the events are handled as typing. Each character goes out as
    // its own click with Key_unknown and the character as text, so accented letters and newlines
    // arrive as typed.
    editor->setFocus();
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::KeyAction::Click, editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Looks up a TextField by its objectName anywhere under the dialog. The screens name their fields,
// for example "ruleValue" and "noteTitle". The result is nullptr when no child has that name.
ui::TextField *field(QWidget *dialog, const char *name)
{
    return dialog->findChild<ui::TextField *>(QString::fromLatin1(name));
}

void press(ui::Dialog *dialog, const QString &button)
{
    // The button is looked up by its visible text. That text doubles as the failure message, so a
    // missing button is named in the report.
    QPushButton *b = dialog->button(button);
    QVERIFY2(b, qPrintable(button));
    QTest::mouseClick(b, Qt::LeftButton);
}

// Opens a row as a user does: a click, or Enter on the current row.
void openRow(QListView *list, int row, bool byKey = false)
{
    // The lists here are single-column, so column 0 addresses the whole row.
    const QModelIndex index = list->model()->index(row, 0);
    if (byKey) {
        // Return acts on the current item of the focused view, so both focus and the current index
        // must be set before the key is sent.
        list->setFocus();
        list->setCurrentIndex(index);
        QTest::keyClick(list, Qt::Key_Return);
    } else {
        // Item views take mouse input on their viewport. The click lands at the centre of the
        // row's visualRect, which is in viewport coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }
}

// Waits until the screen is done with a dialog (it is deleted when the screen has read
// its answer).
bool gone(ui::Dialog *dialog)
{
    // A QPointer clears itself when the object is destroyed, so this waits for deletion rather
    // than mere closing. qWaitFor spins the event loop, which lets deferred deletes run. It gives
    // up after 5000 ms and then returns false.
    QPointer<ui::Dialog> watched(dialog);
    return QTest::qWaitFor([&] { return watched.isNull(); }, 5000);
}

qint64 millis(const QDateTime &at)
{
    // Times go into Note and CalendarEvent as milliseconds since the epoch, for example the
    // dateMillis compared in the reminder tests.
    return at.toMSecsSinceEpoch();
}

}  // namespace

// Each test slot gets its own cache directory, mail server settings, provider and window. init
// creates them and cleanup tears them down, so no test sees another's data.
class TestOrganiser : public QObject {
    Q_OBJECT
private:
    // Parent folder for all runs. It is removed with the test object.
    QTemporaryDir _tmp;
    // Bumped by init before anything else. dir() derives the run's folder from it, so the third
    // test uses ".../run3" and starts with no cache file.
    int _run = 0;
    std::unique_ptr<MessageCache> _cache;
    // Settings that the provider's factory hands to each FakeMailService it makes. Tests edit it
    // before signIn, as the mailbox choice test does when it appends a folder.
    FakeMailServer _server;
    FakeCredentialStore _credentials;
    std::unique_ptr<MailProvider> _provider;
    std::unique_ptr<Window> _window;

    // Folder of the current run, for example the temporary path plus "/run2".
    QString dir() const { return _tmp.path() + QStringLiteral("/run%1").arg(_run); }
    // The cache file inside the run folder. refuse and the raw SQLite calls in the tests open this
    // same file.
    QString file() const { return dir() + QLatin1Char('/') + MessageCache::kFileName; }

    // Makes the store refuse one kind of statement on a table, as a full disk or a locked
    // file would: the screens meet a real failure of the real store.
    void refuse(const char *operation, const char *table)
    {
        // Opens a second connection to the cache's file. The trigger is stored in the file itself,
        // so the cache's own connection meets it too. The table must already exist, so this is
        // called only after the cache has written to it.
        SQLite::Database db(file().toStdString(), SQLite::OPEN_READWRITE);
        // The trigger is named refuse_<operation>_<table>. For example, refuse("UPDATE", "notes")
        // creates refuse_UPDATE_notes, the exact name the notes test later drops. RAISE(ABORT)
        // fails every matching statement before it changes a row.
        db.exec(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .arg(QString::fromLatin1(operation), QString::fromLatin1(table))
                    .toStdString());
    }

    template <typename Screen>
    Screen *show(Screen *screen)
    {
        // Pushes onto the window's page stack and hands back the same pointer, typed as the
        // concrete screen, for the test to drive.
        _window->stack->push(screen);
        return screen;
    }

    void signIn()
    {
        // The password must match the one init puts in _server.passwords. If it does not, login
        // fails here.
        QVERIFY(await(_provider->login(kA, "pa")));
        // Checks that the provider now lists the server's folders. Rule targets and the rules
        // screen depend on that list.
        QVERIFY(!_provider->mailboxesFor(kA).isEmpty());
    }

    MailRule rule(const QString &field, const QString &value, RuleAction action, std::optional<QString> target)
    {
        // Builds an enabled rule for the test account without an id, so the store assigns one when
        // the rule is added.
        return MailRule{std::nullopt, kA, field, value, action, std::move(target), true};
    }

private Q_SLOTS:
    // Animations are turned off once for the whole run. This makes what a click opens or removes
    // already final when the next check runs.
    void initTestCase() { ui::setAnimationsEnabled(false); }
    void init()
    {
        ++_run;
        const QString d = dir();
        // The cache learns its folder through a callback. d is captured by value, so the callback
        // keeps this run's path.
        _cache = std::make_unique<MessageCache>([d] { return d; });
        // The previous test's folders and passwords are wiped before the defaults are set again.
        _server = FakeMailServer{};
        _server.folders = standardFolders();
        _server.passwords = {{kA, "pa"}};
        // Each call of the factory builds a new FakeMailService over _server. `this` is captured,
        // so a service reads the members as they are when the service is made, not as they were in
        // init.
        _provider = std::make_unique<MailProvider>(
            [this]() -> std::shared_ptr<MailService> { return std::make_shared<FakeMailService>(_server); }, *_cache,
            _credentials);
        _window = std::make_unique<Window>();
        // At 900 px wide, the inbox shows its rail and rules button. railAndInboxOpenTheScreens
        // narrows the window to 600 px to hide them.
        _window->window->resize(900, 700);
    }
    void cleanup()
    {
        // The window and its screens go first, while the provider and cache they hold references
        // to still exist. flushDeletes then runs any pending deleteLater before those two are
        // destroyed.
        _window.reset();
        flushDeletes();
        _provider.reset();
        _cache.reset();
    }

    // ---------------------------------------------------------------- rules

    void rulesEmptyStateNamesTheSameExampleAsTheHint()
    {
        // The rules screen is built for a signed-in account, so login happens first, even though
        // no rules exist.
        signIn();
        auto *screen = show(new RulesScreen(*_provider, kA));
        QCOMPARE(screen->title(), QString("Reglas automáticas"));
        // With no stored rules, the body shows its message rather than an empty list.
        QCOMPARE(screen->body()->state(), ui::ListBody::State::Message);
        QCOMPARE(screen->body()->messageLabel()->text(),
                 QString("Todavía no tienes reglas. Por ejemplo: \"si el remitente contiene tiendaonline.com, moverlo a "
                         "Archivo\"."));
        QToolButton *fab = screen->floatingAction();
        QVERIFY(fab->isVisible());
        QCOMPARE(fab->text(), QString("Nueva regla"));
        QCOMPARE(fab->accessibleName(), QString("Nueva regla"));

        // The floating button opens a dialog titled the same as the button. The value field's hint
        // repeats the example from the empty-state text.
        QTest::mouseClick(fab, Qt::LeftButton);
        ui::Dialog *dialog = openDialog(_window->window.get(), "Nueva regla");
        QVERIFY(dialog);
        QCOMPARE(field(dialog, "ruleValue")->label(), QString("contiene…"));
        QCOMPARE(field(dialog, "ruleValue")->hint(), QString("ej. tiendaonline.com"));
        // Closes the dialog without an answer, so nothing is created.
        dialog->dismiss();
    }

    // "Crear" follows the typed value alone; the mailbox drop-down shows only for a move and
    // keeps its choice while hidden; what is created is the trimmed value and the choices.
    void rulesDialogEnablesCreateAndKeepsTheMailboxChoice()
    {
        // A folder that holds no mail cannot be a move's target.
        _server.folders.append(mailproto::Folder::fromList("Clientes", "/", {"\\Noselect"}));
        signIn();
        // The folder added above ends the provider's list and cannot be selected. It must not
        // appear among the move targets checked below.
        QVERIFY(!_provider->mailboxesFor(kA).last().isSelectable());
        auto *screen = show(new RulesScreen(*_provider, kA));
        QTest::mouseClick(screen->floatingAction(), Qt::LeftButton);
        ui::Dialog *dialog = openDialog(_window->window.get(), "Nueva regla");
        QVERIFY(dialog);
        auto *fieldBox = dialog->findChild<QComboBox *>("ruleField");
        auto *action = dialog->findChild<QComboBox *>("ruleAction");
        auto *target = dialog->findChild<QComboBox *>("ruleTarget");
        QPushButton *create = dialog->button("Crear");
        // The defaults a new rule starts with are sender, move, and the first mailbox.
        QCOMPARE(fieldBox->currentText(), QString("El remitente"));
        QCOMPARE(action->currentText(), QString("Mover a…"));
        QVERIFY(target->isVisible());
        QCOMPARE(target->currentText(), QString("Entrada"));  // the first mailbox, by its Spanish name
        QStringList targets;
        for (int i = 0; i < target->count(); ++i)
            targets << target->itemText(i);
        // Only the five standard folders are offered, in the provider's order, under their Spanish
        // display names. The unselectable folder is left out.
        QCOMPARE(targets, QStringList({"Entrada", "Enviados", "Papelera", "Spam", "Archivo"}));

        // With the value empty, "Crear" starts disabled. Blanks alone keep it disabled, so the
        // value is judged trimmed: "   " counts as empty, while "   x" does not.
        QVERIFY(!create->isEnabled());
        QLineEdit *value = field(dialog, "ruleValue")->lineEdit();
        QTest::keyClicks(value, "   ");
        QVERIFY(!create->isEnabled());
        QTest::keyClicks(value, "x");
        QVERIFY(create->isEnabled());
        // Clearing the text disables the button again, so the state tracks each edit rather than
        // latching on.
        value->clear();
        QVERIFY(!create->isEnabled());
        // The surrounding spaces are typed on purpose. The stored value further down shows them
        // trimmed.
        QTest::keyClicks(value, "  ofertas@tiendaonline.com ");

        // Index 4 is "Archivo" in the list just checked. The choice is made before the action
        // switches away and back.
        target->setCurrentIndex(4);
        action->setCurrentIndex(1);  // Borrar
        // Choosing "Borrar" hides the target. Returning to "Mover a…" shows it again with the
        // earlier choice intact.
        QVERIFY(!target->isVisible());
        action->setCurrentIndex(0);  // Mover a… again
        QVERIFY(target->isVisible());
        QCOMPARE(target->currentText(), QString("Archivo"));
        // Index 1 of the field drop-down is stored as "subject" and listed as "Asunto".
        fieldBox->setCurrentIndex(1);

        press(dialog, "Crear");
        // addRule completes asynchronously, so the test retries until the provider reports the
        // rule.
        QTRY_COMPARE(_provider->rulesFor(kA).size(), 1);
        const MailRule created = _provider->rulesFor(kA).first();
        QCOMPARE(created.field, QString("subject"));
        QCOMPARE(created.value, QString("ofertas@tiendaonline.com"));
        QCOMPARE(created.action, RuleAction::move);
        // The stored target is the mailbox path "Archive". The list shows it through its display
        // name, "Archivo".
        QCOMPARE(created.targetMailboxPath, std::optional<QString>("Archive"));
        QVERIFY(created.enabled);
        // The list leaves the empty-state message once it has a row, and the row shows the field,
        // value, action and target.
        QTRY_COMPARE(screen->body()->state(), ui::ListBody::State::Content);
        QAbstractItemModel *rows = screen->list()->model();
        QCOMPARE(column(rows, Qt::DisplayRole), QStringList{"Asunto contiene \"ofertas@tiendaonline.com\""});
        QCOMPARE(column(rows, ui::SubtitleRole), QStringList{"Mover a Archivo"});
    }

    void rulesDialogCreatesNothing_data()
    {
        // Each row is one way out of the dialog that must store nothing.
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("action");  // index in the action drop-down
        QTest::addColumn<bool>("byEnter");
        // The first row cancels with a value typed. The second row types only blanks and presses
        // Enter in the field. The third row is not signed in, so there are no target mailboxes,
        // and it presses "Crear" on a move.
        QTest::newRow("cancelled") << true << "boletin" << 0 << false;
        QTest::newRow("blanks, Enter in the field") << true << "   " << 0 << true;
        QTest::newRow("no mailboxes, move") << false << "boletin" << 0 << false;
    }
    void rulesDialogCreatesNothing()
    {
        QFETCH(bool, connected);
        QFETCH(QString, typed);
        QFETCH(int, action);
        QFETCH(bool, byEnter);
        // Without signIn, the provider knows no mailboxes, so the target drop-down has nothing to
        // offer.
        if (connected)
            signIn();
        auto *screen = show(new RulesScreen(*_provider, kA));
        QTest::mouseClick(screen->floatingAction(), Qt::LeftButton);
        ui::Dialog *dialog = openDialog(_window->window.get(), "Nueva regla");
        QVERIFY(dialog);
        // Index 0 is "Mover a…" in every row.
        dialog->findChild<QComboBox *>("ruleAction")->setCurrentIndex(action);
        QLineEdit *value = field(dialog, "ruleValue")->lineEdit();
        QTest::keyClicks(value, typed);
        if (byEnter) {
            QTest::keyClick(value, Qt::Key_Return);
            QVERIFY(dialog->isOpen());  // the disabled default button is not pressed
            // Enter left the dialog open, so it is closed by hand to join the other cases at
            // gone().
            dialog->dismiss();
        } else if (!connected) {
            // With no mailboxes the target list is empty. Pressing "Crear" still closes the
            // dialog, as gone() below requires, yet stores no rule.
            QCOMPARE(dialog->findChild<QComboBox *>("ruleTarget")->count(), 0);
            press(dialog, "Crear");
        } else {
            press(dialog, "Cancelar");
        }
        // Every path must end with the dialog deleted, which happens once the screen has read its
        // answer.
        QVERIFY(gone(dialog));
        // This reads the cache directly rather than the provider, so the check is on what was
        // stored.
        QCOMPARE(await(_cache->loadRules(kA)).size(), 0);
        QCOMPARE(screen->body()->state(), ui::ListBody::State::Message);
    }

    void rulesListShowsTargetsAndDeletes()
    {
        signIn();
        // Four rules cover four cases. "Junk" is a known mailbox and is shown by its display name.
        // "Proyectos/Cerrados" is not among the server's folders. The third rule deletes and has
        // no target. The last is a move with no target.
        await(_provider->addRule(rule("from", "boletin", RuleAction::move, QString("Junk"))));
        await(_provider->addRule(rule("from", "viejo", RuleAction::move, QString("Proyectos/Cerrados"))));
        await(_provider->addRule(rule("subject", "oferta", RuleAction::del, std::nullopt)));
        await(_provider->addRule(rule("from", "sin destino", RuleAction::move, std::nullopt)));
        auto *screen = show(new RulesScreen(*_provider, kA));
        ui::SwipeListView *list = screen->list();
        QAbstractItemModel *rows = list->model();
        QCOMPARE(column(rows, Qt::DisplayRole),
                 QStringList({"Remitente contiene \"boletin\"", "Remitente contiene \"viejo\"", "Asunto contiene \"oferta\"",
                              "Remitente contiene \"sin destino\""}));
        // A gone mailbox shows its stored path; a rule without target a question mark.
        QCOMPARE(column(rows, ui::SubtitleRole),
                 QStringList({"Mover a Spam", "Mover a Proyectos/Cerrados", "Borrar", "Mover a ?"}));
        // value(0) gives an empty string if the model has no rows, so an empty list fails the
        // compare instead of indexing out of range.
        QCOMPARE(column(rows, ui::RowButtonTextRole).value(0), QString("Borrar regla"));
        // Swiping is disabled for rule rows. Removal goes through the row's button or the Delete
        // key, both exercised below.
        QVERIFY(!list->isSwipeEnabled(rows->index(0, 0)));

        // The row's button, by mouse; then the Delete key on the selected row.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowButtonRect(rows->index(1, 0)).center());
        // Row 1, "viejo", goes once the asynchronous delete finishes, leaving three rows.
        QTRY_COMPARE(rows->rowCount(), 3);
        QVERIFY(!column(rows, Qt::DisplayRole).contains("Remitente contiene \"viejo\""));
        list->setFocus();
        // Row 0 is now "boletin". Delete acts on the current row of the focused list.
        list->setCurrentIndex(rows->index(0, 0));
        QTest::keyClick(list, Qt::Key_Delete);
        QTRY_COMPARE(rows->rowCount(), 2);
        // The store agrees with the list: two of the four rules remain.
        QCOMPARE(await(_cache->loadRules(kA)).size(), 2);

        // A failed delete says so and leaves the list alone.
        refuse("DELETE", "rules");
        // pressRowButton triggers the same delete path as the click above, but this time it meets
        // the refused DELETE.
        list->pressRowButton(rows->index(0, 0));
        QTRY_COMPARE(ui::SnackBar::forWindow(screen)->text(), sentences::kStoreDeleteFailed);
        // On failure the row stays, because the list only drops a row after the store has removed
        // it.
        QCOMPARE(rows->rowCount(), 2);
    }

    // ---------------------------------------------------------------- notes

    void notesFirstVisitShowsTheSpinnerThenTheEmptyText()
    {
        // Right after the push, no load has finished, so both the screen flag and the body show
        // loading.
        auto *screen = show(new NotesScreen(*_cache));
        QCOMPARE(screen->title(), QString("Notas"));
        QVERIFY(screen->isLoading());
        QCOMPARE(screen->body()->state(), ui::ListBody::State::Loading);
        // The first load finds no notes and ends on the empty message.
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(screen->body()->state(), ui::ListBody::State::Message);
        QCOMPARE(screen->body()->messageLabel()->text(),
                 QString("No tienes notas todavía. Tocá el botón + para crear una."));
        // The empty state has no action button, unlike the read-failure state in
        // notesFailuresAreShownAndNothingChanges.
        QVERIFY(!screen->body()->actionButton()->isVisible());
    }

    void notesListAndSaveAgainMovesToTheTop()
    {
        // Both notes are stored at fixed times one day apart, so their order and day labels are
        // known.
        const QDateTime old(QDate(2025, 3, 9), QTime(10, 0));
        // This note has an empty title and a two-line body.
        await(_cache->saveNote(Note{std::nullopt, "", "Comprar pan\nY leche", millis(old)}));
        await(_cache->saveNote(Note{std::nullopt, "Ideas", "", millis(old.addDays(1))}));
        auto *screen = show(new NotesScreen(*_cache));
        QTRY_VERIFY(!screen->isLoading());
        QAbstractItemModel *rows = screen->list()->model();
        // Notes are listed newest first. The untitled one shows "(sin título)", and its full body
        // goes into the subtitle.
        QCOMPARE(column(rows, Qt::DisplayRole), QStringList({"Ideas", "(sin título)"}));
        QCOMPARE(column(rows, ui::SubtitleRole).value(1), QString("Comprar pan\nY leche"));
        QCOMPARE(column(rows, ui::TrailingTextRole), QStringList({"10 mar", "9 mar"}));

        // The older one, opened and saved unchanged, comes first with today's date.
        openRow(screen->list(), 1);
        ui::Dialog *dialog = openDialog(_window->window.get(), "Editar nota");
        QVERIFY(dialog);
        // Opening loads the stored fields. The title takes focus, and the body grows to at most 6
        // lines.
        QCOMPARE(field(dialog, "noteTitle")->text(), QString());
        QCOMPARE(field(dialog, "noteBody")->text(), QString("Comprar pan\nY leche"));
        QVERIFY(field(dialog, "noteTitle")->editor()->hasFocus());
        QCOMPARE(field(dialog, "noteBody")->textEdit()->maxLines(), 6);
        // Saving without changes still stamps the note with the current time. That moves it to the
        // top with today's day label.
        press(dialog, "Guardar");
        QTRY_COMPARE(column(rows, Qt::DisplayRole), QStringList({"(sin título)", "Ideas"}));
        // The expected label is computed from the current time, so the check holds on any day.
        QCOMPARE(column(rows, ui::TrailingTextRole).value(0),
                 platform::formatDate(QDateTime::currentDateTime(), platform::DatePattern::DayMonth));
        // Still two notes, so saving an existing note updates it rather than adding a copy.
        QCOMPARE(await(_cache->loadNotes()).size(), 2);
    }

    void notesEditorAnswers()
    {
        // One stored note, "Lista", at 1000 ms, so any note saved during the test is newer and
        // listed above it.
        await(_cache->saveNote(Note{std::nullopt, "Lista", "uno", 1000}));
        auto *screen = show(new NotesScreen(*_cache));
        QTRY_VERIFY(!screen->isLoading());
        QAbstractItemModel *rows = screen->list()->model();

        // A new note: no "Borrar"; blanks in both fields create nothing.
        QTest::mouseClick(screen->floatingAction(), Qt::LeftButton);
        ui::Dialog *dialog = openDialog(_window->window.get(), "Nueva nota");
        QVERIFY(dialog);
        // A new note has no "Borrar" button. "Guardar" comes last, after "Cancelar".
        QVERIFY(!dialog->button("Borrar"));
        QStringList order;
        for (QPushButton *b : dialog->buttons())
            order << b->text();
        QCOMPARE(order, QStringList({"Cancelar", "Guardar"}));
        // Blanks in the title and in the body together count as empty, so "Guardar" closes the
        // dialog without storing anything.
        QTest::keyClicks(field(dialog, "noteTitle")->lineEdit(), "   ");
        typeInto(field(dialog, "noteBody")->editor(), "  \n ");
        press(dialog, "Guardar");
        QVERIFY(gone(dialog));
        // Only the original note remains.
        QCOMPARE(await(_cache->loadNotes()).size(), 1);

        // A new note with a body only; Ctrl+Enter in the text saves it.
        QTest::mouseClick(screen->floatingAction(), Qt::LeftButton);
        dialog = openDialog(_window->window.get(), "Nueva nota");
        // The spaces around the body are typed on purpose. The stored body below is trimmed.
        typeInto(field(dialog, "noteBody")->editor(), "  Llamar a Eva ");
        // Ctrl+Enter in the body saves like "Guardar". A plain Return there would add a line
        // instead.
        QTest::keyClick(field(dialog, "noteBody")->editor(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(rows->rowCount(), 2);
        // The new note's time is later than 1000 ms, so it comes first and shows the trimmed body.
        QCOMPARE(await(_cache->loadNotes()).first().body, QString("Llamar a Eva"));

        // An existing note: "Cancelar" and Escape discard the changes.
        for (bool escape : {false, true}) {
            // Row 1 is "Lista" now that the new note is on top. It is opened by Enter this time,
            // not by a click.
            openRow(screen->list(), 1, true);
            dialog = openDialog(_window->window.get(), "Editar nota");
            QVERIFY(dialog);
            QTest::keyClicks(field(dialog, "noteTitle")->lineEdit(), " cambiada");
            // Escape is sent to the title field. Like "Cancelar", it closes the dialog and leaves
            // the note as stored.
            if (escape)
                QTest::keyClick(field(dialog, "noteTitle")->lineEdit(), Qt::Key_Escape);
            else
                press(dialog, "Cancelar");
            QVERIFY(gone(dialog));
        }
        // Neither attempt renamed "Lista".
        QCOMPARE(column(rows, Qt::DisplayRole), QStringList({"(sin título)", "Lista"}));

        // "Borrar", in the error colour, removes it at once.
        openRow(screen->list(), 1);
        dialog = openDialog(_window->window.get(), "Editar nota");
        order.clear();
        for (QPushButton *b : dialog->buttons())
            order << b->text();
        // Editing an existing note adds "Borrar" before the other two buttons.
        QCOMPARE(order, QStringList({"Borrar", "Cancelar", "Guardar"}));
        // "Borrar" is styled as a danger button. Pressing it removes the note with no further
        // question.
        QCOMPARE(ui::buttonStyle(dialog->button("Borrar")), ui::ButtonStyle::DangerText);
        press(dialog, "Borrar");
        QTRY_COMPARE(column(rows, Qt::DisplayRole), QStringList({"(sin título)"}));
        QCOMPARE(await(_cache->loadNotes()).size(), 1);
    }

    void notesFailuresAreShownAndNothingChanges()
    {
        // The file's place is taken by a folder: the first read fails.
        QVERIFY(QDir().mkpath(file()));
        auto *screen = show(new NotesScreen(*_cache));
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(screen->body()->state(), ui::ListBody::State::Message);
        // A failed read shows its reason and a retry button, not an endless spinner.
        QCOMPARE(screen->body()->messageLabel()->text(), QString("No se pudieron leer los datos guardados."));
        QPushButton *retry = screen->body()->actionButton();
        QVERIFY(retry->isVisible());
        QCOMPARE(retry->text(), QString("Reintentar"));
        // The directory is removed before retrying, so the retry opens a fresh file and lands on
        // the empty text.
        QVERIFY(QDir(file()).removeRecursively());
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(screen->body()->messageLabel()->text(), NotesScreen::kEmptyText);

        // This note is written directly to the cache, which the screen does not notice. _load is
        // awaited to show it before the store starts refusing.
        await(_cache->saveNote(Note{std::nullopt, "Guardada", "", 1000}));
        await(screen->_load());
        // Saving an existing note is an UPDATE, and "Borrar" is a DELETE. Both are refused so that
        // each path meets a real failure.
        refuse("UPDATE", "notes");
        refuse("DELETE", "notes");
        QAbstractItemModel *rows = screen->list()->model();
        openRow(screen->list(), 0);
        ui::Dialog *dialog = openDialog(_window->window.get(), "Editar nota");
        // Text is appended to the title and the body is filled, so the failed save has edits that
        // could be lost.
        QTest::keyClicks(field(dialog, "noteTitle")->lineEdit(), " otra vez");
        typeInto(field(dialog, "noteBody")->editor(), "texto que no se pierde");
        press(dialog, "Guardar");
        QTRY_COMPARE(ui::SnackBar::forWindow(screen)->text(), QString("No se pudo guardar."));
        // The list keeps the stored title, because the row changes only after the store accepts
        // the update.
        QCOMPARE(column(rows, Qt::DisplayRole), QStringList{"Guardada"});
        // The editor stays up with what was typed, and saves once the store takes it again.
        QVERIFY(dialog->isOpen());
        // The test waits for "Guardar" to be enabled again before trying the second save.
        QTRY_VERIFY(dialog->button("Guardar")->isEnabled());
        QCOMPARE(field(dialog, "noteTitle")->text(), QString("Guardada otra vez"));
        QCOMPARE(field(dialog, "noteBody")->text(), QString("texto que no se pierde"));
        // Only the UPDATE trigger is dropped. The DELETE refusal stays in place for the check at
        // the end.
        SQLite::Database(file().toStdString(), SQLite::OPEN_READWRITE).exec("DROP TRIGGER refuse_UPDATE_notes");
        // Ctrl+Enter retries the save with the same typed text. This time it goes through and
        // closes the dialog.
        QTest::keyClick(field(dialog, "noteBody")->editor(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(gone(dialog));
        QTRY_COMPARE(column(rows, Qt::DisplayRole), QStringList{"Guardada otra vez"});
        QCOMPARE(await(_cache->loadNotes()).first().body, QString("texto que no se pierde"));
        openRow(screen->list(), 0);
        // This delete meets the DELETE trigger that is still in place.
        press(openDialog(_window->window.get(), "Editar nota"), "Borrar");
        QTRY_COMPARE(ui::SnackBar::forWindow(screen)->text(), QString("No se pudo borrar."));
        QCOMPARE(column(rows, Qt::DisplayRole), QStringList{"Guardada otra vez"});
        // After the failed delete, the note stays listed and the body stays in its content state.
        QCOMPARE(screen->body()->state(), ui::ListBody::State::Content);
    }

    // ---------------------------------------------------------------- reminders

    void remindersListBadgesAndSubtitles()
    {
        // One reminder a minute before now and one a minute after gives one past entry and one
        // upcoming entry whatever the clock says.
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime before = now.addSecs(-60);
        const QDateTime after = now.addSecs(60);
        await(_cache->saveEvent(CalendarEvent{std::nullopt, "Pasado", "", millis(before)}));
        await(_cache->saveEvent(CalendarEvent{std::nullopt, "Próximo", "Sala 2", millis(after)}));
        auto *screen = show(new CalendarScreen(*_cache));
        QCOMPARE(screen->title(), QString("Calendario"));
        QTRY_VERIFY(!screen->isLoading());
        QAbstractItemModel *rows = screen->list()->model();
        // Reminders are listed oldest first, the opposite of notes.
        QCOMPARE(column(rows, Qt::DisplayRole), QStringList({"Pasado", "Próximo"}));
        const QString fmt0 = platform::formatDate(before, platform::DatePattern::DayMonthYearTime);
        const QString fmt1 = platform::formatDate(after, platform::DatePattern::DayMonthYearTime);
        // The subtitle is the date and time, followed by " · " and the notes when there are notes.
        // "Pasado" has empty notes, so it shows the date alone.
        QCOMPARE(column(rows, ui::SubtitleRole), QStringList({fmt0, fmt1 + " · Sala 2"}));
        // The badge shows the day of the month. PastRole marks entries whose time has gone by.
        QCOMPARE(rows->index(0, 0).data(ui::DayBadgeRole).toInt(), before.date().day());
        QCOMPARE(rows->index(0, 0).data(ui::PastRole).toBool(), true);
        QCOMPARE(rows->index(1, 0).data(ui::PastRole).toBool(), false);

        // As drawn: the muted container for the past one, the primary container for the next.
        screen->list()->viewport()->repaint();
        const QImage shot = screen->list()->viewport()->grab().toImage();
        const auto &scheme = theme::currentTheme().scheme;
        for (int row : {0, 1}) {
            const QRect r = screen->list()->visualRect(rows->index(row, 0));
            // The pixel sampled is 22 px in from the row's left edge at its vertical centre. The
            // check relies on that point falling inside the badge.
            const QPoint inBadge(r.left() + 16 + 6, r.center().y());
            // Each row's badge colour is compared with the current theme's scheme, so the check
            // follows a theme change.
            QCOMPARE(QColor(shot.pixel(inBadge)), row == 0 ? scheme.surfaceContainerHighest : scheme.primaryContainer);
        }
    }

    void remindersEditorKeepsTheMinuteAndDropsSeconds()
    {
        // The time carries seconds and milliseconds, which the editor cannot show.
        const QDateTime at(QDate(2026, 5, 4), QTime(16, 7, 42, 500));
        // saveEvent returns the id of the new row. It is kept to check that saving updates this
        // same row.
        const qint64 id = await(_cache->saveEvent(CalendarEvent{std::nullopt, "Dentista", "Traer informe", millis(at)}));
        auto *screen = show(new CalendarScreen(*_cache));
        QTRY_VERIFY(!screen->isLoading());
        openRow(screen->list(), 0);
        ui::Dialog *dialog = openDialog(_window->window.get(), "Editar recordatorio");
        QVERIFY(dialog);
        QVERIFY(field(dialog, "reminderTitle")->editor()->hasFocus());
        QCOMPARE(field(dialog, "reminderNotes")->label(), QString("Notas (opcional)"));
        // The notes field grows to at most 3 lines, against 6 for a note's body.
        QCOMPARE(field(dialog, "reminderNotes")->textEdit()->maxLines(), 3);
        // The day and time buttons split the value that the list shows as a single subtitle.
        QCOMPARE(dialog->findChild<QPushButton *>("reminderDay")->text().trimmed(), QString("4 may 2026"));
        // The time as the list shows it ("4 may 2026, 16:07").
        QCOMPARE(dialog->findChild<QPushButton *>("reminderTime")->text().trimmed(), QString("16:07"));
        QCOMPARE(column(screen->list()->model(), ui::SubtitleRole).first(), QString("4 may 2026, 16:07 · Traer informe"));
        // Saving unchanged drops what the pickers cannot show: 16:07:42.500 is stored as
        // 16:07:00.000.
        press(dialog, "Guardar");
        QTRY_COMPARE(await(_cache->loadEvents()).first().dateMillis, millis(QDateTime(at.date(), QTime(16, 7))));
        // The same id is kept, so the edit replaced the event rather than adding a new one.
        QCOMPARE(await(_cache->loadEvents()).first().id, std::optional<qint64>(id));
    }

    // A picked day keeps the chosen time and a picked time the chosen day; an empty title
    // saves nothing whatever was picked.
    void remindersPickersAndDefaults()
    {
        auto *screen = show(new CalendarScreen(*_cache));
        QTRY_VERIFY(!screen->isLoading());
        QTest::mouseClick(screen->floatingAction(), Qt::LeftButton);
        ui::Dialog *dialog = openDialog(_window->window.get(), "Nuevo recordatorio");
        QVERIFY(dialog);
        QVERIFY(!dialog->button("Borrar"));
        auto *day = dialog->findChild<QPushButton *>("reminderDay");
        auto *time = dialog->findChild<QPushButton *>("reminderTime");
        // The default time is recorded so the test can check that picking a day leaves it alone.
        const QString startTime = time->text().trimmed();

        QTest::mouseClick(day, Qt::LeftButton);
        ui::Dialog *picker = openDialog(_window->window.get(), "Elegir fecha");
        QVERIFY(picker);
        auto *calendar = picker->findChild<ui::DatePicker *>();
        // The date picker is bounded to years 2020 through 2100.
        QCOMPARE(calendar->minimumDate(), QDate(2020, 1, 1));
        QCOMPARE(calendar->maximumDate(), QDate(2100, 1, 1));
        calendar->setSelectedDate(QDate(2027, 2, 14));
        press(picker, "Aceptar");
        // Accepting the date picker changes the day button only.
        QTRY_COMPARE(day->text().trimmed(), QString("14 feb 2027"));
        QCOMPARE(time->text().trimmed(), startTime);

        QTest::mouseClick(time, Qt::LeftButton);
        picker = openDialog(_window->window.get(), "Elegir hora");
        QVERIFY(picker);
        // The time is set to 20:30. Accepting it changes only the time button and keeps the chosen
        // day.
        picker->findChild<ui::TimePicker *>()->setTime(QTime(20, 30));
        press(picker, "Aceptar");
        QTRY_COMPARE(time->text().trimmed(), QString("20:30"));
        QCOMPARE(day->text().trimmed(), QString("14 feb 2027"));

        // Dismissing a picker changes nothing.
        QTest::mouseClick(time, Qt::LeftButton);
        picker = openDialog(_window->window.get(), "Elegir hora");
        // Cancelling the time picker keeps the 20:30 picked before.
        press(picker, "Cancelar");
        QVERIFY(gone(picker));
        QCOMPARE(time->text().trimmed(), QString("20:30"));

        // A title of only blanks makes "Guardar" close the dialog without storing, despite the
        // picked day and time.
        QTest::keyClicks(field(dialog, "reminderTitle")->lineEdit(), "  ");
        press(dialog, "Guardar");
        QVERIFY(gone(dialog));
        QCOMPARE(await(_cache->loadEvents()).size(), 0);

        // A fresh dialog starts over, so the new reminder keeps the default time with only the day
        // picked.
        QTest::mouseClick(screen->floatingAction(), Qt::LeftButton);
        dialog = openDialog(_window->window.get(), "Nuevo recordatorio");
        QTest::keyClicks(field(dialog, "reminderTitle")->lineEdit(), "Cumple de Ana");
        QTest::mouseClick(dialog->findChild<QPushButton *>("reminderDay"), Qt::LeftButton);
        picker = openDialog(_window->window.get(), "Elegir fecha");
        picker->findChild<ui::DatePicker *>()->setSelectedDate(QDate(2027, 2, 14));
        press(picker, "Aceptar");
        QVERIFY(gone(picker));
        // Enter in the title saves, as the dialog's default button.
        field(dialog, "reminderTitle")->lineEdit()->setFocus();
        // Return in the title presses the default "Guardar" button.
        QTest::keyClick(field(dialog, "reminderTitle")->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(screen->list()->model()->rowCount(), 1);
        const CalendarEvent saved = await(_cache->loadEvents()).first();
        // The stored event has the picked day, zero seconds, and empty notes because none were
        // typed.
        QCOMPARE(saved.date().date(), QDate(2027, 2, 14));
        QCOMPARE(saved.date().time().second(), 0);
        QCOMPARE(saved.notes, QString());
        // The list's subtitle matches the stored time formatted as date and time. Since the notes
        // are empty, no " · " part follows.
        QCOMPARE(column(screen->list()->model(), ui::SubtitleRole).first(),
                 platform::formatDate(saved.dateMillis, platform::DatePattern::DayMonthYearTime));
    }

    // A new reminder starts at the next full hour: saved at once, it is still to come.
    void newReminderStartsInTheFuture()
    {
        auto *screen = show(new CalendarScreen(*_cache));
        QTRY_VERIFY(!screen->isLoading());
        // Taken before the dialog opens, so the default time has to be later than this.
        const QDateTime before = QDateTime::currentDateTime();
        QTest::mouseClick(screen->floatingAction(), Qt::LeftButton);
        ui::Dialog *dialog = openDialog(_window->window.get(), "Nuevo recordatorio");
        QVERIFY(dialog);
        QTest::keyClicks(field(dialog, "reminderTitle")->lineEdit(), "Llamar");
        press(dialog, "Guardar");
        QTRY_COMPARE(screen->list()->model()->rowCount(), 1);
        const QDateTime at = await(_cache->loadEvents()).first().date();
        // The next full hour is at most one hour after opening the dialog. The extra 60 s allows
        // for time passing during the test.
        QVERIFY2(at > before && at <= before.addSecs(3600 + 60), qPrintable(at.toString(Qt::ISODate)));
        // Minute zero confirms the default is on the hour, and PastRole shows it as still to come.
        QCOMPARE(at.time().minute(), 0);
        QCOMPARE(screen->list()->model()->index(0, 0).data(ui::PastRole).toBool(), false);
    }

    void remindersDeleteAndFailures()
    {
        // The two times, 1000 and 2000 ms, put "Uno" in row 0.
        await(_cache->saveEvent(CalendarEvent{std::nullopt, "Uno", "", 1000}));
        await(_cache->saveEvent(CalendarEvent{std::nullopt, "Dos", "", 2000}));
        auto *screen = show(new CalendarScreen(*_cache));
        QTRY_VERIFY(!screen->isLoading());
        QAbstractItemModel *rows = screen->list()->model();
        openRow(screen->list(), 0);
        // "Borrar" in the reminder editor deletes immediately, leaving only "Dos".
        press(openDialog(_window->window.get(), "Editar recordatorio"), "Borrar");
        QTRY_COMPARE(column(rows, Qt::DisplayRole), QStringList{"Dos"});

        // An edit of "Dos" is an UPDATE on events, so the save below meets the refusal.
        refuse("UPDATE", "events");
        openRow(screen->list(), 0);
        ui::Dialog *dialog = openDialog(_window->window.get(), "Editar recordatorio");
        typeInto(field(dialog, "reminderNotes")->editor(), "Llevar el informe");
        press(dialog, "Guardar");
        QTRY_COMPARE(ui::SnackBar::forWindow(screen)->text(), QString("No se pudo guardar."));
        // The list keeps the old entry after the failed save.
        QCOMPARE(column(rows, Qt::DisplayRole), QStringList{"Dos"});
        // The editor stays up with the text; "Cancelar" is still the way out without saving.
        QVERIFY(dialog->isOpen());
        QCOMPARE(field(dialog, "reminderNotes")->text(), QString("Llevar el informe"));
        QTRY_VERIFY(dialog->button("Guardar")->isEnabled());
        press(dialog, "Cancelar");
        QVERIFY(gone(dialog));
        // Cancelling after the failure stores nothing, so the notes are still empty.
        QCOMPARE(await(_cache->loadEvents()).first().notes, QString());

        // A reload that fails shows the reason and the way back, not a spinner for ever.
        SQLite::Database(file().toStdString(), SQLite::OPEN_READWRITE).exec("ALTER TABLE events RENAME TO gone");
        // With the table renamed, the reload fails. It is awaited so that the state is final
        // before the check.
        await(screen->_load());
        QCOMPARE(screen->body()->state(), ui::ListBody::State::Message);
        QCOMPARE(screen->body()->messageLabel()->text(), sentences::kStoreReadFailed);
        // The table gets its name back before the retry button is pressed, so the reload succeeds
        // and shows "Dos" again.
        SQLite::Database(file().toStdString(), SQLite::OPEN_READWRITE).exec("ALTER TABLE gone RENAME TO events");
        QTest::mouseClick(screen->body()->actionButton(), Qt::LeftButton);
        QTRY_COMPARE(screen->body()->state(), ui::ListBody::State::Content);
        QCOMPARE(column(rows, Qt::DisplayRole), QStringList{"Dos"});
    }

    // ---------------------------------------------------------------- entry points

    void railAndInboxOpenTheScreens()
    {
        signIn();
        auto *inbox = new InboxScreen(*_provider);
        // replaceAll makes the inbox the only page, so pop() below always returns to it.
        _window->stack->replaceAll(inbox);
        // At the width set in init, the inbox shows the rail and the rules button.
        QTRY_VERIFY(inbox->rail()->isVisible());
        QVERIFY(inbox->rulesButton()->isVisible());

        // Rail buttons are found by their label.
        QTest::mouseClick(inbox->rail()->buttonFor("Notas"), Qt::LeftButton);
        auto *notes = qobject_cast<NotesScreen *>(_window->stack->currentPage());
        QVERIFY(notes);
        // The notes screen was pushed over the inbox, so it shows a back button.
        QVERIFY(notes->isBackVisible());
        QTRY_VERIFY(!notes->isLoading());
        // pop() returns true when a page was removed, which leaves the inbox on top for the next
        // step.
        QVERIFY(_window->stack->pop());

        QTest::mouseClick(inbox->rail()->buttonFor("Calendario"), Qt::LeftButton);
        QVERIFY(qobject_cast<CalendarScreen *>(_window->stack->currentPage()));
        QVERIFY(_window->stack->pop());

        QTest::mouseClick(inbox->rulesButton(), Qt::LeftButton);
        auto *rules = qobject_cast<RulesScreen *>(_window->stack->currentPage());
        QVERIFY(rules);
        // The rules screen opens for the signed-in account.
        QCOMPARE(rules->accountEmail(), kA);
        QVERIFY(_window->stack->pop());

        // Narrow: no rail, no rules action.
        _window->window->resize(600, 700);
        // At 600 px, the rail and the rules button hide. The test waits because the change follows
        // the resize asynchronously.
        QTRY_VERIFY(!inbox->rail()->isVisible());
        QVERIFY(!inbox->rulesButton()->isVisible());
    }
};

// QTEST_MAIN supplies main, which creates the application and runs each private slot, with init
// and cleanup around every test.
QTEST_MAIN(TestOrganiser)
#include "test_organiser.moc"
