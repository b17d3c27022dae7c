#pragma once

// The per-user secure key-value store of the platform (Secret Service, Credential Manager,
// Keychain), one text value per key.

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace platform {

// The secure store could not be reached or refused the operation. what() is a Spanish
// sentence for the user; it never carries a key's value.
class SecretStoreError : public std::runtime_error {
public:
    // The keychain library's error code (QKeychain::Error), kept for callers that care.
    explicit SecretStoreError(int code);
    int code() const { return _code; }

private:
    int _code;
};

// Values are stored under (service name, key) for the current user. There is no plain-text
// fallback: when no secure store is available every operation fails.
class SecretStore {
public:
    static constexpr const char *kServiceName = "Rurido";

    explicit SecretStore(QString serviceName = QString::fromLatin1(kServiceName));

    const QString &serviceName() const { return _serviceName; }

    // The value under `key`, or nothing when there is no entry.
    QCoro::Task<std::optional<QString>> read(QString key);
    // Stores `value` under `key`, replacing any former value.
    QCoro::Task<> write(QString key, QString value);
    // Deletes the entry under `key`; a missing entry is not an error.
    QCoro::Task<> remove(QString key);

private:
    QString _serviceName;
};

}  // namespace platform
