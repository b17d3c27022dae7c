// The credential store over a real Secret Service: an unlocked keyring daemon in a private
// D-Bus session under a throw-away HOME (tests/support/with-secret-service).

#include <QtTest>

#include "async_test.h"
#include "platform/secret_store.h"
#include "services/credential_store.h"

#include <cstdio>

using platform::SecretStore;
using platform::SecretStoreError;
using testsupport::await;
using testsupport::errorOf;

namespace {

// Service name the store is built with and the "server" attribute secret-tool is asked for, so a
// lookup finds what the store wrote only when the store files its item under server=kService and
// user=kKey.
const QString kService = QStringLiteral("Rurido-test");
// Every case shares this one key: init removes it before each case, storeRaw writes it directly,
// and secret-tool looks it up as the "user" attribute.
const QString kKey = QString::fromLatin1(CredentialStore::kStorageKey);
// The exact text each of the four operations must report in the child run with no bus;
// failsWithoutSecretService fills it into every %1 of its expected output.
const QString kUnavailable = QStringLiteral("No se pudo acceder al almacén seguro de contraseñas.");
// Set in the child process that runs the store with no bus to talk to.
const char *const kNoServiceProbe = "RURIDO_TEST_NO_SECRET_SERVICE";
// Saved by the child that has no Secret Service, then searched for in the child's home and, once
// noPasswordOutsideTheKeyring adds it to passwordsUsed, in the main home too.
const QString kProbePassword = QStringLiteral("ProbeSecret-7f3a9c");

using MaybeText = std::optional<QString>;

// "Kind: text" of an error, or "ok".
QString describe(const std::exception_ptr &error)
{
    // A null pointer means the awaited operation finished without throwing, so the child prints
    // "ok" for it.
    if (!error)
        return QStringLiteral("ok");
    try {
        // Rethrowing lets the catch clauses sort the error by type; they are tried in order, so
        // the two specific types must stay above std::exception or a type derived from it would be
        // reported as "other".
        std::rethrow_exception(error);
    } catch (const SecretStoreError &e) {
        return QStringLiteral("SecretStoreError: ") + QString::fromUtf8(e.what());
    } catch (const CredentialFormatError &e) {
        return QStringLiteral("CredentialFormatError: ") + QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("unknown");
}

// The value under the store's key as the Secret Service holds it, read with its own client.
QByteArray lookupWithSecretTool()
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("server"), kService, QStringLiteral("user"), kKey});
    // Waits 30 seconds at most; a hang or crash yields a sentinel that equals no expected value,
    // so the comparison fails and shows it.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit)
        return "<secret-tool failed>";
    // A non-zero exit means no item matched, shown as "<absent>"; otherwise stdout is returned as
    // is, and the cases compare it byte for byte with compact JSON.
    return tool.exitCode() == 0 ? tool.readAllStandardOutput() : QByteArray("<absent>");
}

// Files under `root` (outside `skipDir`) whose bytes contain any of `secrets`, as UTF-8 or
// base64 of it.
QStringList filesLeaking(const QString &root, const QString &skipDir, const QStringList &secrets)
{
    QStringList leaking;
    // Hidden and System bring in dot files and special entries, and Subdirectories walks the whole
    // tree under root.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The trailing slash keeps a sibling whose name merely starts with the skipped directory's
        // name, such as "keyrings2", in the scan; an empty skipDir skips nothing.
        if (!skipDir.isEmpty() && path.startsWith(skipDir + u'/'))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;  // sockets
        const QByteArray bytes = file.readAll();
        for (const QString &secret : secrets) {
            const QByteArray utf8 = secret.toUtf8();
            // The base64 form is checked too, so a secret written encoded rather than as plain
            // text still counts; a file holding two secrets is listed twice.
            if (bytes.contains(utf8) || bytes.contains(utf8.toBase64()))
                leaking << path;
        }
    }
    // Callers compare this with an empty list, so a failure prints the leaking paths.
    return leaking;
}

