// A seeded randomized fault run: two signed-in accounts with new mail on, steady deliveries,
// random user actions through MailProvider and random server faults, then an exact
// reconciliation of the servers, the cache and what the program reported.
//
// The seed is printed first; RURIDO_CHAOS_SEED=N replays that run's schedule of actions and
// faults. RURIDO_CHAOS_SECONDS sets how long the faults go on (90 by default).

#include "async_test.h"
#include "chaos_ledger.h"
#include "fake_credential_store.h"
#include "mailproto/endpoints.h"
#include "mailproto/smtp_client.h"
#include "provider_fixture.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "services/sentences.h"
#include "test_servers.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <QCoroTimer>

#include <algorithm>
#include <list>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

using namespace std::chrono_literals;
using namespace testsupport;
using chaos::Arrival;
using chaos::kGone;
using mailproto::Folder;

namespace {

const QString kAlice = QStringLiteral("alice@rurido.test");
const QString kBob = QStringLiteral("bob@rurido.test");
const QString kCarol = QStringLiteral("carol@otro.test");  // an outside sender
const QStringList kAccounts{kAlice, kBob};
const QString kProjects = QStringLiteral("Proyectos");
constexpr auto kPollPeriod = 600ms;
constexpr int kStallSeconds = 20;

// How new mail reaches the program. Push (IMAP IDLE) joins polling here once the service
// offers it; the run is the same for every mode.
enum class NewMailMode { polling };

class Dice {
public:
    explicit Dice(quint64 seed) : _gen(seed) {}
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(_gen); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(_gen) < p; }
    // An index drawn with the given weights.
    int weighted(const QList<int> &weights)
    {
        int roll = between(0, std::accumulate(weights.begin(), weights.end(), 0) - 1);
        for (int i = 0; i < weights.size(); ++i) {
            if ((roll -= weights[i]) < 0)
                return i;
        }
        return int(weights.size()) - 1;
    }
    template <typename T>
    const T &pick(const QList<T> &list) { return list[between(0, int(list.size()) - 1)]; }

private:
    std::mt19937_64 _gen;
};

// The outcome of a send as the program reported it: a copy sentence after a send that went
// out, the failure's sentence otherwise. Only a send whose message went before the answer was
// lost may have been delivered; the copy of one is stored at most once until the program looks
// for it on a later connection.
bool unconfirmedSend(const QString &sentence)
{
    return sentence == sentences::kSendUnconfirmed;
}

Arrival sentCopy(const std::optional<QString> &note)
{
    if (!note)
        return Arrival::certain;
    return *note == sentences::kSentWithoutCopy ? Arrival::never : Arrival::atMostOnce;
}

QByteArray mail(const QString &from, const QString &to, const QString &subject, const QString &messageId)
{
    return QStringLiteral("From: Remitente <%1>\r\nTo: %2\r\nSubject: %3\r\nDate: %4\r\n"
                          "Message-ID: <%5>\r\n\r\nCuerpo de %3.\r\n")
        .arg(from, to, subject, QDateTime::currentDateTime().toString(Qt::RFC2822Date), messageId)
        .toUtf8();
}

struct Tally {
    QMap<QString, int> counts;
    void add(const QString &what) { ++counts[what]; }
    QString text() const
    {
        QStringList parts;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
        return parts.join(", ");
    }
};

// One run: the drivers share the program, the ledger and the clock.
class ChaosRun {
public:
    ChaosRun(TestServers &servers, MailProvider &provider, quint64 seed, std::chrono::seconds length)
        : _servers(servers), _provider(provider), _seed(seed), _length(length),
          _deliveryDice(seed * 8 + 1), _userDice(seed * 8 + 2), _faultDice(seed * 8 + 3), _sendDice(seed * 8 + 4),
          _cutDice(seed * 8 + 5)
    {
        _clock.start();
    }

    chaos::Ledger ledger;
    Tally tally;
    QStringList infraErrors;  // the test's own tools that failed
    QStringList thrown;       // errors that escaped the program's operations
    QStringList timeline;

    void log(const QString &event, const QString &account = {}, const QString &subject = {})
    {
        const QString line = QStringLiteral("[%1] %2").arg(_clock.elapsed() / 1000.0, 0, 'f', 1).arg(event);
        timeline << line;
        if (!subject.isEmpty())
            ledger.note(account, subject, line);
    }

