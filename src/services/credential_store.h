#pragma once

#include "platform/secret_store.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <stdexcept>

// One signed-in account as kept for the next start.
struct StoredCredential {
    QString email;
    QString password;

    QJsonObject toJson() const;
    // Throws CredentialFormatError unless both "email" and "password" are strings.
    static StoredCredential fromJson(const QJsonObject &json);

    bool operator==(const StoredCredential &) const = default;
};

// The stored account list is not a JSON array of {"email", "password"} objects. The text
// never quotes the stored value: it holds passwords.
class CredentialFormatError : public std::runtime_error {
public:
    CredentialFormatError();
};

// The list of signed-in accounts, kept as one JSON array under one key of the secure store.
// Failures of the store come out as platform::SecretStoreError. The methods are virtual so
// that logic above it can be tested against a fake; a fake that overrides all of them may
// pass a null store.
class CredentialStore {
public:
    static constexpr const char *kStorageKey = "correo_ovrin_accounts";

    // The program's one store, over the platform's secure store.
    static CredentialStore &instance();

    explicit CredentialStore(std::shared_ptr<platform::SecretStore> secretStore,
                             QString storageKey = QString::fromLatin1(kStorageKey));
    virtual ~CredentialStore();
    CredentialStore(const CredentialStore &) = delete;
    CredentialStore &operator=(const CredentialStore &) = delete;

    // The accounts in the order they were first stored; empty when nothing (or "") is stored.
    // Throws CredentialFormatError for any other value that is not a list of accounts.
    virtual QCoro::Task<QList<StoredCredential>> readAll();
    // Replaces the entry with exactly this address in place, or appends a new one.
    virtual QCoro::Task<> saveAccount(QString email, QString password);
    // Writes `list` as the whole stored list.
    virtual QCoro::Task<> _writeAll(QList<StoredCredential> list);
    // Deletes the stored list; done also when nothing was stored.
    virtual QCoro::Task<> clearAll();

    // The stored text of `list`: compact JSON, each object's keys "email" then "password".
    static QByteArray encode(const QList<StoredCredential> &list);
    // The accounts in a stored text; throws CredentialFormatError.
    static QList<StoredCredential> decode(const QString &text);

private:
    std::shared_ptr<platform::SecretStore> _secretStore;
    QString _storageKey;
};