// Child process: every operation must fail when no Secret Service can be reached.
int runWithoutSecretService()
{
    // The child builds its own store; each operation is awaited separately through errorOf, so one
    // failure does not keep the next from running.
    CredentialStore store(std::make_shared<SecretStore>(kService));
    const QString save = describe(errorOf(store.saveAccount(QStringLiteral("probe@rurido.test"), kProbePassword)));
    const QString read = describe(errorOf(store.readAll()));
    // _writeAll is driven directly so the raw write path is covered as well as the public ones.
    const QString write = describe(errorOf(store._writeAll({{QStringLiteral("probe@rurido.test"), kProbePassword}})));
    const QString clear = describe(errorOf(store.clearAll()));
    // The parent compares this whole output as text, so any change to its order or format must be
    // matched in failsWithoutSecretService.
    std::printf("saveAccount %s\nreadAll %s\n_writeAll %s\nclearAll %s\n", qPrintable(save), qPrintable(read),
                qPrintable(write), qPrintable(clear));
    // The exit code is 0 whatever the operations did; the verdict comes from the printed lines.
    return 0;
}

}  // namespace

// QtTest runs the private slots in declaration order, which noPasswordOutsideTheKeyring needs in
// order to run after every other case.
class TestCredentialStore : public QObject {
    Q_OBJECT

    std::shared_ptr<SecretStore> secrets = std::make_shared<SecretStore>(kService);
    // Built on the same shared SecretStore as secrets, so raw reads and writes through secrets and
    // the store's own operations see one item; secrets is declared first because members are
    // initialised in declaration order.
    CredentialStore store{secrets};
    // Set in initTestCase from the wrapper's variable and scanned for leaked passwords at the end.
    QString home;
    // The daemon's keyring files, the one place a password is meant to be written, so the final
    // scan skips them.
    QString keyringDir;
    // Every password stored by the cases, looked for in plain files at the end.
    QStringList passwordsUsed;

    // Writes text under kKey without going through CredentialStore, to plant empty or malformed
    // values the store itself would not write.
    void storeRaw(const QString &value) { await(secrets->write(kKey, value)); }

private Q_SLOTS:
    void initTestCase()
    {
        home = qEnvironmentVariable("RURIDO_SECRET_SERVICE_HOME");
        // The cases remove and overwrite the item under kKey, so they run only when the wrapper's
        // variable is set and equals the current home; any other run fails here before touching a
        // keyring.
        if (home.isEmpty() || home != QDir::homePath())
            QFAIL("run through tests/support/with-secret-service: it keeps the user's keyring out of reach");
        // The private keyring daemon keeps its files under XDG_DATA_HOME, which the wrapper points
        // inside the throw-away home.
        keyringDir = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/keyrings");
    }

    // Runs before each case and each data row, so every case starts with no item under kKey.
    void init() { await(secrets->remove(kKey)); }

    void nothingStoredMeansNoAccounts_data()
    {
        QTest::addColumn<MaybeText>("stored");
        QTest::newRow("absent") << MaybeText();
        // Both an absent item and a stored empty string must read as an empty list; only the
        // second exists as an item in the keyring.
        QTest::newRow("empty text") << MaybeText(QString());
    }

    void nothingStoredMeansNoAccounts()
    {
        QFETCH(MaybeText, stored);
        if (stored)
            storeRaw(*stored);
        // Confirms the precondition first: the raw read gives back exactly what was planted,
        // std::nullopt for the absent row and an empty string for the other.
        QCOMPARE(await(secrets->read(kKey)), stored);
        QCOMPARE(await(store.readAll()), QList<StoredCredential>());
    }

    void saveReplacesInPlaceOrAppends()
    {
        const QString ana = QStringLiteral("ana@rurido.test");
        const QString beto = QStringLiteral("beto@rurido.test");
        // Added before the saves so the final leak scan covers them even if this case fails part
        // way.
        passwordsUsed << QStringLiteral("AnaFirst-91x") << QStringLiteral("BetoOnly-52q")
                      << QStringLiteral("AnaSecond-13z") << QStringLiteral("AnaUpper-77k");
        await(store.saveAccount(ana, QStringLiteral("AnaFirst-91x")));
        await(store.saveAccount(beto, QStringLiteral("BetoOnly-52q")));
        // A second save for ana replaces her password where it stands: the expected list keeps ana
        // first, ahead of beto, rather than moving her to the end.
        await(store.saveAccount(ana, QStringLiteral("AnaSecond-13z")));

        const QList<StoredCredential> expected{{ana, QStringLiteral("AnaSecond-13z")},
                                               {beto, QStringLiteral("BetoOnly-52q")}};
        QCOMPARE(await(store.readAll()), expected);
        // The raw item is a compact JSON array of objects with "email" before "password", in save
        // order, with no white space between tokens.
        QCOMPARE(lookupWithSecretTool(),
                 QByteArray(R"([{"email":"ana@rurido.test","password":"AnaSecond-13z"},)"
                            R"({"email":"beto@rurido.test","password":"BetoOnly-52q"}])"));

        // Letter case counts: another address, appended.
        await(store.saveAccount(QStringLiteral("ANA@rurido.test"), QStringLiteral("AnaUpper-77k")));
        const QList<StoredCredential> all = await(store.readAll());
        QCOMPARE(all.size(), 3);
        // The first two entries are untouched by the append: same order, same passwords.
        QCOMPARE(all.mid(0, 2), expected);
        QCOMPARE(all[2], (StoredCredential{QStringLiteral("ANA@rurido.test"), QStringLiteral("AnaUpper-77k")}));
    }