    qint64 stallEndsAt() const { return _stallEndsAt; }
    qint64 elapsed() const { return _clock.elapsed(); }

    QCoro::Task<> run()
    {
        QCoro::Task<> deliveries = deliver();
        QCoro::Task<> user = act();
        QCoro::Task<> faults = disturb();
        co_await QCoro::sleepFor(_length);
        _stopping = true;
        co_await std::move(deliveries);
        co_await std::move(user);
        co_await std::move(faults);
        while (!_sends.empty()) {
            QCoro::Task<> send = std::move(_sends.front());
            _sends.pop_front();
            co_await std::move(send);
        }
    }

private:
    // Arguments are built into named values before a co_await: GCC 12 destroys temporaries
    // inside a co_await expression twice.
    QCoro::Task<ToolRun> tool(QStringList arguments, QByteArray input = {})
    {
        ToolRun result = co_await _servers.runLater(arguments, input);
        co_return result;
    }

    QString nextSubject(const QString &kind) { return QStringLiteral("Caos %1 %2").arg(++_made).arg(kind); }
    QString messageId() { return QStringLiteral("caos-%1-%2@otro.test").arg(_seed).arg(_made); }

    // --- deliveries from outside, by LMTP or through the SMTPS server ---

    QCoro::Task<> deliver()
    {
        while (!_stopping) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(_deliveryDice.between(400, 1600)));
            if (_stopping)
                break;
            const QString to = _deliveryDice.pick(kAccounts);
            const int kind = _deliveryDice.weighted({70, 15, 15});
            const QString subject = nextSubject(kind == 0 ? "entrega" : kind == 1 ? "[proyecto]" : "[descartar]");
            chaos::Tracked t{to, subject, Arrival::atMostOnce, {"INBOX"}, false, true, {}};
            if (kind == 1)
                t.folders.insert(kProjects);  // the rule may not get to act under faults
            if (kind == 2)
                t.folders.insert("Trash");
            ledger.add(t);  // before it is sent: the callback may tell of it at once
            const bool byLmtp = _deliveryDice.chance(0.7);
            const QByteArray raw = mail(kCarol, to, subject, messageId());
            bool ok = false;
            QString error;
            if (byLmtp) {
                const QStringList args{"deliver", to, "-"};
                const ToolRun done = co_await tool(args, raw);
                ok = done.ok;
                error = done.error;
            } else {
                try {
                    mailproto::SmtpSubmission submission{kCarol, _servers.user(kCarol).password, kCarol, to, raw};
                    const mailproto::Endpoint endpoint = mailproto::smtpEndpoint(MailService::guessMailHost(kCarol));
                    co_await mailproto::sendMail(endpoint, submission, 30s);
                    ok = true;
                } catch (const std::exception &e) {
                    error = QString::fromUtf8(e.what());
                }
            }
            ledger.arrival(to, subject, ok ? Arrival::certain : Arrival::atMostOnce);
            tally.add(QStringLiteral("delivery %1 %2").arg(byLmtp ? "lmtp" : "smtps", ok ? "ok" : "failed"));
            log(QStringLiteral("delivered by %1 to %2: %3%4")
                    .arg(byLmtp ? "LMTP" : "SMTPS", to, ok ? "ok" : "failed: ", error),
                to, subject);
        }
    }

    // --- the user ---

    std::optional<Folder> folderWith(const QString &account, bool Folder::*flag) const
    {
        for (const Folder &f : _provider.mailboxesFor(account)) {
            if (f.*flag)
                return f;
        }
        return std::nullopt;
    }

    QList<CachedMessagePtr> actionable() const
    {
        QList<CachedMessagePtr> out;
        for (const auto &m : _provider.messages()) {
            if (ledger.known(m->accountEmail, m->subject))
                out << m;
        }
        return out;
    }

    // The shown list loaded again, the way the user refreshes it.
    QCoro::Task<> refresh()
    {
        if (_provider.isUnified())
            co_await _provider.loadUnifiedInbox();
        else
            co_await _provider.loadInbox();
    }

    // Runs a message action and tells whether the program reported it failed: its sentence
    // became the error while it ran. An error left with the same sentence from before is
    // cleared first by a refresh, as a user would, so that it cannot be mistaken for this one.
    template <typename Action>
    QCoro::Task<bool> failed(QString sentence, Action action)
    {
        struct Watch {
            QMetaObject::Connection connection;
            ~Watch() { QObject::disconnect(connection); }
        };
        bool failure = false;
        Watch watch{QObject::connect(&_provider, &MailProvider::changed, [this, &failure, sentence] {
            if (_provider.errorMessage() == sentence)
                failure = true;
        })};
        co_await action();
        co_return failure;
    }

    QCoro::Task<> clearLeft(QString sentence)
    {
        if (_provider.errorMessage() == sentence)
            co_await refresh();
    }

    // Sometimes the answer to the action about to start is cut: the server acts on the
    // command (a UID MOVE or STORE) and the program never hears that it did. Sometimes the
    // connection that speaks next is cut within its first bytes instead, wherever that falls.
    QCoro::Task<> maybeCutTheAnswer(QString command)
    {
        if (!_cutDice.chance(0.25))
            co_return;
        QStringList args;
        if (_cutDice.chance(0.7))
            args = QStringList{"proxy-cut", QString::number(_cutDice.between(0, 80)), "--on", command};
        else
            args = QStringList{"proxy-cut", QString::number(_cutDice.between(0, 1500))};
        const ToolRun done = co_await tool(args);
        if (!done.ok)
            infraErrors << done.error;
        tally.add("fault cut at an action");
        log("fault: " + args.join(' '));
    }

    QCoro::Task<> act()
    {
        while (!_stopping) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(_userDice.between(150, 900)));
            if (_stopping)
                break;
            const int what = _userDice.weighted({10, 10, 8, 5, 4, 12, 10, 14, 5, 10});
            // What a screen would get from the program besides its state: nothing, or a crash.
            try {
                co_await actOnce(what);
            } catch (const std::exception &e) {
                static const char *const names[] = {"refresh", "load folder", "load more", "switch account",
                                                    "merged inbox", "delete", "archive", "mark", "snooze", "send"};
                const QString text = QStringLiteral("%1 threw: %2").arg(names[what], QString::fromUtf8(e.what()));
                log(text);
                thrown << text;
            }
        }
    }

    QCoro::Task<> actOnce(int what)
    {
        switch (what) {
        case 0:
            tally.add("action refresh");
            co_await refresh();
            break;
        case 1: {
            const QList<Folder> folders = _provider.mailboxes();
            if (folders.isEmpty())
                break;
            const Folder folder = _userDice.pick(folders);
            tally.add("action load folder");
            log("load " + folder.path);
            co_await _provider.loadFolder(folder);
            break;
        }
        case 2:
            tally.add("action load more");
            co_await _provider.loadMoreMessages();
            break;
        case 3: {
            const QString other = _provider.currentEmail() == kAlice ? kBob : kAlice;
            tally.add("action switch account");
            log("switch to " + other);
            co_await _provider.switchAccount(other);
            break;
        }
        case 4:
            tally.add("action merged inbox");
            co_await _provider.loadUnifiedInbox();
            break;
        case 5:
            co_await deleteOne();
            break;
        case 6:
            co_await archiveOne();
            break;
        case 7:
            co_await toggleSeen();
            break;
        case 8:
            co_await snoozeOne();
            break;
        case 9:
            if (_sendsRunning < 2)
                _sends.push_back(send());
            break;
        }
    }

    QCoro::Task<> deleteOne()
    {
        const QString left = sentences::kDeleteFailed;
        co_await clearLeft(left);
        const QList<CachedMessagePtr> listed = actionable();
        if (listed.isEmpty())
            co_return;
        const CachedMessagePtr m = _userDice.pick(listed);
        const auto trash = folderWith(m->accountEmail, &Folder::isTrash);
        const QString to = !trash || trash->path == m->mailboxPath ? kGone : trash->path;
        const QString command = to == kGone ? QStringLiteral("UID STORE") : QStringLiteral("UID MOVE");
        co_await maybeCutTheAnswer(command);
        const auto action = [this, m] { return _provider.deleteMessage(m); };
        const QString sentence = sentences::kDeleteFailed;
        const bool failure = co_await failed(sentence, action);
        ledger.moved(m->accountEmail, m->subject, to, !failure);
        tally.add(QStringLiteral("action delete %1").arg(failure ? "failed" : "ok"));
        log(QStringLiteral("delete %1/%2 → %3: %4").arg(m->mailboxPath).arg(m->uid).arg(to, failure ? "failed" : "ok"),
            m->accountEmail, m->subject);
    }

    QCoro::Task<> archiveOne()
    {
        const QString left = sentences::kMoveFailed;
        co_await clearLeft(left);
        QList<CachedMessagePtr> listed = actionable();
        listed.removeIf([this](const CachedMessagePtr &m) {
            const auto archive = folderWith(m->accountEmail, &Folder::isArchive);
            return !archive || archive->path == m->mailboxPath;
        });
        if (listed.isEmpty())
            co_return;
        const CachedMessagePtr m = _userDice.pick(listed);
        const QString to = folderWith(m->accountEmail, &Folder::isArchive)->path;
        const QString command = QStringLiteral("UID MOVE");
        co_await maybeCutTheAnswer(command);
        const auto action = [this, m] { return _provider.archiveMessage(m); };
        const QString sentence = sentences::kMoveFailed;
        const bool failure = co_await failed(sentence, action);
        ledger.moved(m->accountEmail, m->subject, to, !failure);
        tally.add(QStringLiteral("action archive %1").arg(failure ? "failed" : "ok"));
        log(QStringLiteral("archive %1/%2: %3").arg(m->mailboxPath).arg(m->uid).arg(failure ? "failed" : "ok"),
            m->accountEmail, m->subject);
    }

    QCoro::Task<> toggleSeen()
    {
        const QString left = sentences::kUpdateFailed;
        co_await clearLeft(left);
        const QList<CachedMessagePtr> listed = actionable();
        if (listed.isEmpty())
            co_return;
        const CachedMessagePtr m = _userDice.pick(listed);
        const bool seen = !m->isSeen;
        const QString command = QStringLiteral("UID STORE");
        co_await maybeCutTheAnswer(command);
        const auto action = [this, m, seen] { return _provider.setMessageSeen(m, seen); };
        const QString sentence = sentences::kUpdateFailed;
        const bool failure = co_await failed(sentence, action);
        ledger.seenSet(m->accountEmail, m->subject, seen, !failure);
        tally.add(QStringLiteral("action mark %1").arg(failure ? "failed" : "ok"));
        log(QStringLiteral("mark %1/%2 %3: %4").arg(m->mailboxPath).arg(m->uid).arg(seen ? "read" : "unread",
                                                                                 failure ? "failed" : "ok"),
            m->accountEmail, m->subject);
    }

    QCoro::Task<> snoozeOne()
    {
        const QList<CachedMessagePtr> listed = actionable();
        if (listed.isEmpty())
            co_return;
        const CachedMessagePtr m = _userDice.pick(listed);
        const int seconds = _userDice.between(3, 40);
        tally.add("action snooze");
        log(QStringLiteral("snooze %1/%2 for %3 s").arg(m->mailboxPath).arg(m->uid).arg(seconds), m->accountEmail,
            m->subject);
        const QDateTime until = QDateTime::currentDateTime().addSecs(seconds);
        co_await _provider.snoozeMessage(m, until);
    }

    // A send from one account to the other, sometimes with the SMTPS server failing it.
    QCoro::Task<> send()
    {
        ++_sendsRunning;
        const QString from = _sendDice.pick(kAccounts);
        const QString to = from == kAlice ? kBob : kAlice;
        const QString subject = nextSubject("envio");
        const auto sent = folderWith(from, &Folder::isSent);
        ledger.add({to, subject, Arrival::atMostOnce, {"INBOX"}, false, true, {}});
        ledger.add({from, subject, Arrival::atMostOnce, {sent ? sent->path : kGone}, true, false, {}});
        const int fault = _sendDice.weighted({65, 12, 12});
        if (fault > 0) {
            const QString mode = fault == 1 ? QStringLiteral("cut-before") : QStringLiteral("cut-after");
            const QStringList args{"smtp-fault", mode, from};
            const ToolRun armed = co_await tool(args);
            if (!armed.ok)
                infraErrors << "smtp-fault: " + armed.error;
            log("SMTPS armed: " + mode + " " + from, from, subject);
        }
        log(QStringLiteral("send from %1 to %2").arg(from, to), to, subject);
        std::optional<QString> note;
        std::optional<QString> failure;
        try {
            const QString body = QStringLiteral("Cuerpo de ") + subject;
            note = co_await _provider.sendMailFrom(from, body, subject, to);
        } catch (const MailConnectionException &e) {
            failure = e.message();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
            thrown << QStringLiteral("a send threw: ") + *failure;
        }
        if (!failure) {
            ledger.arrival(to, subject, Arrival::certain);
            ledger.arrival(from, subject, sentCopy(note));
            tally.add(!note ? "send sent" : *note == sentences::kSentWithoutCopy ? "send sent without copy"
                                                                              : "send sent, copy unconfirmed");
        } else {
            const Arrival arrival = unconfirmedSend(*failure) ? Arrival::atMostOnce : Arrival::never;
            ledger.arrival(to, subject, arrival);
            // The copy is filed only after a send known to have gone out.
            ledger.arrival(from, subject, Arrival::never);
            tally.add(arrival == Arrival::never ? "send failed" : "send unconfirmed");
        }
        const QString said = failure ? "failed: " + *failure : note ? "sent: " + *note : QStringLiteral("sent");
        log("send " + said, to, subject);
        ledger.note(from, subject, "send " + said);
        --_sendsRunning;
    }

    // --- faults ---

    QCoro::Task<> disturb()
    {
        // One stall a run, at a moment of the seed's choosing that leaves it time to end
        // before the faults do; the other faults are drawn as they come.
        const qint64 lastStart = std::chrono::milliseconds(_length).count() - (kStallSeconds + 10) * 1000;
        const qint64 stallAt = lastStart > 15000 ? _faultDice.between(5000, int(lastStart) - 10000) : -1;
        co_await QCoro::sleepFor(std::chrono::milliseconds(_faultDice.between(1000, 4000)));
        while (!_stopping) {
            const bool stallDue = stallAt >= 0 && _stallEndsAt < 0 && _clock.elapsed() >= stallAt
                && _clock.elapsed() <= lastStart;
            const int drawn = _faultDice.weighted({25, 25, 12, 0, 15});
            const int what = stallDue ? 3 : drawn;
            ToolRun done;
            switch (what) {
            case 0: {
                const QString account = _faultDice.pick(kAccounts);
                const QStringList args{"kick", account};
                done = co_await tool(args);
                log("fault: kick " + account);
                tally.add("fault kick");
                break;
            }
            case 1: {
                // Small counts cut whichever connection speaks next (often an action's short
                // answer, lost after the server acted); large ones cut a page being fetched.
                const QString bytes = QString::number(_faultDice.chance(0.5) ? _faultDice.between(0, 600)
                                                                             : _faultDice.between(600, 40000));
                const QStringList args{"proxy-cut", bytes};
                done = co_await tool(args);
                log("fault: cut a connection after " + bytes + " bytes");
                tally.add("fault cut");
                break;
            }
            case 2: {
                log("fault: restart the IMAP server");
                const QStringList args{"restart"};
                done = co_await tool(args);
                log("fault: the IMAP server is back");
                tally.add("fault restart");
                break;
            }
            case 3: {
                const QStringList args{"proxy-stall", QString::number(kStallSeconds)};
                done = co_await tool(args);
                _stallEndsAt = _clock.elapsed() + kStallSeconds * 1000;
                log(QStringLiteral("fault: every IMAP connection stalls for %1 s").arg(kStallSeconds));
                tally.add("fault stall");
                break;
            }
            case 4: {
                const QStringList down{"smtp-fault", "down"};
                done = co_await tool(down);
                log("fault: SMTPS down");
                if (done.ok) {
                    co_await QCoro::sleepFor(std::chrono::milliseconds(_faultDice.between(1000, 6000)));
                    const QStringList up{"smtp-fault", "up"};
                    done = co_await tool(up);
                    log("fault: SMTPS up");
                }
                tally.add("fault smtp down");
                break;
            }
            }
            if (!done.ok)
                infraErrors << done.error;
            qint64 pause = _faultDice.between(3000, 9000);
            if (_stallEndsAt < 0 && stallAt > _clock.elapsed())
                pause = std::min(pause, stallAt - _clock.elapsed());
            co_await QCoro::sleepFor(std::chrono::milliseconds(pause));
        }
    }

    TestServers &_servers;
    MailProvider &_provider;
    const quint64 _seed;
    const std::chrono::seconds _length;
    Dice _deliveryDice, _userDice, _faultDice, _sendDice, _cutDice;
    QElapsedTimer _clock;
    bool _stopping = false;
    int _made = 0;
    qint64 _stallEndsAt = -1;  // none yet
    std::list<QCoro::Task<>> _sends;
    int _sendsRunning = 0;
};

