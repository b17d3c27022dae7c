/*
 * Keeps the saved account credentials as one JSON array under a single key of the platform secret
 * store. readAll reads and decodes the whole list. saveAccount reads that list, replaces or
 * appends one entry by email, and writes the whole list back. clearAll removes the key. Every call
 * goes back to the store, and nothing is cached between calls.
 */
#include "services/credential_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>

namespace {

const QString kEmail = QStringLiteral("email");
const QString kPassword = QStringLiteral("password");

// One JSON string literal, quoted and escaped by the JSON writer.
QByteArray jsonString(const QString &text)
{
    // Wrapping the string in an array lets QJsonDocument write it. The compact output for a is
    // ["a"], and dropping its first and last bytes leaves "a" with its quotes and escapes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);  // drop "[" and "]"
}

}  // namespace

QJsonObject StoredCredential::toJson() const
{
    return QJsonObject{{kEmail, email}, {kPassword, password}};
}

StoredCredential StoredCredential::fromJson(const QJsonObject &json)
{
    const QJsonValue email = json.value(kEmail);
    const QJsonValue password = json.value(kPassword);
    // Both keys must hold strings, and any other key is ignored; a missing or non-string value
    // throws.
    if (!email.isString() || !password.isString())
        throw CredentialFormatError();
    return StoredCredential{email.toString(), password.toString()};
}

CredentialFormatError::CredentialFormatError()
    : std::runtime_error("Los datos de las cuentas guardadas están dañados.")
{
}

CredentialStore &CredentialStore::instance()
{
    // One store for the whole process, built on first use with the constructor's default storage
    // key.
    static CredentialStore store(std::make_shared<platform::SecretStore>());
    return store;
}

CredentialStore::CredentialStore(std::shared_ptr<platform::SecretStore> secretStore, QString storageKey)
    : _secretStore(std::move(secretStore)), _storageKey(std::move(storageKey))
{
}

CredentialStore::~CredentialStore() = default;

QByteArray CredentialStore::encode(const QList<StoredCredential> &list)
{
    // Written by hand: a JSON object does not promise its key order, the stored form does.
    QByteArray out = "[";
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ',';
        const QJsonObject json = list[i].toJson();
        // Each entry comes out as {"email":…,"password":…} in that fixed key order, and the
        // entries are joined by commas with no spaces.
        out += "{\"email\":" + jsonString(json.value(kEmail).toString()) + ",\"password\":" +
               jsonString(json.value(kPassword).toString()) + '}';
    }
    out += ']';
    return out;
}

QList<StoredCredential> CredentialStore::decode(const QString &text)
{
    // An empty stored text counts as no accounts, not as a parse error.
    if (text.isEmpty())
        return {};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // A parse error, a non-array top level, or any single bad element makes the whole list fail.
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        throw CredentialFormatError();
    QList<StoredCredential> list;
    const QJsonArray array = document.array();
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            throw CredentialFormatError();
        list.append(StoredCredential::fromJson(element.toObject()));
    }
    return list;
}

QCoro::Task<QList<StoredCredential>> CredentialStore::readAll()
{
    const std::optional<QString> text = co_await _secretStore->read(_storageKey);
    // A key with nothing stored reads as an empty list.
    if (!text)
        co_return QList<StoredCredential>{};
    co_return decode(*text);
}

QCoro::Task<> CredentialStore::saveAccount(QString email, QString password)
{
    // A decode error from readAll propagates, and then nothing is written. Matching is by exact
    // email string: a match keeps its place in the list, and a new account goes at the end.
    QList<StoredCredential> list = co_await readAll();
    StoredCredential entry{email, password};
    auto found = std::find_if(list.begin(), list.end(),
                              [&email](const StoredCredential &c) { return c.email == email; });
    if (found != list.end())
        *found = std::move(entry);
    else
        list.append(std::move(entry));
    co_await _writeAll(std::move(list));
}

QCoro::Task<> CredentialStore::_writeAll(QList<StoredCredential> list)
{
    co_await _secretStore->write(_storageKey, QString::fromUtf8(encode(list)));
}

QCoro::Task<> CredentialStore::clearAll()
{
    // After removal, readAll gives an empty list.
    co_await _secretStore->remove(_storageKey);
}
