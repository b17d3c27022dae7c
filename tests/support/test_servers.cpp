/*
 * Reads the fixture's servers.json into a TestServers value and drives the fixture's helper script
 * as a child process. load() fills the public endpoint fields, the user list and the private tool
 * and interpreter paths. It sets m_valid only when both main ports, the tool path and at least one
 * user are present, and every helper call checks that flag first. Each wrapper builds an argument
 * list, command first, and hands it to run(), which blocks until the helper exits or times out and
 * keeps any failure text in m_error. runLater() follows the same steps on a QCoro process and
 * returns a ToolRun instead of touching m_error.
 */
#include "test_servers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoroProcess>

namespace testsupport {

namespace {

// Upper bound in milliseconds for one helper run, shared by run() and runLater(). When it expires
// the child is killed and the call fails with a "timed out" error.
constexpr int kHelperTimeoutMs = 60000;

quint16 portOf(const QJsonObject &ports, const char *name)
{
    // A missing or non-numeric key gives toInt()'s 0, which load() treats as an absent port for
    // IMAPS and SMTPS.
    return static_cast<quint16>(ports.value(QLatin1String(name)).toInt());
}

}  // namespace

TestServers TestServers::load()
{
    return load(qEnvironmentVariable("RURIDO_TEST_STATE_DIR"));
}

TestServers TestServers::load(const QString &stateDir)
{
    // Each early return leaves m_valid false with m_error set, so callers only need isValid() and
    // lastError(). stateDir is stored even when it is empty.
    TestServers s;
    s.stateDir = stateDir;
    if (stateDir.isEmpty()) {
        s.m_error = QStringLiteral("RURIDO_TEST_STATE_DIR is not set (run the test through ctest)");
        return s;
    }
    QFile file(stateDir + QStringLiteral("/servers.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        s.m_error = file.fileName() + QStringLiteral(" is missing: are the mailservers fixtures running?");
        return s;
    }
    QJsonParseError parseError;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll(), &parseError).object();
    // Failure is detected through parseError and not through the returned object, because object()
    // of an unparsable document is simply empty.
    if (parseError.error != QJsonParseError::NoError) {
        s.m_error = file.fileName() + QStringLiteral(": ") + parseError.errorString();
        return s;
    }
    // Keys missing from the JSON come out as empty strings or port 0. Only the four values checked
    // below make the result invalid.
    const QJsonObject ports = root.value(QLatin1String("ports")).toObject();
    s.host = root.value(QLatin1String("host")).toString();
    s.tlsPeerName = root.value(QLatin1String("tls_peer_name")).toString();
    s.imapPort = portOf(ports, "imaps");
    s.imapNoMovePort = portOf(ports, "imaps_nomove");
    s.smtpPort = portOf(ports, "smtps");
    s.silentPort = portOf(ports, "silent");
    s.otherCaPort = portOf(ports, "other_ca");
    s.proxyPort = portOf(ports, "proxy");
    s.caFile = root.value(QLatin1String("ca_file")).toString();
    s.otherCaFile = root.value(QLatin1String("other_ca_file")).toString();
    s.dovecotConfig = root.value(QLatin1String("dovecot_config")).toString();
    s.smtpSpool = root.value(QLatin1String("smtp_spool")).toString();
    s.logDir = root.value(QLatin1String("log_dir")).toString();
    s.m_tool = root.value(QLatin1String("tool")).toString();
    s.m_python = root.value(QLatin1String("python")).toString();
    // Each array entry yields one TestUser, with its tags appended in file order. A non-object
    // entry becomes a user with empty email and password.
    const QJsonArray users = root.value(QLatin1String("users")).toArray();
    for (const QJsonValue &value : users) {
        const QJsonObject u = value.toObject();
        TestUser user{u.value(QLatin1String("email")).toString(), u.value(QLatin1String("password")).toString(), {}};
        const QJsonArray tags = u.value(QLatin1String("tags")).toArray();
        for (const QJsonValue &tag : tags)
            user.tags.append(tag.toString());
        s.users.append(user);
    }
    // The silent, other-CA, proxy and no-MOVE ports may still be 0 here; only the IMAPS and SMTPS
    // ports, the helper path and a non-empty user list are required.
    s.m_valid = s.imapPort != 0 && s.smtpPort != 0 && !s.m_tool.isEmpty() && !s.users.isEmpty();
    if (!s.m_valid)
        s.m_error = file.fileName() + QStringLiteral(" lacks ports, users or the helper path");
    return s;
}

TestUser TestServers::user(const QString &email) const
{
    for (const TestUser &u : users) {
        if (u.email.compare(email, Qt::CaseInsensitive) == 0)
            return u;
    }
    return {};
}

// Returns the first user in file order whose tag list holds the tag exactly (case-sensitive), or
// an empty TestUser when no user has it.
TestUser TestServers::userTagged(const QString &tag) const
{
    for (const TestUser &u : users) {
        if (u.tags.contains(tag))
            return u;
    }
    return {};
}

// qputenv changes only this process's environment. A zero argument falls back to the loaded port:
// applyEnvironment(proxyPort) sets RURIDO_IMAP_PORT to the proxy port and RURIDO_SMTP_PORT to
// smtpPort.
void TestServers::applyEnvironment(quint16 imap, quint16 smtp) const
{
    qputenv("RURIDO_MAIL_CONNECT_HOST", host.toUtf8());
    qputenv("RURIDO_IMAP_PORT", QByteArray::number(imap ? imap : imapPort));
    qputenv("RURIDO_SMTP_PORT", QByteArray::number(smtp ? smtp : smtpPort));
    qputenv("RURIDO_EXTRA_CA_FILE", caFile.toUtf8());
}

// Blocks the calling thread, and its event loop, until the child exits or kHelperTimeoutMs passes.
// arguments must hold the command first, because that element is moved in front of the state
// folder.
bool TestServers::run(const QStringList &arguments, const QByteArray &input, QByteArray *output)
{
    if (!m_valid)
        return false;
    // The command line becomes tool, command, state folder, then the rest. For example, {"seed",
    // user, "INBOX", "5"} runs tool seed <stateDir> user INBOX 5.
    QStringList argv{m_tool, arguments.first(), stateDir};
    argv.append(arguments.mid(1));
    QProcess process;
    // An empty interpreter path in servers.json falls back to /usr/bin/python3.
    process.start(m_python.isEmpty() ? QStringLiteral("/usr/bin/python3") : m_python, argv);
    if (!process.waitForStarted()) {
        m_error = QStringLiteral("cannot run ") + m_tool + QStringLiteral(": ") + process.errorString();
        return false;
    }
    if (!input.isEmpty())
        process.write(input);
    // Closing the write channel signals end of input even when nothing was written. Without it, a
    // helper reading "-" from stdin would wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(kHelperTimeoutMs)) {
        process.kill();
        // This second wait reaps the killed child before the QProcess is destroyed.
        process.waitForFinished();
        m_error = QStringLiteral("testservers %1 timed out").arg(arguments.first());
        return false;
    }
    // A crash and a non-zero exit code both count as failure. The trimmed stderr becomes the error
    // text, or a generic "failed" message when stderr is empty.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QString::fromUtf8(process.readAllStandardError()).trimmed();
        if (m_error.isEmpty())
            m_error = QStringLiteral("testservers %1 failed").arg(arguments.first());
        return false;
    }
    // Clearing the error on success makes lastError() describe only the most recent failure.
    m_error.clear();
    // stdout is read only after the child has exited, and only when the caller passed a buffer.
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