    void clearAll()
    {
        await(store.clearAll());  // nothing stored: still fine
        passwordsUsed << QStringLiteral("ClearMe-40p");
        await(store.saveAccount(QStringLiteral("ana@rurido.test"), QStringLiteral("ClearMe-40p")));
        await(store.clearAll());
        QCOMPARE(await(store.readAll()), QList<StoredCredential>());
        // After clearAll no item remains at all: secret-tool exits non-zero and the helper reports
        // "<absent>", rather than finding an empty value.
        QCOMPARE(lookupWithSecretTool(), QByteArray("<absent>"));
    }

    void malformedValueFails_data()
    {
        QTest::addColumn<QString>("stored");
        // Every row holds this password so that an error text quoting the value shows up.
        const QString secret = QStringLiteral("OtherSecret-8d2");
        passwordsUsed << secret;
        // Rows cover a missing field, a wrong value type, a wrong element or top-level shape, text
        // that is not JSON, JSON cut short and lone white space; unlike the empty text row of
        // nothingStoredMeansNoAccounts, a single space must be an error.
        QTest::newRow("element without password")
            << QStringLiteral(R"([{"email":"a@rurido.test","password":"%1"},{"email":"b@rurido.test"}])").arg(secret);
        QTest::newRow("element without email") << QStringLiteral(R"([{"password":"%1"}])").arg(secret);
        QTest::newRow("password not a string")
            << QStringLiteral(R"([{"email":"%1","password":12345}])").arg(secret);
        QTest::newRow("element not an object") << QStringLiteral(R"(["%1"])").arg(secret);
        QTest::newRow("object, not an array")
            << QStringLiteral(R"({"email":"a@rurido.test","password":"%1"})").arg(secret);
        QTest::newRow("not JSON") << QStringLiteral("a@rurido.test:%1").arg(secret);
        QTest::newRow("cut short") << QStringLiteral(R"([{"email":"a@rurido.test","password":"%1"})").arg(secret);
        QTest::newRow("white space only") << QStringLiteral(" ");
    }

    void malformedValueFails()
    {
        QFETCH(QString, stored);
        storeRaw(stored);

        const QString error = describe(errorOf(store.readAll()));
        // readAll must fail with the format error specifically, not with a store error and not by
        // returning a list.
        QVERIFY2(error.startsWith(QStringLiteral("CredentialFormatError: ")), qPrintable(error));
        // The error text must not quote the stored value; "OtherSecret" is the prefix of the
        // password every row holds.
        QVERIFY2(!error.contains(QStringLiteral("OtherSecret")), qPrintable(error));

        // Saving must not overwrite a list it could not read.
        const QString saveError = describe(errorOf(store.saveAccount(QStringLiteral("c@rurido.test"),
                                                                     QStringLiteral("NeverStored-1"))));
        // The save fails with the same format error, because it has to read the list before it can
        // replace or append an entry.
        QVERIFY2(saveError.startsWith(QStringLiteral("CredentialFormatError: ")), qPrintable(saveError));
        // The planted value is still there byte for byte, so the failed save wrote nothing.
        QCOMPARE(await(secrets->read(kKey)), MaybeText(stored));
    }

    void textRoundTrips_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("storedPassword");  // as JSON text inside the stored array

