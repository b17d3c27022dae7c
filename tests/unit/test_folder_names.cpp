/*
 * Checks how a folder built from a raw LIST path, its delimiter and its attributes gets its
 * display name. INBOX is found by the path's last element in any case. Special-use attributes map
 * to Spanish names, with a fixed role order deciding when several apply, and a junk folder is also
 * recognised by name. Any other folder shows its last path element, decoded from modified UTF-7.
 */
#include "mailproto/folder.h"
#include "services/folder_names.h"

#include <QtTest>

class TestFolderNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void displayName_data()
    {
        QTest::addColumn<QByteArray>("rawPath");
        QTest::addColumn<QByteArray>("flags");  // space-separated LIST attributes
        QTest::addColumn<QString>("expected");
        QTest::newRow("inbox") << QByteArray("INBOX") << QByteArray() << "Entrada";
        QTest::newRow("inbox in small letters") << QByteArray("inbox") << QByteArray() << "Entrada";
        // Only the last path element is compared, so a nested "Inbox" is still the inbox.
        QTest::newRow("nested folder named Inbox") << QByteArray("Viejo/Inbox") << QByteArray() << "Entrada";
        QTest::newRow("sent") << QByteArray("Sent Items") << QByteArray("\\Sent") << "Enviados";
        QTest::newRow("drafts") << QByteArray("Drafts") << QByteArray("\\Drafts") << "Borradores";
        QTest::newRow("trash") << QByteArray("Deleted") << QByteArray("\\Trash") << "Papelera";
        QTest::newRow("junk flag") << QByteArray("Correo no deseado") << QByteArray("\\Junk") << "Spam";
        // With '.' as the delimiter, the last element "JUNK" marks the folder as spam even without
        // the \Junk flag.
        QTest::newRow("junk by name, no flag") << QByteArray("INBOX.JUNK") << QByteArray() << "Spam";
        QTest::newRow("archive") << QByteArray("Archive") << QByteArray("\\Archive") << "Archivo";
        // The first role wins: a trash folder also flagged as archive is the trash.
        QTest::newRow("two roles, order decides") << QByteArray("Mixed") << QByteArray("\\Archive \\Trash")
                                                  << "Papelera";
        // The \Sent attribute outranks a folder named Junk.
        QTest::newRow("sent before junk name") << QByteArray("Junk") << QByteArray("\\Sent") << "Enviados";
        QTest::newRow("plain folder: last element, decoded")
            << QByteArray("Proyectos/Cl&AO0-nica") << QByteArray() << "Clínica";
        // The name must equal the junk name; containing it is not enough.
        QTest::newRow("name only contains junk") << QByteArray("Junkyard") << QByteArray() << "Junkyard";
    }
    void displayName()
    {
        QFETCH(QByteArray, rawPath);
        QFETCH(QByteArray, flags);
        QFETCH(QString, expected);
        // Splitting an empty flags string yields one empty entry. removeAll drops it, so a folder
        // with no flags gets no attributes.
        QList<QByteArray> attributes = flags.split(' ');
        attributes.removeAll(QByteArray());
        // The delimiter is inferred from the path: '.' whenever one appears, otherwise '/', so
        // "Sent Items" and "Viejo/Inbox" both use '/'.
        const QByteArray delimiter = rawPath.contains('.') ? "." : "/";
        const auto folder = mailproto::Folder::fromList(rawPath, delimiter, attributes);
        QCOMPARE(folderDisplayName(folder), expected);
    }
};

QTEST_GUILESS_MAIN(TestFolderNames)
#include "test_folder_names.moc"