quint64 chosenSeed()
{
    bool ok = false;
    const quint64 seed = qEnvironmentVariable("RURIDO_CHAOS_SEED").toULongLong(&ok);
    return ok ? seed : QRandomGenerator::system()->bounded(1u, 1000000000u);
}

std::chrono::seconds chosenLength()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("RURIDO_CHAOS_SECONDS", &ok);
    return std::chrono::seconds(ok && seconds > 0 ? seconds : 90);
}

}  // namespace

Q_DECLARE_METATYPE(NewMailMode)

class TestProviderChaos : public QObject {
    Q_OBJECT
private:
    TestServers _servers;
    FreshCaches _caches;

    // The server's rows of every folder of the account.
    QList<chaos::Row> serverRows(const QString &account, const QList<Folder> &folders)
    {
        QList<chaos::Row> rows;
        for (const Folder &f : folders) {
            const auto listed = _servers.list(account, f.path);
            if (!listed) {
                qWarning("cannot list %s %s: %s", qPrintable(account), qPrintable(f.path),
                         qPrintable(_servers.lastError()));
                continue;
            }
            for (const ListedMessage &m : *listed)
                rows << chaos::Row{f.path, m.uid, m.subject, m.flags.contains("\\Seen"), m.flags.contains("\\Deleted")};
        }
        return rows;
    }

