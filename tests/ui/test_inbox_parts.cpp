// The inbox's pieces that need no screen: folder icons and colours, the avatar palette, the
// unread pill, what a message row shows and says, the search filter, and the list model.

#include "mailproto/folder.h"
#include "screens/mail/folder_drawer.h"
#include "screens/mail/inbox_screen.h"
#include "screens/mail/message_list.h"
#include "services/folder_names.h"
#include "ui/controls/avatar.h"
#include "ui/controls/badge.h"
#include "ui/lists/list_roles.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

CachedMessagePtr message(const QString &subject, const QString &fromName, const QString &fromEmail,
                         const QString &toName = {}, const QString &toEmail = {}, qint64 uid = 1)
{
    auto m = std::make_shared<CachedMessage>();
    m->accountEmail = QStringLiteral("yo@rurido.test");
    m->mailboxPath = QStringLiteral("INBOX");
    m->uid = uid;
    m->subject = subject;
    m->fromName = fromName;
    m->fromEmail = fromEmail;
    m->toName = toName;
    m->toEmail = toEmail;
    return m;
}

// Milliseconds since the epoch for noon, local time, on the given day; tile expects 2026-12-05
// built this way to show as "5 dic".
qint64 localNoon(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0)).toMSecsSinceEpoch();
}

// Keeps the input order, so comparing with a QStringList checks both which messages were kept and
// their order.
QStringList subjects(const QList<CachedMessagePtr> &list)
{
    QStringList out;
    for (const auto &m : list)
        out << m->subject;
    return out;
}

}  // namespace

