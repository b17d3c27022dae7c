#pragma once

// An in-memory account list with the real store's rules, for tests of the logic above it.

#include "services/credential_store.h"

namespace testsupport {

class FakeCredentialStore : public CredentialStore {
public:
    FakeCredentialStore() : CredentialStore(nullptr) {}
    QList<StoredCredential> stored;
    bool failReads = false;

    QCoro::Task<QList<StoredCredential>> readAll() override
    {
        if (failReads)
            throw CredentialFormatError();
        // A copy: GCC 12 moves from a member named in co_return.
        co_return QList<StoredCredential>(stored);
    }
    QCoro::Task<> saveAccount(QString email, QString password) override
    {
        for (auto &c : stored) {
            if (c.email == email) {
                c.password = password;
                co_return;
            }
        }
        stored.append({email, password});
    }
    QCoro::Task<> _writeAll(QList<StoredCredential> list) override
    {
        stored = list;
        co_return;
    }
    QCoro::Task<> clearAll() override
    {
        stored.clear();
        co_return;
    }
};

}  // namespace testsupport