bool TestServers::seed(const QString &user, const QString &folder, int count, const SeedOptions &options)
{
    // Options become flags after the positional user, folder and count. subjectPrefix is sent as
    // --subject followed by its value, and only when it is non-empty.
    QStringList args{QStringLiteral("seed"), user, folder, QString::number(count)};
    if (options.sizeMix)
        args << QStringLiteral("--size-mix");
    if (options.attachments)
        args << QStringLiteral("--attachments");
    if (options.seen)
        args << QStringLiteral("--seen");
    if (!options.subjectPrefix.isEmpty())
        args << QStringLiteral("--subject") << options.subjectPrefix;
    return run(args);
}

// The message goes in through stdin, marked by the "-" argument. Flags are joined into one
// space-separated value, so {"\\Seen", "\\Flagged"} is passed as the single argument "\Seen
// \Flagged".
std::optional<quint32> TestServers::append(const QString &user, const QString &folder, const QByteArray &message,
                                           const QStringList &flags, const QString &date)
{
    // --flags comes last: it takes any number of values.
    QStringList args{QStringLiteral("append"), user, folder, QStringLiteral("-")};
    if (!date.isEmpty())
        args << QStringLiteral("--date") << date;
    if (!flags.isEmpty())
        args << QStringLiteral("--flags") << flags.join(QLatin1Char(' '));
    QByteArray out;
    if (!run(args, message, &out))
        return std::nullopt;
    bool ok = false;
    // The helper's stdout is trimmed before parsing, so " 42\n" yields UID 42. Output that is not
    // a number turns a successful run into nullopt with its own error text.
    const quint32 uid = out.trimmed().toUInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("append printed no UID");
        return std::nullopt;
    }
    return uid;
}

bool TestServers::deliver(const QString &recipient, const QByteArray &message)
{
    // Sends one message through stdin, named by the "-" argument.
    return run({QStringLiteral("deliver"), recipient, QStringLiteral("-")}, message);
}

