// Every toolkit piece on one screen, for looking at them: ui_gallery [--dark] [--scene NAME]
// [--size WxH] [--shot FILE.png]. With --shot it saves the window and quits; with
// --switch (login and rail scenes) it saves FILE-before.png, switches the theme live and
// saves FILE-after.png. Scenes: pieces, lists, dialog, date, years, time, drawer, sheet, login, rail,
// and the organiser's rules, notes and calendar, each also as -empty and -dialog.

#include "async_test.h"
#include "fake_credential_store.h"
#include "fake_mail_service.h"
#include "screens/organiser/calendar_screen.h"
#include "screens/organiser/notes_screen.h"
#include "screens/organiser/rules_screen.h"
#include "screens/shell/app_rail.h"
#include "screens/shell/login_screen.h"
#include "services/mail_provider.h"
#include "services/message_cache.h"
#include "theme/app_theme.h"
#include "ui/animations.h"
#include "ui/content/glass_panel.h"
#include "ui/controls/avatar.h"
#include "ui/controls/badge.h"
#include "ui/controls/buttons.h"
#include "ui/controls/chips.h"
#include "ui/controls/date_picker.h"
#include "ui/controls/glow_icon_button.h"
#include "ui/controls/growing_text_edit.h"
#include "ui/controls/icon_label.h"
#include "ui/controls/icons.h"
#include "ui/controls/spinner.h"
#include "ui/controls/text_field.h"
#include "ui/lists/list_roles.h"
#include "ui/lists/list_row.h"
#include "ui/lists/row_delegate.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/banner.h"
#include "ui/navigation/bottom_sheet.h"
#include "ui/navigation/dialog.h"
#include "ui/navigation/dialogs.h"
#include "ui/navigation/page.h"
#include "ui/navigation/page_stack.h"
#include "ui/navigation/snack_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QCommandLineParser>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using theme::liveColor;

// A bold heading above each gallery section, tagged with the "tone" property set to "muted".
QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setProperty("tone", QStringLiteral("muted"));
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// Lays the widgets out left to right, vertically centred with 12 px gaps. A trailing stretch packs
// them to the left. The host becomes their parent.
QWidget *row(std::initializer_list<QWidget *> widgets)
{
    auto *host = new QWidget;
    auto *layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget *w : widgets)
        layout->addWidget(w, 0, Qt::AlignVCenter);
    layout->addStretch();
    return host;
}