    // Seeds the account's folders and tells the ledger what is there.
    void seedAccount(chaos::Ledger &ledger, const QString &account)
    {
        const QString who = account.section('@', 0, 0);
        const QList<std::pair<QString, int>> seeds{{"INBOX", 45}, {"Archive", 3}, {kProjects, 2}, {"Trash", 2}};
        for (const auto &[folder, count] : seeds) {
            QVERIFY2(_servers.seed(account, folder, count, SeedOptions{false, false, false, folder + " " + who}),
                     qPrintable(_servers.lastError()));
            const auto listed = _servers.list(account, folder);
            QVERIFY(listed);
            for (const ListedMessage &m : *listed)
                ledger.add({account, m.subject, Arrival::certain, {folder}, false, false, {}});
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        _servers = TestServers::load();
        QVERIFY2(_servers.isValid(), qPrintable(_servers.lastError()));
    }

    void randomFaults_data()
    {
        QTest::addColumn<NewMailMode>("mode");
        QTest::newRow("polling") << NewMailMode::polling;
    }

    void randomFaults()
    {
        QFETCH(NewMailMode, mode);
        const quint64 seed = chosenSeed();
        const std::chrono::seconds length = chosenLength();
        qInfo("chaos seed %llu, %lld s of faults (replay: RURIDO_CHAOS_SEED=%llu)", seed,
              static_cast<long long>(length.count()), seed);

        for (const QString &account : kAccounts)
            QVERIFY(_servers.reset(account));
        QVERIFY(_servers.proxyOff());
        QVERIFY(_servers.smtpFault("off"));
        // Every IMAP connection goes through the proxy that cuts and stalls; SMTPS is direct.
        _servers.applyEnvironment(_servers.proxyPort);

        FakeCredentialStore credentials;
        std::unique_ptr<MessageCache> cache = _caches.next();
        std::vector<std::weak_ptr<MailService>> made;
        auto factory = [mode, &made] {
            auto service = std::make_shared<MailService>();
            made.push_back(service);
            if (mode == NewMailMode::polling)
                service->setPollPeriod(kPollPeriod);
            return service;
        };
        MailProvider provider(factory, *cache, credentials);
        ChaosRun run(_servers, provider, seed, length);
        for (const QString &account : kAccounts) {
            seedAccount(run.ledger, account);
            if (QTest::currentTestFailed())
                return;
        }
        provider.onNewMail = [&run](const CachedMessagePtr &m) {
            run.ledger.announced(m->accountEmail, m->subject);
            run.log(QStringLiteral("announced as new in %1/%2").arg(m->mailboxPath).arg(m->uid), m->accountEmail,
                    m->subject);
        };

        for (const QString &account : kAccounts) {
            QVERIFY(await(provider.login(account, _servers.user(account).password)));
            await(provider.addRule(MailRule{std::nullopt, account, "subject", "[proyecto]", RuleAction::move,
                                            kProjects, true}));
            await(provider.addRule(MailRule{std::nullopt, account, "subject", "[descartar]", RuleAction::del,
                                            std::nullopt, true}));
        }
        // Faults start once new mail is watched on both accounts (a watch that fails to start
        // is not started again until the account signs in again).
        QVERIFY(waitForLiveSessions(provider, 20000));
        QTRY_VERIFY_WITH_TIMEOUT(provider.sessionFor(kAlice)->liveService->lastSeenUid()
                                     && provider.sessionFor(kBob)->liveService->lastSeenUid(),
                                 20000);

        await(run.run());
        qInfo("chaos over after %.1f s: %s", run.elapsed() / 1000.0, qPrintable(run.tally.text()));

        // Quiet servers, then every message that surely arrived is told of, and nothing more
        // for a while.
        QVERIFY(_servers.proxyOff());
        QVERIFY(_servers.smtpFault("off"));
        QTest::qWait(int(std::max<qint64>(0, run.stallEndsAt() - run.elapsed()) + 500));
        std::pair<int, int> last{-1, -1};  // (certain ones untold, all told)
        QElapsedTimer quiet;
        const bool settled = QTest::qWaitFor(
            [&] {
                const std::pair<int, int> now{run.ledger.unannouncedCertain(), run.ledger.totalAnnouncements()};
                if (now != last) {
                    last = now;
                    quiet.restart();
                }
                return now.first == 0 && quiet.elapsed() > 5 * kPollPeriod.count();
            },
            120000);
        if (!settled)
            qWarning("%d certain arrivals never announced", run.ledger.unannouncedCertain());

        // The user loads every folder of both accounts to its end; with the faults over, each
        // load must work.
        QStringList failures = run.infraErrors + run.thrown;
        QHash<QString, QList<chaos::Row>> server, cached;
        for (const QString &account : kAccounts) {
            await(provider.switchAccount(account));
            const QList<Folder> folders = provider.mailboxesFor(account);
            for (const Folder &f : folders) {
                await(provider.loadFolder(f));
                while (provider.hasMore() && !provider.errorMessage())
                    await(provider.loadMoreMessages());
                if (provider.errorMessage())
                    failures << QStringLiteral("final load of %1 %2: %3").arg(account, f.path, *provider.errorMessage());
            }
            await(provider.loadInbox());  // closes the last folder, expunging what it flagged
            server[account] = serverRows(account, folders);
            for (const Folder &f : folders) {
                const QList<CachedMessagePtr> rows = await(cache->loadAll(account, f.path));
                for (const auto &m : rows)
                    cached[account] << chaos::Row{f.path, m->uid, m->subject, m->isSeen, false};
            }
        }
        failures << run.ledger.reconcile(server);
        failures << chaos::Ledger::compareCache(server, cached);

        await(provider.logout());
        // What was still out on a connection (a count or a poll on a stalled server) ends once
        // the loop has run after the sign-out, not at its deadline, and lets its service go.
        const auto alive = [&made] {
            return std::count_if(made.begin(), made.end(), [](const auto &w) { return !w.expired(); });
        };
        QVERIFY2(QTest::qWaitFor([&] { return provider.workInFlight() == 0 && alive() == 0; }, 5000),
                 qPrintable(QStringLiteral("after sign-out: %1 piece(s) of work, %2 service(s) left")
                                .arg(provider.workInFlight())
                                .arg(alive())));
        if (!failures.isEmpty()) {
            qWarning("chaos seed %llu: %lld disagreement(s); timeline:\n%s", seed,
                     static_cast<long long>(failures.size()), qPrintable(run.timeline.join('\n')));
            QFAIL(qPrintable(QStringLiteral("seed %1:\n").arg(seed) + failures.join('\n')));
        }
    }
};

QTEST_GUILESS_MAIN(TestProviderChaos)
#include "test_provider_chaos.moc"