class TestInboxParts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Icon and colour follow the same role order as the folder's name.
    void folderIconAndColour_data()
    {
        // The glyph is carried as an int so the enum compares as a plain number.
        QTest::addColumn<QByteArray>("rawPath");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("glyph");
        QTest::addColumn<uint>("colour");
        const auto row = [](const char *tag, const char *path, const char *flags, const char *name, ui::Glyph glyph,
                            uint colour) {
            QTest::newRow(tag) << QByteArray(path) << QByteArray(flags) << QString(name) << int(glyph) << colour;
        };
        row("inbox", "INBOX", "", "Entrada", ui::Glyph::Inbox, 0xFF2F6FED);
        row("Inbox without flag", "Inbox", "", "Entrada", ui::Glyph::Inbox, 0xFF2F6FED);
        row("sent", "Sent Items", "\\Sent", "Enviados", ui::Glyph::Send, 0xFF34C759);
        row("drafts", "Drafts", "\\Drafts", "Borradores", ui::Glyph::Drafts, 0xFFF5A623);
        row("trash", "Deleted", "\\Trash", "Papelera", ui::Glyph::Delete, 0xFFFF6B4A);
        row("junk flag", "Correo no deseado", "\\Junk", "Spam", ui::Glyph::Report, 0xFFEA5FB5);
        row("Junk without flag", "Junk", "", "Spam", ui::Glyph::Report, 0xFFEA5FB5);
        row("archive", "Archive", "\\Archive", "Archivo", ui::Glyph::Archive, 0xFF9B6BFF);
        // A folder named Junk is spam even though it carries the archive flag: junk ranks above
        // archive.
        row("junk name before archive flag", "Junk", "\\Archive", "Spam", ui::Glyph::Report, 0xFFEA5FB5);
        // With both flags, the trash flag wins over the junk flag.
        row("trash before junk", "Papelera", "\\Junk \\Trash", "Papelera", ui::Glyph::Delete, 0xFFFF6B4A);
        // Only the last segment after the "/" delimiter is the name, and being under Junk does not
        // make the folder spam.
        row("the name, not the path", "Junk/Facturas", "", "Facturas", ui::Glyph::Folder, 0xFF9E9E9E);
        row("any other folder", "Proyectos", "", "Proyectos", ui::Glyph::Folder, 0xFF9E9E9E);
    }
    void folderIconAndColour()
    {
        QFETCH(QByteArray, rawPath);
        QFETCH(QByteArray, flags);
        QFETCH(QString, name);
        QFETCH(int, glyph);
        QFETCH(uint, colour);
        // Splitting an empty string yields one empty entry; removing it gives no attributes for
        // "", and two for "\\Junk \\Trash".
        QList<QByteArray> attributes = flags.split(' ');
        attributes.removeAll(QByteArray());
        const auto folder = mailproto::Folder::fromList(rawPath, "/", attributes);
        QCOMPARE(folderDisplayName(folder), name);
        QCOMPARE(int(FolderDrawer::_iconFor(folder)), glyph);
        QCOMPARE(FolderDrawer::_colorFor(folder).rgba(), QRgb(colour));
        // Spam detection must agree with the naming rules: true exactly for the rows named Spam.
        QCOMPARE(isSpamFolder(folder), name == QLatin1String("Spam"));
    }

    void avatarColour_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("colour");
        // The row names trace the index as the sum of the lower-cased character codes, wrapping
        // after index 7: "abc" is 97+98+99 = 294, index 6, and "h" is 104, back to index 0.
        QTest::newRow("empty: the first colour") << "" << 0xFFAEC9F2u;
        QTest::newRow("abc sums to 294: index 6") << "abc" << 0xFFEFB6A4u;
        QTest::newRow("letter case does not count") << "ABC" << 0xFFEFB6A4u;
        QTest::newRow("b: 98, index 2") << "b" << 0xFFF6CE94u;
        QTest::newRow("d: 100, index 4") << "d" << 0xFFF3B3CCu;
        QTest::newRow("g: 103, index 7") << "g" << 0xFFC7D0DBu;
        QTest::newRow("h: 104, index 0") << "h" << 0xFFAEC9F2u;
        // The expected value comes from the lower-case address, so this row checks only that
        // letter case is ignored, not a fixed colour.
        QTest::newRow("address in capitals") << "ANA@Rurido.Test" << ui::Avatar::colorFromText("ana@rurido.test").rgba();
    }
    void avatarColour()
    {
        QFETCH(QString, text);
        QFETCH(uint, colour);
        QCOMPARE(ui::Avatar::colorFromText(text).rgba(), QRgb(colour));
    }

    void unreadPill()
    {
        // Zero gives empty text, so no number is shown, and anything above 999 is capped at
        // "999+".
        for (auto [count, text] : {std::pair{0, ""}, {1, "1"}, {999, "999"}, {1000, "999+"}, {25000, "999+"}})
            QCOMPARE(ui::Badge::textFor(count, ui::Badge::Shape::Count), QString(text));
    }

    // What a row shows, through the model the list reads.
    void tile_data()
    {
        QTest::addColumn<CachedMessagePtr>("m");
        QTest::addColumn<bool>("unified");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("colourSource");
        QTest::addColumn<QString>("spoken");

        auto received = message("Presupuesto", "Ana Pérez", "ana@x.es");
        // The spoken text joins title, subtitle, date and "no leído" with commas; records start
        // unread, since seenAndUndated has to set isSeen to drop that word.
        QTest::newRow("received, with a name") << received << false << "Ana Pérez" << "Presupuesto" << "A"
                                               << "ana@x.es" << "Ana Pérez, Presupuesto, 5 dic, no leído";
        QTest::newRow("received, address only") << message("Hola", "", "beto@x.es") << false << "beto@x.es" << "Hola"
                                                 << "B" << "beto@x.es" << "beto@x.es, Hola, 5 dic, no leído";
        // When the sender is the account itself, the title becomes "Para:" with the recipient's
        // name, or their address when there is no name, and the avatar letter and colour follow
        // the recipient.
        QTest::newRow("sent by me, other letter case, no recipient name")
            << message("Cena", "Yo", "YO@Rurido.TEST", "", "carla@x.es") << false << "Para: carla@x.es" << "Cena"
            << "C" << "carla@x.es" << "Para: carla@x.es, Cena, 5 dic, no leído";
        QTest::newRow("sent by me to a name") << message("Cena", "Yo", "yo@rurido.test", "Carla", "carla@x.es")
                                              << false << "Para: Carla" << "Cena" << "C" << "carla@x.es"
                                              << "Para: Carla, Cena, 5 dic, no leído";
        // With no sender, the title falls back to a placeholder, the letter to "?", and the empty
        // subject is left out of the spoken text rather than leaving an empty gap.
        QTest::newRow("nobody") << message("", "", "") << false << "Remitente desconocido" << "" << "?" << ""
                                << "Remitente desconocido, 5 dic, no leído";
        // In the unified inbox the subtitle gains " · " and the message's account.
        QTest::newRow("unified inbox") << received << true << "Ana Pérez" << "Presupuesto · yo@rurido.test" << "A"
                                       << "ana@x.es" << "Ana Pérez, Presupuesto · yo@rurido.test, 5 dic, no leído";
    }
    void tile()
    {
        QFETCH(CachedMessagePtr, m);
        QFETCH(bool, unified);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, letter);
        QFETCH(QString, colourSource);
        QFETCH(QString, spoken);
        // The same record is used by two data rows, so the date is set on a copy rather than on
        // the shared object.
        auto dated = std::make_shared<CachedMessage>(*m);
        dated->dateMillis = localNoon(2026, 12, 5);
        MessageListModel model;
        model.setMessages({dated}, unified);
        const QModelIndex row = model.index(0);
        QCOMPARE(row.data(Qt::DisplayRole).toString(), title);
        QCOMPARE(row.data(ui::SubtitleRole).toString(), subtitle);
        QCOMPARE(ui::Avatar::letterFor(row.data(ui::AvatarTextRole).toString()), letter);
        QCOMPARE(row.data(ui::AvatarColorSourceRole).toString(), colourSource);
        QCOMPARE(row.data(ui::TrailingTextRole).toString(), QString("5 dic"));
        QCOMPARE(row.data(Qt::AccessibleTextRole).toString(), spoken);
        // All three emphasis roles are on because the record is unread.
        for (int role : {int(ui::EmphasisRole), int(ui::SubtitleEmphasisRole), int(ui::DotRole)})
            QVERIFY(row.data(role).toBool());
    }

    void seenAndUndated()
    {
        // A seen message drops the emphasis, the dot and "no leído"; a date of 0 counts as no
        // date, so both the trailing text and the spoken date are empty.
        auto m = std::make_shared<CachedMessage>(*message("Hola", "Ana", "ana@x.es"));
        m->isSeen = true;
        m->dateMillis = 0;
        MessageListModel model;
        model.setMessages({m}, false);
        const QModelIndex row = model.index(0);
        QCOMPARE(row.data(ui::TrailingTextRole).toString(), QString());
        QCOMPARE(row.data(Qt::AccessibleTextRole).toString(), QString("Ana, Hola"));
        for (int role : {int(ui::EmphasisRole), int(ui::SubtitleEmphasisRole), int(ui::DotRole)})
            QVERIFY(!row.data(role).toBool());
        // Nobody at all: palette colour 0, as for an empty text.
        const auto nobody = message("", "", "");
        QCOMPARE(ui::Avatar::colorFromText(MessageTile::avatarColorSource(*nobody)), ui::Avatar::palette()[0]);
    }

    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("kept");
        // The order of the expected lists is the input order.
        const QStringList all{"Factura de luz", "Cena del viernes", "Re: Presupuesto"};
        QTest::newRow("empty") << "" << all;
        // A query of only blanks is treated as empty and keeps every message.
        QTest::newRow("blanks") << "  \t " << all;
        QTest::newRow("subject, in capitals") << "FACTURA" << QStringList{"Factura de luz"};
        QTest::newRow("surrounding blanks") << "  factura " << QStringList{"Factura de luz"};
        QTest::newRow("sender name") << "eléctrica" << QStringList{"Factura de luz"};
        QTest::newRow("sender address, in capitals") << "COBROS@" << QStringList{"Factura de luz"};
        // Recipient names and addresses are searched as well as the sender and subject.
        QTest::newRow("recipient name") << "gómez" << QStringList{"Cena del viernes"};
        QTest::newRow("recipient address") << "beto@x" << QStringList{"Cena del viernes"};
        QTest::newRow("several, in list order") << "e" << all;
        // Blanks are trimmed only at the ends; the inner blank must match as it stands.
        QTest::newRow("inner blanks count") << "de luz" << QStringList{"Factura de luz"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, kept);
        const QList<CachedMessagePtr> messages{
            message("Factura de luz", "Eléctrica del Sur", "cobros@luz.es", "Yo", "yo@rurido.test", 1),
            message("Cena del viernes", "Ana", "ana@x.es", "Beto Gómez", "beto@x.es", 2),
            message("Re: Presupuesto", "Carla", "carla@x.es", "", "yo@rurido.test", 3),
        };
        QCOMPARE(subjects(InboxScreen::_filtered(messages, query)), kept);
    }

    // The search keeps the lower-cased text of the list it searched last: a new list of the
    // same length, or a record replaced in it, is searched as it is now.
    void searchFollowsANewList()
    {
        // One search object is reused across calls, so stale lower-cased text from an earlier list
        // would show up as a wrong match below.
        MessageSearch search;
        QList<CachedMessagePtr> list{message("Factura", "Ana", "ana@x.es", {}, {}, 1),
                                     message("Cena", "Beto", "beto@x.es", {}, {}, 2)};
        QCOMPARE(subjects(search.filtered(list, "factura")), QStringList{"Factura"});
        // Same length and same uid, but a new record: the old subject must no longer match.
        list[0] = message("Pedido", "Ana", "ana@x.es", {}, {}, 1);
        QCOMPARE(subjects(search.filtered(list, "factura")), QStringList{});
        QCOMPARE(subjects(search.filtered(list, "pedido")), QStringList{"Pedido"});
        // A query that spans two fields finds nothing.
        QCOMPARE(subjects(search.filtered(list, "pedido ana")), QStringList{});
    }

    // A redraw tells the view only what changed: one row gone, one row new, records replaced.
    void modelChangesInPlace()
    {
        MessageListModel model;
        const auto a = message("a", "Ana", "ana@x.es", {}, {}, 1);
        const auto b = message("b", "Ana", "ana@x.es", {}, {}, 2);
        const auto c = message("c", "Ana", "ana@x.es", {}, {}, 3);
        model.setMessages({a, b, c}, false);
        // The spies start after the first fill, so only the changes below are counted.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // A persistent index follows its row only through fine-grained changes; after a reset it
        // would be invalid.
        const QPersistentModelIndex cRow = model.index(2);

        model.setMessages({a, c}, false);
        QCOMPARE(removed.count(), 1);
        // Argument 1 of rowsRemoved is the first removed row: b's row 1, after which c moves from
        // row 2 to row 1.
        QCOMPARE(removed.first().at(1).toInt(), 1);
        QCOMPARE(cRow.row(), 1);

        const auto n = message("n", "Ana", "ana@x.es", {}, {}, 9);
        model.setMessages({n, a, c}, false);
        QCOMPARE(inserted.count(), 1);
        // The new record n is inserted at the front, row 0.
        QCOMPARE(inserted.first().at(1).toInt(), 0);

        // The same message as a new record (read now): that row is repainted, no more.
        auto aRead = std::make_shared<CachedMessage>(*a);
        aRead->isSeen = true;
        // aRead has a's uid, so it is treated as the same message with new contents: one
        // dataChanged covering row 1 only, and rowOf still finds the old record at row 1.
        model.setMessages({n, aRead, c}, false);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 1);
        QCOMPARE(model.messageAt(1), CachedMessagePtr(aRead));
        QCOMPARE(model.rowOf(*a), 1);
        // Removal, insertion and replacement each avoided a reset.
        QCOMPARE(reset.count(), 0);

        // Changed in two places (a search): one reset.
        model.setMessages({c, n}, false);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.messageAt(0), c);
        // The unified inbox shows the account in every row: a reset too.
        model.setMessages({c, n}, true);
        QCOMPARE(reset.count(), 2);
    }
};

// The test class is declared in this .cpp file, so the generated moc file must be included here
// for Q_OBJECT to link.
QTEST_MAIN(TestInboxParts)
#include "test_inbox_parts.moc"