        // Double quotes are escaped with a backslash, while single quotes and the accented letter
        // go through unescaped.
        QTest::newRow("quotes") << QStringLiteral("ana@rurido.test") << QStringLiteral("di \"hola\" y 'adiós'")
                                << QByteArray("\"di \\\"hola\\\" y 'adiós'\"");
        // Each backslash is doubled and the slash is left as is; the "\\n" in the password is a
        // backslash followed by n, not a newline.
        QTest::newRow("backslash and slash") << QStringLiteral("ana@rurido.test")
                                             << QStringLiteral("C:\\clave\\n/x")
                                             << QByteArray("\"C:\\\\clave\\\\n/x\"");
        QTest::newRow("control characters")
            << QStringLiteral("ana@rurido.test") << QStringLiteral("a\tb\nc\u0001d")
            << QByteArray("\"a\\tb\\nc\\u0001d\"");
        QTest::newRow("non-ASCII") << QStringLiteral("josé@dominio-ñandú.es")
                                   << QStringLiteral("contraseña€日本😀") << QByteArray("\"contraseña€日本😀\"");
        // An empty password is a valid entry, stored as "".
        QTest::newRow("empty password") << QStringLiteral("ana@rurido.test") << QString() << QByteArray("\"\"");
    }

    void textRoundTrips()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QByteArray, storedPassword);
        // An empty password is kept out of the leak list, because every file contains the empty
        // byte string and would be reported.
        if (!password.isEmpty())
            passwordsUsed << password;

        const StoredCredential other{QStringLiteral("beto@rurido.test"), QStringLiteral("BetoPlain-3")};
        passwordsUsed << other.password;
        // other is saved first, so both the expected list and the raw JSON put it first and the
        // row's account second.
        await(store.saveAccount(other.email, other.password));
        await(store.saveAccount(email, password));

        QCOMPARE(await(store.readAll()), (QList<StoredCredential>{other, {email, password}}));
        // The email is spliced in unescaped, so each row's email must be text that JSON writes as
        // is; only the password is given in its escaped form.
        const QByteArray expected = "[{\"email\":\"beto@rurido.test\",\"password\":\"BetoPlain-3\"},"
                                    "{\"email\":\"" + email.toUtf8() + "\",\"password\":" + storedPassword + "}]";
        QCOMPARE(lookupWithSecretTool(), expected);
    }

    void failsWithoutSecretService()
    {
        // A child process whose bus address leads nowhere, with a home of its own.
        QTemporaryDir dir(home + QStringLiteral("/no-service-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString childHome = dir.path() + QStringLiteral("/home");
        QVERIFY(QDir().mkpath(childHome));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Makes the child's main take the runWithoutSecretService path instead of running the
        // tests.
        env.insert(QString::fromLatin1(kNoServiceProbe), QStringLiteral("1"));
        // Points the session bus at a socket path inside the temporary directory, where nothing
        // listens.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + dir.path() + QStringLiteral("/no-bus"));
        // HOME and the three XDG directories all lead into childHome, so whatever the child writes
        // lands where the scan below looks.
        env.insert(QStringLiteral("HOME"), childHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), childHome + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), childHome + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), childHome + QStringLiteral("/.cache"));
        env.remove(QStringLiteral("DISPLAY"));

        QProcess child;
        child.setProcessEnvironment(env);
        // Runs this same test binary with no arguments; main sees the probe variable before any
        // test runs.
        child.start(QCoreApplication::applicationFilePath(), {});
        // Up to 120 seconds for the four operations to give up.
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        // Every operation must fail with SecretStoreError and the same text; "ok" on any line
        // would mean it succeeded without a bus.
        const QString expected = QStringLiteral("saveAccount SecretStoreError: %1\n"
                                                "readAll SecretStoreError: %1\n"
                                                "_writeAll SecretStoreError: %1\n"
                                                "clearAll SecretStoreError: %1\n")
                                     .arg(kUnavailable);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), expected);
        // An empty skipDir scans all of childHome; the probe password must appear nowhere in it.
        QCOMPARE(filesLeaking(childHome, QString(), {kProbePassword}), QStringList());
    }

    // Last: after everything above, no password may sit in a plain file of the private home.
    void noPasswordOutsideTheKeyring()
    {
        passwordsUsed << QStringLiteral("StillStored-64w");
        // One more password is left stored, so the scan runs while the keyring holds a live item.
        await(store.saveAccount(QStringLiteral("ana@rurido.test"), QStringLiteral("StillStored-64w")));
        // The child's probe password is looked for in the main home as well.
        passwordsUsed << kProbePassword;
        // Scans the whole private home except the keyring directory for every password any case
        // used.
        QCOMPARE(filesLeaking(home, keyringDir, passwordsUsed), QStringList());
    }
};

int main(int argc, char **argv)
{
    // Created before the branch, so both the child run and qExec have the application object.
    QCoreApplication app(argc, argv);
    // Only the child started by failsWithoutSecretService has this variable set.
    if (qEnvironmentVariableIsSet(kNoServiceProbe))
        return runWithoutSecretService();
    TestCredentialStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_credential_store.moc"