// One 24-pixel icon per glyph, 20 to a row: the i-th glyph lands at row i/20, column i%20, so
// glyph 45 sits at row 2, column 5. Each tooltip shows the glyph's name.
QWidget *glyphGrid()
{
    auto *host = new QWidget;
    auto *grid = new QGridLayout(host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    int i = 0;
    for (ui::Glyph g : ui::allGlyphs()) {
        auto *icon = new ui::IconLabel(ui::glyphIcon(g, liveColor(&theme::Components::text)), 24);
        icon->setToolTip(QString::fromLatin1(ui::glyphName(g)));
        grid->addWidget(icon, i / 20, i % 20);
        ++i;
    }
    return host;
}

QWidget *buttonsAndMarks()
{
    auto *column = new QWidget;
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto *busy = ui::makeButton("Entrar", ui::ButtonStyle::Filled);
    busy->setMinimumSize(140, 48);
    v->addWidget(row({ui::makeButton("Cancelar", ui::ButtonStyle::Text), ui::makeButton("Guardar", ui::ButtonStyle::Filled),
                      ui::makeButton("Elegir logo", ui::ButtonStyle::Outlined, nullptr,
                                     ui::glyphIcon(ui::Glyph::Image, liveColor(&theme::ColorScheme::primary))),
                      ui::makeButton("Borrar todo", ui::ButtonStyle::Danger),
                      ui::makeButton("Borrar", ui::ButtonStyle::DangerText), busy}));
    // The busy state is switched on by a zero-delay timer bound to the button, so it is applied
    // after construction, once the event loop runs.
    QTimer::singleShot(0, busy, [busy] { ui::setButtonBusy(busy, true); });

    auto *send = new ui::IconButton(ui::glyphIcon(ui::Glyph::Send, liveColor(&theme::Components::onFilledButton)), "Enviar");
    send->setFilled(true);
    auto *sending = new ui::IconButton(ui::glyphIcon(ui::Glyph::Send, liveColor(&theme::Components::onFilledButton)), "Enviar");
    sending->setFilled(true);
    sending->setBusy(true);
    auto *close = new ui::IconButton(ui::glyphIcon(ui::Glyph::Close, liveColor(&theme::ColorScheme::onSurfaceVariant)),
                                     "Borrar regla");
    v->addWidget(row({send, sending, close, new ui::Spinner(16), new ui::Spinner(24), new ui::Spinner(48)}));

    auto *tile = new QWidget;
    tile->setFixedSize(48, 48);
    tile->setStyleSheet("background: rgba(15,108,189,0.25); border-radius: 14px;");
    // Rail badges are attached to 48×48 tiles and show on their host. Count badges have no host
    // and sit in the row on their own. Counts of 120 and 1000 appear next to 7 for comparison.
    auto *rail = new ui::Badge(tile, ui::Badge::Shape::Rail);
    rail->setCount(120);
    auto *tile2 = new QWidget;
    tile2->setFixedSize(48, 48);
    tile2->setStyleSheet("background: rgba(15,108,189,0.25); border-radius: 14px;");
    auto *rail7 = new ui::Badge(tile2, ui::Badge::Shape::Rail);
    rail7->setCount(7);
    auto *pill = new ui::Badge(nullptr, ui::Badge::Shape::Count);
    pill->setCount(1000);
    auto *pill7 = new ui::Badge(nullptr, ui::Badge::Shape::Count);
    pill7->setCount(7);
    auto *past = new ui::DayBadge;
    past->setDay(3);
    past->setPast(true);
    auto *upcoming = new ui::DayBadge;
    upcoming->setDay(24);
    // The avatars cover a name with an address, an address alone and empty text. They are followed
    // by 32-pixel primary, neutral and glyph avatars.
    auto *ana = new ui::Avatar;
    ana->setText("Ana", "ana@rurido.test");
    auto *beto = new ui::Avatar;
    beto->setText("beto@rurido.test");
    auto *unknown = new ui::Avatar;
    unknown->setText("");
    auto *active = new ui::Avatar(32);
    active->setText("alice@rurido.test");
    active->setTone(ui::Avatar::Tone::Primary);
    auto *neutral = new ui::Avatar(32);
    neutral->setText("bob@rurido.test");
    neutral->setTone(ui::Avatar::Tone::Neutral);
    auto *all = new ui::Avatar(32);
    all->setGlyph(ui::Glyph::AllInboxes);
    all->setTone(ui::Avatar::Tone::Primary);
    v->addWidget(row({tile, tile2, pill, pill7, past, upcoming, ana, beto, unknown, active, neutral, all}));

    auto *glowRow = new QWidget;
    auto *g = new QHBoxLayout(glowRow);
    g->setContentsMargins(0, 0, 0, 0);
    const std::pair<ui::Glyph, const char *> actions[] = {
        {ui::Glyph::Reply, "Responder"}, {ui::Glyph::Forward, "Reenviar"}, {ui::Glyph::ChatBubble, "Ver como chat (prueba)"},
        {ui::Glyph::Archive, "Archivar"}, {ui::Glyph::Snooze, "Posponer"}, {ui::Glyph::MarkUnread, "Marcar como no leído"},
        {ui::Glyph::Delete, "Borrar"}};
    // Only the first button built is kept, and it later receives the synthetic enter event.
    ui::GlowIconButton *hovered = nullptr;
    for (const auto &[glyph, tip] : actions) {
        auto *b = new ui::GlowIconButton(glyph, tip);
        g->addWidget(b);
        if (!hovered)
            hovered = b;
    }
    g->addStretch();
    // An enter event at (20,20) is sent on the first event-loop pass, so the first glow button is
    // drawn hovered without a real pointer.
    QTimer::singleShot(0, hovered, [hovered] {
        QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
        QApplication::sendEvent(hovered, &enter);
    });
    v->addWidget(glowRow);
    return column;
}

// Shows text fields in each state: empty with a leading icon, filled, with an error text, a masked
// password with a trailing button, and multi-line. A combo box sits next to them, and a filled
// growing answer editor spans both columns below.
QWidget *fields()
{
    auto *host = new QWidget;
    auto *grid = new QGridLayout(host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    auto *empty = new ui::TextField("Correo electrónico");
    empty->setLeadingGlyph(ui::Glyph::AtSign);
    auto *filled = new ui::TextField("Asunto");
    filled->setText("Presupuesto de diciembre");
    auto *error = new ui::TextField("Para");
    error->setText("ana.rurido.test");
    error->setErrorText("Escribe un destinatario válido");
    auto *password = new ui::TextField("Contraseña");
    password->setLeadingGlyph(ui::Glyph::Lock);
    password->lineEdit()->setEchoMode(QLineEdit::Password);
    password->setText("secreto");
    password->setTrailingWidget(new ui::IconButton(
        ui::glyphIcon(ui::Glyph::Eye, liveColor(&theme::ColorScheme::onSurfaceVariant)), "Mostrar contraseña"));
    auto *notes = ui::TextField::multiLine("Contenido", 1, 6);
    notes->setText("Comprar pan\nLlamar a Beto\nRevisar el presupuesto");
    auto *combo = new QComboBox;
    combo->addItems({"El remitente", "El asunto"});
    grid->addWidget(empty, 0, 0);
    grid->addWidget(filled, 0, 1);
    grid->addWidget(error, 1, 0);
    grid->addWidget(password, 1, 1);
    grid->addWidget(notes, 2, 0);
    grid->addWidget(combo, 2, 1, Qt::AlignTop);
    auto *answer = new ui::GrowingTextEdit;
    answer->setFilled(true);
    answer->setPlaceholderText("Escribe una respuesta…");
    grid->addWidget(answer, 3, 0, 1, 2);
    // Focus goes to the filled field only once the event loop runs, so the shot shows its focused
    // look.
    QTimer::singleShot(0, filled, [filled] { filled->editor()->setFocus(); });
    return host;
}

QWidget *chips()
{
    auto *host = new QWidget;
    auto *v = new QVBoxLayout(host);
    v->setContentsMargins(0, 0, 0, 0);
    auto *choice = new ui::ChipGroup;
    for (const char *t : {"Simple", "Con logo", "Con logo y redes", "Solo imagen"})
        choice->addChip(t);
    // The choice group is selectable with index 1 current. The suggestions group below has
    // selection switched off.
    choice->setCurrentIndex(1);
    v->addWidget(choice);
    // The glass panel over something colourful, to see the frost.
    auto *backdrop = new QWidget;
    backdrop->setMinimumHeight(96);
    backdrop->setObjectName("galleryBackdrop");
    backdrop->setStyleSheet("#galleryBackdrop { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #F6CE94, "
                            "stop:0.5 #AEC9F2, stop:1 #F3B3CC); border-radius: 12px; }");
    auto *stripe = new QLabel("Texto detrás del panel", backdrop);
    stripe->move(24, 36);
    // The panel is a child of the backdrop placed over the label at a fixed geometry, so the label
    // sits behind it.
    auto *glass = new ui::GlassPanel(backdrop);
    glass->setGeometry(12, 12, 560, 72);
    auto *inside = new QVBoxLayout(glass);
    inside->setContentsMargins(12, 12, 12, 12);
    auto *suggestions = new ui::ChipGroup;
    suggestions->setSelectable(false);
    suggestions->addChip("Responder ahora", ui::glyphIcon(ui::Glyph::Reply, liveColor(&theme::ColorScheme::primary)));
    suggestions->addChip("Sin leer hace 3 días · marcar leído",
                         ui::glyphIcon(ui::Glyph::MarkRead, liveColor(&theme::ColorScheme::primary)));
    inside->addWidget(suggestions);
    v->addWidget(backdrop);
    return host;
}

QWidget *listRows()
{
    auto *host = new QWidget;
    auto *v = new QVBoxLayout(host);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    // Builds one compact account row. Active rows get the primary avatar tone, a check icon and
    // the selected state. Failed rows get a subtitle in a fixed colour and a refresh icon. Every
    // row gets a text button.
    const auto accountRow = [](const QString &email, bool active, bool failed) {
        auto *r = new ui::ListRow;
        r->setCompact(true);
        auto *avatar = new ui::Avatar(32);
        avatar->setText(email);
        avatar->setTone(active ? ui::Avatar::Tone::Primary : ui::Avatar::Tone::Neutral);
        r->setLeading(avatar);
        r->setTitle(email);
        if (failed) {
            r->setSubtitle("No pudo conectar — toca para reintentar");
            r->subtitleLabel()->setStyleSheet("color: #E67E22;");
        }
        r->addTrailing(ui::makeButton("Firma", ui::ButtonStyle::Text));
        if (active)
            r->addTrailing(new ui::IconLabel(ui::glyphIcon(ui::Glyph::CheckCircle, liveColor(&theme::ColorScheme::primary)), 22));
        if (failed)
            r->addTrailing(new ui::IconLabel(ui::glyphIcon(ui::Glyph::Refresh, QColor(0xE6, 0x7E, 0x22)), 22));
        r->setSelected(active);
        return r;
    };
    v->addWidget(accountRow("alice@rurido.test", true, false));
    // An overlong address shows how a title that does not fit is laid out.
    v->addWidget(accountRow("una.direccion.muy.larga.que.no.cabe@dominio-largo.example", false, false));
    v->addWidget(accountRow("bob@rurido.test", false, true));
    auto *add = new ui::ListRow;
    add->setCompact(true);
    add->setLeading(new ui::IconLabel(ui::glyphIcon(ui::Glyph::AddCircle, liveColor(&theme::ColorScheme::primary)), 24));
    add->setTitle("Agregar cuenta");
    v->addWidget(add);
    v->addStretch();
    return host;
}

// The title goes into the display role. SubtitleRole is set only for a non-empty subtitle, so rows
// without one carry no subtitle data.
QStandardItem *item(const QString &title, const QString &subtitle = {})
{
    auto *it = new QStandardItem(title);
    if (!subtitle.isEmpty())
        it->setData(subtitle, ui::SubtitleRole);
    return it;
}

ui::SwipeListView *list(QStandardItemModel *model, bool withFooter)
{
    auto *view = new ui::SwipeListView;
    view->setRowDelegate(new ui::RowDelegate(view));
    view->setModel(model);
    // Reserves 64 px per row, 56 px for a footer and 8 px more. For example, 6 folders with no
    // footer give 6×64+8 = 392 px, and 2 notes with a footer give 2×64+56+8 = 192 px.
    view->setMinimumHeight(model->rowCount() * 64 + (withFooter ? 56 : 0) + 8);
    if (withFooter) {
        auto *more = ui::makeButton("Cargar más correos", ui::ButtonStyle::Text);
        auto *footer = new QWidget;
        auto *h = new QHBoxLayout(footer);
        h->addStretch();
        h->addWidget(more);
        h->addStretch();
        view->setFooterWidget(footer);
    }
    return view;
}

QWidget *lists()
{
    auto *host = new QWidget;
    auto *grid = new QGridLayout(host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(16);

    auto *folders = new QStandardItemModel(host);
    const std::tuple<ui::Glyph, QColor, const char *, int> folderRows[] = {
        {ui::Glyph::Inbox, QColor(0x2F, 0x6F, 0xED), "Entrada", 12},
        {ui::Glyph::Send, QColor(0x34, 0xC7, 0x59), "Enviados", 0},
        {ui::Glyph::Drafts, QColor(0xF5, 0xA6, 0x23), "Borradores", 1000},
        {ui::Glyph::Report, QColor(0xEA, 0x5F, 0xB5), "Spam", 3},
        {ui::Glyph::Archive, QColor(0x9B, 0x6B, 0xFF), "Archivo", 0},
        {ui::Glyph::Folder, QColor(Qt::gray), "Proyectos", 0}};
    // Each folder row carries a coloured icon and a CountRole value, with both zero and non-zero
    // counts among them.
    for (const auto &[glyph, color, name, count] : folderRows) {
        auto *it = item(name);
        it->setData(ui::glyphIcon(glyph, color), Qt::DecorationRole);
        it->setData(count, ui::CountRole);
        folders->appendRow(it);
    }
    auto *folderList = list(folders, false);
    // The first folder is made current so the selected look appears.
    folderList->setCurrentIndex(folders->index(0, 0));
    grid->addWidget(caption("Carpetas (RowDelegate, count pill)"), 0, 0);
    grid->addWidget(folderList, 1, 0);

    auto *rules = new QStandardItemModel(host);
    for (const auto &[glyph, title, sub] :
         {std::tuple{ui::Glyph::MoveToInbox, "Remitente contiene \"boletin@tienda.example\"", "Mover a Archivo"},
          std::tuple{ui::Glyph::DeleteOutline, "Asunto contiene \"oferta\"", "Borrar"}}) {
        auto *it = item(title, sub);
        it->setData(ui::glyphIcon(glyph, liveColor(&theme::ColorScheme::onSurfaceVariant)), Qt::DecorationRole);
        // Rule rows set the row-button text and icon roles for a trailing button, and set
        // SwipeEnabledRole to false to turn swiping off.
        it->setData("Borrar regla", ui::RowButtonTextRole);
        it->setData(ui::glyphIcon(ui::Glyph::Close, liveColor(&theme::ColorScheme::onSurfaceVariant)), ui::RowButtonIconRole);
        it->setData(false, ui::SwipeEnabledRole);
        rules->appendRow(it);
    }
    grid->addWidget(caption("Reglas (row button)"), 0, 1);
    grid->addWidget(list(rules, false), 1, 1);

    auto *notes = new QStandardItemModel(host);
    for (const auto &[title, body, date] : {std::tuple{"Compras", "Pan, leche y café para la semana", "5 dic"},
                                            std::tuple{"(sin título)", "Llamar a Beto por el presupuesto", "30 sept"}}) {
        auto *it = item(title, body);
        it->setData(ui::glyphIcon(ui::Glyph::StickyNote, liveColor(&theme::ColorScheme::onSurfaceVariant)), Qt::DecorationRole);
        it->setData(date, ui::TrailingTextRole);
        notes->appendRow(it);
    }
    grid->addWidget(caption("Notas (trailing date, footer)"), 2, 0);
    grid->addWidget(list(notes, true), 3, 0);

    auto *events = new QStandardItemModel(host);
    for (const auto &[day, past, title, sub] : {std::tuple{3, true, "Pagar la luz", "3 dic 2026, 09:00 · Factura"},
                                                std::tuple{24, false, "Cena", "24 dic 2026, 21:30"}}) {
        auto *it = item(title, sub);
        it->setData(day, ui::DayBadgeRole);
        it->setData(past, ui::PastRole);
        events->appendRow(it);
    }
    auto *people = new QStandardItemModel(host);
    for (const auto &[name, address, subject, unread] :
         {std::tuple{"Ana Pérez", "ana@rurido.test", "Presupuesto de diciembre", true},
          std::tuple{"", "beto@rurido.test", "Re: la cena", false}}) {
        // An empty name falls back to the address for both the title and the avatar text. The
        // avatar colour source is always the address, and EmphasisRole marks the unread row.
        auto *it = item(QString(name).isEmpty() ? QString(address) : QString(name), subject);
        it->setData(QString(name).isEmpty() ? QString(address) : QString(name), ui::AvatarTextRole);
        it->setData(address, ui::AvatarColorSourceRole);
        it->setData(unread, ui::EmphasisRole);
        it->setData("5 dic", ui::TrailingTextRole);
        people->appendRow(it);
    }
    auto *right = new QWidget;
    auto *rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->addWidget(list(events, false));
    rv->addWidget(list(people, false));
    grid->addWidget(caption("Recordatorios (day badge) y avatares"), 2, 1);
    grid->addWidget(right, 3, 1);
    return host;
}

ui::Page *piecesPage()
{
    auto *page = new ui::Page;
    page->setTitle("Galería");
    page->addTitleAction(ui::glyphIcon(ui::Glyph::Search, liveColor(&theme::Components::onTitleBar)), "Buscar");
    auto *refresh = page->addTitleAction(ui::glyphIcon(ui::Glyph::Refresh, liveColor(&theme::Components::onTitleBar)),
                                         "Actualizar");
    // The middle title action is left busy to show that state.
    refresh->setBusy(true);
    page->addTitleAction(ui::glyphIcon(ui::Glyph::Logout, liveColor(&theme::Components::onTitleBar)), "Cerrar sesión");
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(24, 16, 24, 96);
    v->setSpacing(10);
    auto *banner = new ui::Banner;
    banner->setIcon(ui::glyphIcon(ui::Glyph::SystemUpdate, liveColor(&theme::ColorScheme::primary)));
    banner->setText("Hay una versión nueva disponible (2.0).");
    banner->addAction("Después", ui::Banner::ActionStyle::Text, true);
    banner->addAction("Actualizar", ui::Banner::ActionStyle::Filled, true);
    // The banner goes into the page layout before the scroll area, so it stays fixed above the
    // scrolling content.
    page->contentLayout()->addWidget(banner);
    v->addWidget(caption("Iconos"));
    v->addWidget(glyphGrid());
    v->addWidget(caption("Botones, spinners, badges, avatares, glow"));
    v->addWidget(buttonsAndMarks());
    v->addWidget(caption("Campos"));
    v->addWidget(fields());
    v->addWidget(caption("Chips y panel de vidrio"));
    v->addWidget(chips());
    v->addWidget(caption("Filas"));
    v->addWidget(listRows());
    v->addStretch();
    scroll->setWidget(content);
    page->contentLayout()->addWidget(scroll, 1);
    page->setFloatingAction(ui::glyphIcon(ui::Glyph::Add, liveColor(&theme::Components::onFab)), "Nueva regla",
                            "Nueva regla");
    return page;
}

ui::Page *listsPage()
{
    auto *page = new ui::Page;
    page->setTitle("Listas");
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(24, 16, 24, 24);
    v->addWidget(lists());
    v->addStretch();
    scroll->setWidget(content);
    page->contentLayout()->addWidget(scroll, 1);
    page->setFloatingAction(ui::glyphIcon(ui::Glyph::Edit, liveColor(&theme::Components::onFab)), "Redactar");
    return page;
}

// The single answer value returned by the Create button; Cancel is added separately.
enum class RuleAnswer { Create };

// Builds a rule dialog with condition and action combos and a value field, focuses that field,
// disables Create, then suspends in ask() until the dialog is answered. The answer is not used.
QCoro::Task<> openRuleDialog(ui::Page *page)
{
    ui::Owned<ui::Dialog> dialog(new ui::Dialog(page, "Nueva regla"));
    dialog->addWidget(new QLabel("Si..."));
    auto *field = new QComboBox;
    field->addItems({"El remitente", "El asunto"});
    dialog->addWidget(field);
    auto *value = new ui::TextField("contiene…");
    value->setHint("ej. boletin@tienda.example");
    dialog->addWidget(value);
    dialog->addWidget(new QLabel("Entonces..."));
    auto *action = new QComboBox;
    action->addItems({"Mover a…", "Borrar"});
    dialog->addWidget(action);
    auto *target = new QComboBox;
    target->addItems({"Archivo", "Proyectos"});
    dialog->addWidget(target);
    dialog->setInitialFocus(value->editor());
    dialog->addCancelButton();
    auto *create = dialog->addButton("Crear", RuleAnswer::Create, ui::ButtonStyle::Filled);
    create->setEnabled(false);
    co_await dialog->ask<RuleAnswer>(page);
}

// The organiser's screens with what a user has stored, or with nothing ("-empty"), and
// their dialogs ("-dialog"): rules, notes, calendar.
ui::Page *organiserPage(const QString &scene, MailProvider &provider, MessageCache &cache)
{
    // "-empty" scenes skip seeding. Every other scene stores sample rules, notes or events first,
    // and each await blocks until the entry is saved. The scene's prefix chooses both the seed and
    // the screen: rules, notes, otherwise calendar.
    const bool empty = scene.endsWith("-empty");
    const QString email = "alice@rurido.test";
    // Note and event times are offsets from now (notes 40 and 3 days back, and now; events 2 days
    // back, one minute back, and 5 and 30 days ahead), so past and upcoming cases appear whatever
    // the current day.
    const QDateTime now = QDateTime::currentDateTime();
    if (!empty) {
        using testsupport::await;
        if (scene.startsWith("rules")) {
            // Two move rules and one delete rule for the same account. main signs in only for
            // rules scenes, before this runs.
            await(provider.addRule({std::nullopt, email, "from", "ofertas@tiendaonline.com", RuleAction::move, QString("Archive"), true}));
            await(provider.addRule({std::nullopt, email, "subject", "Factura", RuleAction::move, QString("Clientes/Facturas"), true}));
            await(provider.addRule({std::nullopt, email, "from", "no-reply@redsocial.example", RuleAction::del, std::nullopt, true}));
        } else if (scene.startsWith("notes")) {
            await(cache.saveNote({std::nullopt, "Ideas para el viaje", "Reservar el tren a Lisboa, mirar museos y el barrio de Alfama", now.addDays(-40).toMSecsSinceEpoch()}));
            await(cache.saveNote({std::nullopt, "", "Llamar a la gestoría por la declaración trimestral", now.addDays(-3).toMSecsSinceEpoch()}));
            await(cache.saveNote({std::nullopt, "Lista de la compra", "Pan, leche, tomates, café", now.toMSecsSinceEpoch()}));
        } else {
            await(cache.saveEvent({std::nullopt, "Reunión con el equipo", "Sala 2", now.addDays(-2).toMSecsSinceEpoch()}));
            await(cache.saveEvent({std::nullopt, "Dentista", "", now.addSecs(-60).toMSecsSinceEpoch()}));
            await(cache.saveEvent({std::nullopt, "Cumpleaños de Eva", "Comprar el regalo antes", now.addDays(5).toMSecsSinceEpoch()}));
            await(cache.saveEvent({std::nullopt, "Renovar el pasaporte", "", now.addDays(30).toMSecsSinceEpoch()}));
        }
    }
    ui::Page *page = nullptr;
    if (scene.startsWith("rules")) {
        auto *rules = new RulesScreen(provider, email);
        if (scene.endsWith("-dialog"))
            QTimer::singleShot(0, rules, [rules, &provider, email] { rules->_createRule(provider.mailboxesFor(email)); });
        page = rules;
    } else if (scene.startsWith("notes")) {
        auto *notes = new NotesScreen(cache);
        if (scene.endsWith("-dialog"))
            QTimer::singleShot(100, notes, [notes] { notes->_openNote(notes->notes().value(0)); });
        page = notes;
    } else {
        auto *calendar = new CalendarScreen(cache);
        if (scene.endsWith("-dialog"))
            QTimer::singleShot(100, calendar, [calendar] { calendar->_openEvent(calendar->events().value(2)); });
        page = calendar;
    }
    return page;
}

// --crop x,y,w,h and --zoom n: a part of the shot, enlarged, for a close look.
QRect g_crop;
// Both are set once in main from --crop and --zoom and read by addShot. A default QRect is
// invalid, so without --crop the whole window is kept.
int g_zoom = 1;

void addShot(QWidget *window, const QString &file)
{
    // Crops first, then scales by g_zoom with nearest-pixel sampling. For example, a 100×50 crop
    // at zoom 3 is saved as 300×150 with square pixels.
    QImage shot = window->grab().toImage();
    if (g_crop.isValid())
        shot = shot.copy(g_crop);
    if (g_zoom > 1)
        shot = shot.scaled(shot.size() * g_zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    shot.save(file);
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({"dark", "Dark theme."});
    cli.addOption({"scene", "pieces, lists, dialog, date, years, time, drawer, sheet, login, rail, rules[-empty|-dialog], notes[...], calendar[...]", "name", "pieces"});
    cli.addOption({"size", "Window size WxH.", "size", "1280x800"});
    cli.addOption({"shot", "Save a screenshot and quit.", "file"});
    cli.addOption({"switch", "Screenshot before and after a live switch to the other theme."});
    cli.addOption({"crop", "Save only x,y,w,h of the window.", "rect"});
    cli.addOption({"zoom", "Enlarge the shot n times.", "n", "1"});
    cli.process(app);
    if (cli.isSet("crop")) {
        const QStringList c = cli.value("crop").split(',');
        // Missing parts of --crop become 0 and give an invalid rect that addShot ignores. For
        // example, "10,10,200" has width 200 but height 0.
        g_crop = QRect(c.value(0).toInt(), c.value(1).toInt(), c.value(2).toInt(), c.value(3).toInt());
    }
    // A zoom below 1, or a non-numeric one where toInt() gives 0, is raised to 1.
    g_zoom = qMax(1, cli.value("zoom").toInt());
    ui::setAnimationsEnabled(false);
    const bool dark = cli.isSet("dark");
    theme::applyAppTheme(app, dark ? theme::buildAppDarkTheme() : theme::buildAppTheme());
    const QStringList wh = cli.value("size").split('x');
    const QString scene = cli.value("scene");

    QTemporaryDir tmp;
    MessageCache cache([path = tmp.path()] { return path; });
    testsupport::FakeCredentialStore credentials;
    testsupport::FakeMailServer server;
    server.folders = testsupport::standardFolders();
    server.passwords = {{"alice@rurido.test", "demo"}};
    MailProvider provider([&server]() -> std::shared_ptr<MailService> {
        return std::make_shared<testsupport::FakeMailService>(server);
    }, cache, credentials);
    // Only rules scenes sign in, because adding rules and the rules dialog's mailbox list both go
    // through the provider for the account.
    if (scene.startsWith("rules"))
        testsupport::await(provider.login("alice@rurido.test", "demo"));

    QMainWindow window;
    window.resize(wh.value(0).toInt(), wh.value(1).toInt());
    auto *stack = new ui::PageStack;
    window.setCentralWidget(stack);

    if (scene.startsWith("rules") || scene.startsWith("notes") || scene.startsWith("calendar")) {
        stack->replaceAll(organiserPage(scene, provider, cache));
    } else if (scene == "lists") {
        stack->replaceAll(listsPage());
    } else if (scene == "login") {
        // The error text contains HTML tags, including an image tag, so the shot shows how the
        // login screen presents such text.
        stack->replaceAll(new LoginScreen(provider, false,
                                          QString("No se pudo conectar a mail.rurido.test. <b>x</b><img src=file:///etc/passwd>")));
    } else if (scene == "rail") {
        auto *page = new ui::Page;
        page->setTitle("Todas las cuentas");
        auto *body = new QWidget;
        auto *h = new QHBoxLayout(body);
        h->setContentsMargins(0, 0, 0, 0);
        auto *rail = new AppRail(provider);
        // The rail's mail badge is set to 120 directly to show a multi-digit count.
        rail->mailBadge()->setCount(120);
        h->addWidget(rail);
        auto *empty = new QLabel("Elige un correo para leerlo");
        empty->setAlignment(Qt::AlignCenter);
        empty->setProperty("tone", "muted");
        h->addWidget(empty, 1);
        page->contentLayout()->addWidget(body);
        stack->replaceAll(page);
    } else {
        ui::Page *page = piecesPage();
        stack->replaceAll(page);
        // Overlays open on the first event-loop pass, after the page is in the stack. Any scene
        // name not matched here, including pieces, falls through to the snack bar.
        if (scene == "dialog") {
            QTimer::singleShot(0, page, [page] { openRuleDialog(page); });
        } else if (scene == "date" || scene == "years") {
            QTimer::singleShot(0, page, [page, scene] {
                // date and years open the same picker with a fixed date and range. years then
                // finds the picker among the window's children and switches it to its year list.
                ui::pickDate(page, QDate(2026, 12, 5), QDate(2020, 1, 1), QDate(2100, 1, 1));
                if (scene == "years")
                    page->window()->findChild<ui::DatePicker *>()->setYearListVisible(true);
            });
        } else if (scene == "time") {
            QTimer::singleShot(0, page, [page] { ui::pickTime(page, QTime(17, 5)); });
        } else if (scene == "drawer") {
            page->setDrawer(listRows());
            QTimer::singleShot(0, page, [page] { page->openDrawer(); });
        } else if (scene == "sheet") {
            QTimer::singleShot(0, page, [page] {
                ui::BottomSheet::choose(page, "Posponer",
                                        {{"En 1 hora", ui::glyphIcon(ui::Glyph::Clock, liveColor(&theme::Components::text))},
                                         {"En 3 horas", ui::glyphIcon(ui::Glyph::Clock, liveColor(&theme::Components::text))},
                                         {"Mañana a las 9 a.m.", ui::glyphIcon(ui::Glyph::Sun, liveColor(&theme::Components::text))}});
            });
        } else {
            QTimer::singleShot(0, page, [page] { ui::showSnackBar(page, "Correo enviado"); });
        }
    }
    window.show();

    // Without --shot the window stays open for a person to look at.
    if (!cli.isSet("shot"))
        return app.exec();
    const QString file = cli.value("shot");
    // Waits 300 ms so layout and the zero-delay overlays are in place before the grab.
    QTimer::singleShot(300, &app, [&] {
        if (cli.isSet("switch")) {
            QString base = file;
            // Drops the last four characters, the ".png", so --shot out.png yields out-before.png
            // now and, after the live switch to the other theme, out-after.png.
            base.chop(4);
            addShot(&window, base + "-before.png");
            theme::applyAppTheme(app, dark ? theme::buildAppTheme() : theme::buildAppDarkTheme());
            // base is captured by value because the outer lambda's local is gone when this timer
            // fires. The 200 ms pause lets the new theme repaint before the second shot.
            QTimer::singleShot(200, &app, [&, base] {
                addShot(&window, base + "-after.png");
                app.quit();
            });
            return;
        }
        addShot(&window, file);
        app.quit();
    });
    return app.exec();
}
