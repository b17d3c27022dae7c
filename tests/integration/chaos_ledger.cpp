/*
 * Keeps the ledger of a fault run as a hash of Tracked records keyed by lowercased account plus
 * subject, with an insertion-order list so that reports come out in the order messages were added,
 * and a per-key count of new-mail announcements. The recording calls update records as the run
 * goes; apart from add and announced, they ignore keys that were never added. At the end,
 * reconcile checks the server's rows and the announcements against the records, and compareCache
 * matches cache rows to server rows by folder and uid.
 */
#include "chaos_ledger.h"

#include <QMap>

#include <algorithm>

namespace chaos {

namespace {

// Wording for failure messages about how many copies may exist; the empty result is reached only
// for a value outside the enum.
QString arrivalName(Arrival a)
{
    switch (a) {
    case Arrival::certain:
        return QStringLiteral("exactly once");
    case Arrival::atMostOnce:
        return QStringLiteral("at most once");
    case Arrival::never:
        return QStringLiteral("never");
    }
    return {};
}

// Sorted because QSet iteration order is unspecified, so the expected folders read the same way on
// every run.
QString folderList(QSet<QString> folders)
{
    QStringList sorted(folders.begin(), folders.end());
    sorted.sort();
    return sorted.join(QStringLiteral(", "));
}

// For example, folder INBOX, uid 7, subject Hola and seen give: INBOX/7 "Hola" seen.
QString describe(const Row &r)
{
    return QStringLiteral("%1/%2 \"%3\"%4").arg(r.folder).arg(r.uid).arg(r.subject, r.seen ? " seen" : "");
}

}  // namespace

// Lowercasing the account lets differently cased addresses share a record, while the subject keeps
// its case; the 0x1f separator keeps account "ab" with subject "c" apart from account "a" with
// subject "bc".
QString Ledger::key(const QString &account, const QString &subject)
{
    return account.toLower() + QChar(0x1f) + subject;
}

// Adding an existing key replaces the whole record, history included, but keeps its first place in
// _order.
Tracked &Ledger::add(Tracked message)
{
    const QString k = key(message.account, message.subject);
    if (!_tracked.contains(k))
        _order.append(k);
    return _tracked[k] = std::move(message);
}

Tracked *Ledger::find(const QString &account, const QString &subject)
{
    const auto it = _tracked.find(key(account, subject));
    // The pointer stays usable only until a new key is inserted, since QHash may rehash.
    return it == _tracked.end() ? nullptr : &*it;
}

void Ledger::note(const QString &account, const QString &subject, const QString &event)
{
    if (Tracked *t = find(account, subject))
        t->history.append(event);
}

void Ledger::moved(const QString &account, const QString &subject, const QString &to, bool done)
{
    Tracked *t = find(account, subject);
    if (!t)
        return;
    // Done means the message is now only at `to`; failed means it may be at its old place or at
    // `to`, so both stay possible.
    if (done)
        t->folders = {to};
    else
        t->folders.insert(to);
}

void Ledger::seenSet(const QString &account, const QString &subject, bool seen, bool done)
{
    // A failed flag change leaves seen unknown, and reconcile then skips the seen check.
    if (Tracked *t = find(account, subject))
        t->seen = done ? std::optional<bool>(seen) : std::nullopt;
}

void Ledger::arrival(const QString &account, const QString &subject, Arrival arrival)
{
    if (Tracked *t = find(account, subject))
        t->arrival = arrival;
}

void Ledger::announced(const QString &account, const QString &subject)
{
    // Counted even for keys that were never added; reconcile reports those as unknown
    // announcements.
    ++_announced[key(account, subject)];
    ++_total;
}

int Ledger::announcements(const QString &account, const QString &subject) const
{
    return _announced.value(key(account, subject));
}

bool Ledger::known(const QString &account, const QString &subject) const
{
    const auto it = _tracked.constFind(key(account, subject));
    if (it == _tracked.constEnd())
        return false;
    // Messages that do not arrive in the inbox are known at once; inbox arrivals become known only
    // once the callback has told of them.
    return !it->arrivesInInbox || announcements(account, subject) > 0;
}

int Ledger::unannouncedCertain() const
{
    int n = 0;
    for (const Tracked &t : _tracked) {
        if (t.arrivesInInbox && t.arrival == Arrival::certain && announcements(t.account, t.subject) == 0)
            ++n;
    }
    return n;
}

QStringList Ledger::reconcile(const QHash<QString, QList<Row>> &server) const
{
    QStringList failures;
    // Rows flagged deleted are left out, so a message waiting only for expunge counts as absent.
    QHash<QString, QList<Row>> present;  // by key, rows not waiting for an expunge
    for (auto it = server.cbegin(); it != server.cend(); ++it) {
        for (const Row &r : it.value()) {
            if (!r.deleted)
                present[key(it.key(), r.subject)].append(r);
        }
    }

    for (const QString &k : _order) {
        const Tracked &t = _tracked[k];
        const QList<Row> rows = present.value(k);
        const int n = int(rows.size());
        const int told = announcements(t.account, t.subject);
        QStringList problems;

        const int most = t.arrival == Arrival::never ? 0 : 1;
        const bool mayBeGone = t.folders.contains(kGone) || t.arrival != Arrival::certain;
        // A certain send needs exactly one row unless kGone is among its folders; atMostOnce
        // allows zero or one; never allows none.
        if (n > most || (n == 0 && !mayBeGone)) {
            QStringList where;
            for (const Row &r : rows)
                where << describe(r);
            problems << QStringLiteral("on the server %1 time(s), expected %2%3")
                            .arg(n)
                            .arg(arrivalName(t.arrival), where.isEmpty() ? QString() : ": " + where.join("; "));
        }
        // Folder and seen are checked only for a single copy; with several, the count failure
        // above already lists each row.
        if (n == 1) {
            const Row &r = rows.first();
            if (!t.folders.contains(r.folder))
                problems << QStringLiteral("in %1, expected in %2").arg(r.folder, folderList(t.folders));
            if (t.seen && r.seen != *t.seen)
                problems << QStringLiteral("%1 on the server, reported %2")
                                .arg(r.seen ? "seen" : "unseen", *t.seen ? "seen" : "unseen");
        }
        // For example, n=1 and told=0 for an inbox arrival fails as "announced 0 time(s)"; two
        // announcements always fail.
        if (!t.arrivesInInbox) {
            if (told > 0)
                problems << QStringLiteral("announced %1 time(s) as new mail, never arrived as such").arg(told);
        } else if (told > 1 || (n > 0 && told == 0)) {
            problems << QStringLiteral("announced %1 time(s) as new mail, expected once").arg(told);
        } else if (n == 0 && told == 1 && !t.folders.contains(kGone) && t.arrival != Arrival::certain) {
            // (a certain one missing is told above)
            problems << QStringLiteral("announced as new mail but not on the server");
        }
        if (!problems.isEmpty()) {
            failures << QStringLiteral("%1 \"%2\": %3\n    history: %4")
                            .arg(t.account, t.subject, problems.join("; "), t.history.join(" | "));
        }
    }

    // Rows whose key was never added, such as mail nobody sent through the ledger.
    for (auto it = present.cbegin(); it != present.cend(); ++it) {
        if (!_tracked.contains(it.key())) {
            for (const Row &r : it.value())
                failures << QStringLiteral("unknown message on the server: %1").arg(describe(r));
        }
    }
    for (auto it = _announced.cbegin(); it != _announced.cend(); ++it) {
        if (!_tracked.contains(it.key()))
            failures << QStringLiteral("announced an unknown message: %1").arg(QString(it.key()).replace(QChar(0x1f), ' '));
    }
    return failures;
}

QStringList Ledger::compareCache(const QHash<QString, QList<Row>> &server, const QHash<QString, QList<Row>> &cache)
{
    QStringList failures;
    // The union of both sides, so an account present on only one side is still compared.
    QStringList accounts = server.keys() + cache.keys();
    accounts.removeDuplicates();
    accounts.sort();
    for (const QString &account : accounts) {
        // A second row with the same folder and uid replaces the first; deleted server rows are
        // skipped but every cache row is kept, so a cached row flagged deleted shows as not on the
        // server.
        QMap<std::pair<QString, qint64>, Row> onServer, inCache;
        for (const Row &r : server.value(account)) {
            if (!r.deleted)
                onServer.insert({r.folder, r.uid}, r);
        }
        for (const Row &r : cache.value(account))
            inCache.insert({r.folder, r.uid}, r);
        for (auto it = onServer.cbegin(); it != onServer.cend(); ++it) {
            const auto cached = inCache.constFind(it.key());
            if (cached == inCache.constEnd())
                failures << QStringLiteral("%1: missing from the cache: %2").arg(account, describe(*it));
            else if (cached->subject != it->subject || cached->seen != it->seen)
                failures << QStringLiteral("%1: the cache has %2, the server %3").arg(account, describe(*cached), describe(*it));
        }
        for (auto it = inCache.cbegin(); it != inCache.cend(); ++it) {
            if (!onServer.contains(it.key()))
                failures << QStringLiteral("%1: in the cache, not on the server: %2").arg(account, describe(*it));
        }
    }
    return failures;
}

}  // namespace chaos
