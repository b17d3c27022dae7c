#pragma once

// What a randomized fault run knows about every message it made or found, kept as the run
// goes, and the reconciliation of the servers and the cache against it at the end.
//
// The ledger holds only what the program reported: an action it reported done settles where
// the message is; one it reported failed leaves both places possible (the server may have
// done it and lost the answer). A send reported sent must arrive exactly once, one reported
// failed never, and one whose outcome the program could not know at most once.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace chaos {

// A "folder" meaning: deleted for good.
inline const QString kGone = QStringLiteral("(borrado)");

enum class Arrival {
    certain,     // on the server exactly once
    atMostOnce,  // the outcome was never known for sure
    never,       // reported failed: must not exist
};

struct Tracked {
    QString account;
    QString subject;
    Arrival arrival = Arrival::certain;
    QSet<QString> folders;     // where it may be (kGone: possibly deleted for good)
    std::optional<bool> seen;  // the \Seen flag, where what was reported settles it
    bool arrivesInInbox = false;  // the new-mail callback must tell of it once it is there
    QStringList history;
};

// One message as the server lists it, or as the cache holds it.
struct Row {
    QString folder;
    qint64 uid = 0;
    QString subject;
    bool seen = false;
    bool deleted = false;  // flagged \Deleted, waiting for the folder's CLOSE
};

class Ledger {
public:
    // Records are keyed by account and subject (subjects are unique within an account).
    Tracked &add(Tracked message);
    Tracked *find(const QString &account, const QString &subject);
    void note(const QString &account, const QString &subject, const QString &event);

    // A move (delete, archive, a rule) to `to` that the program reported done or failed.
    void moved(const QString &account, const QString &subject, const QString &to, bool done);
    void seenSet(const QString &account, const QString &subject, bool seen, bool done);
    void arrival(const QString &account, const QString &subject, Arrival arrival);

    // The new-mail callback told of it.
    void announced(const QString &account, const QString &subject);
    int announcements(const QString &account, const QString &subject) const;
    // The user may act on it: it is not new mail still on its way to the callback.
    bool known(const QString &account, const QString &subject) const;
    // Messages that arrive for certain and were not announced yet.
    int unannouncedCertain() const;
    int totalAnnouncements() const { return _total; }

    // Every disagreement of the server's rows (per account) with the ledger, one sentence
    // each, with the message's history.
    QStringList reconcile(const QHash<QString, QList<Row>> &server) const;
    // Every difference between the cache's rows and the server's, per account.
    static QStringList compareCache(const QHash<QString, QList<Row>> &server,
                                    const QHash<QString, QList<Row>> &cache);

private:
    static QString key(const QString &account, const QString &subject);
    QHash<QString, Tracked> _tracked;
    QList<QString> _order;
    QHash<QString, int> _announced;
    int _total = 0;
};

}  // namespace chaos