// Writes each message to a file named by its index (0, 1, 2, …) in a temporary directory and
// passes the paths in list order in a single helper call. The directory and its files are deleted
// when dir goes out of scope, which happens after run() has returned. With an empty list the
// helper gets only the recipient.
bool TestServers::deliverAll(const QString &recipient, const QList<QByteArray> &messages)
{
    QTemporaryDir dir;
    QStringList args{QStringLiteral("deliver"), recipient};
    for (qsizetype i = 0; i < messages.size(); ++i) {
        QFile file(dir.filePath(QString::number(i)));
        // A short write counts as a failure, just as a failed open does.
        if (!file.open(QIODevice::WriteOnly) || file.write(messages[i]) != messages[i].size()) {
            m_error = QStringLiteral("cannot write ") + file.fileName();
            return false;
        }
        args << file.fileName();
    }
    return run(args);
}

// Each output line holds a tab-separated uid, the space-separated flags and the subject. Blank
// lines are skipped. A line with fewer than three fields fails the whole call, and no partial list
// is returned.
std::optional<QList<ListedMessage>> TestServers::list(const QString &user, const QString &folder)
{
    QByteArray out;
    if (!run({QStringLiteral("list"), user, folder}, {}, &out))
        return std::nullopt;
    QList<ListedMessage> messages;
    const QList<QByteArray> lines = out.split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 3) {
            m_error = QStringLiteral("unexpected list line: ") + QString::fromUtf8(line);
            return std::nullopt;
        }
        ListedMessage m;
        // A non-numeric uid field gives 0 here rather than an error.
        m.uid = fields[0].toUInt();
        m.flags = QString::fromUtf8(fields[1]).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Tabs inside the subject are put back, so "7\t\\Seen\tA\tB" yields uid 7, flags {"\Seen"}
        // and subject "A\tB".
        m.subject = QString::fromUtf8(fields.mid(2).join('\t'));
        messages.append(m);
    }
    return messages;
}

bool TestServers::reset(const QString &user)
{
    return run({QStringLiteral("reset"), user});
}

bool TestServers::expungeOther(const QString &user, const QString &folder, quint32 uid)
{
    return run({QStringLiteral("expunge-other"), user, folder, QString::number(uid)});
}

bool TestServers::kick(const QString &user)
{
    return run({QStringLiteral("kick"), user});
}

bool TestServers::restart()
{
    return run({QStringLiteral("restart")});
}

bool TestServers::proxyCut(qint64 afterBytes, bool every)
{
    // afterBytes is passed as a decimal argument, and every adds --every.
    QStringList args{QStringLiteral("proxy-cut"), QString::number(afterBytes)};
    if (every)
        args << QStringLiteral("--every");
    return run(args);
}

bool TestServers::proxyCutOn(const QString &command, qint64 afterBytes)
{
    return run({QStringLiteral("proxy-cut"), QString::number(afterBytes), QStringLiteral("--on"), command});
}

bool TestServers::proxyOff()
{
    // Disarms the proxy through the same proxy-cut command, with "off" in place of the byte count.
    return run({QStringLiteral("proxy-cut"), QStringLiteral("off")});
}

bool TestServers::proxyStall(int seconds)
{
    return run({QStringLiteral("proxy-stall"), QString::number(seconds)});
}

bool TestServers::smtpFault(const QString &mode, const QString &login)
{
    QStringList args{QStringLiteral("smtp-fault"), mode};
    // The login argument is added only when it is non-empty, so without one the helper receives
    // the mode alone.
    if (!login.isEmpty())
        args << login;
    return run(args);
}

// Non-blocking counterpart of run(), with the same command line and timeout. The waits suspend on
// qCoro(process), and the outcome goes into the returned ToolRun instead of m_error, which is why
// this method can be const. arguments and input are taken by value so they stay alive across the
// suspensions.
QCoro::Task<ToolRun> TestServers::runLater(QStringList arguments, QByteArray input) const
{
    ToolRun result;
    if (!m_valid) {
        result.error = QStringLiteral("no test servers");
        co_return result;
    }
    QStringList argv{m_tool, arguments.first(), stateDir};
    argv.append(arguments.mid(1));
    QProcess process;
    auto awaitable = qCoro(process);  // named: no temporaries inside a co_await (GCC 12)
    const QString python = m_python.isEmpty() ? QStringLiteral("/usr/bin/python3") : m_python;
    const bool started = co_await awaitable.start(python, argv);
    if (!started) {
        result.error = QStringLiteral("cannot run ") + m_tool + QStringLiteral(": ") + process.errorString();
        co_return result;
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    const bool finished = co_await awaitable.waitForFinished(kHelperTimeoutMs);
    if (!finished) {
        // After a timeout the kill and the reaping wait run inside the coroutine and block
        // briefly.
        process.kill();
        process.waitForFinished();
        result.error = QStringLiteral("testservers %1 timed out").arg(arguments.first());
        co_return result;
    }
    // Unlike run(), this captures stdout even when the helper fails.
    result.output = process.readAllStandardOutput();
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.ok) {
        result.error = QString::fromUtf8(process.readAllStandardError()).trimmed();
        if (result.error.isEmpty())
            result.error = QStringLiteral("testservers %1 failed").arg(arguments.first());
    }
    co_return result;
}

}  // namespace testsupport
