#include "platform/secret_store.h"

#include <qt6keychain/keychain.h>

#include <coroutine>
#include <memory>
#include <utility>

namespace platform {

SecretStoreError::SecretStoreError(int code)
    : std::runtime_error("No se pudo acceder al almacén seguro de contraseñas."), _code(code)
{
}

namespace {

// Resumes the awaiting coroutine from the event loop after the job's first `finished`. Some
// backend paths emit `finished` twice; the second must not reach a coroutine that has moved on
// (QCoro's own signal awaiter would call into its destroyed frame then).
class JobFinished {
public:
    explicit JobFinished(QKeychain::Job *job) : _state(std::make_shared<State>())
    {
        // Connected before the job starts, so the signal cannot be missed.
        QObject::connect(
            job, &QKeychain::Job::finished, job,
            [state = _state] {
                state->finished = true;
                if (auto awaiting = std::exchange(state->awaiting, {}))
                    awaiting.resume();
            },
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    // A frame destroyed while waiting is never resumed. Copies share the state.
    ~JobFinished() { _state->awaiting = {}; }

    bool await_ready() const noexcept { return _state->finished; }
    void await_suspend(std::coroutine_handle<> awaiting) noexcept { _state->awaiting = awaiting; }
    void await_resume() const noexcept {}

private:
    struct State {
        bool finished = false;
        std::coroutine_handle<> awaiting;
    };
    std::shared_ptr<State> _state;
};

// Owns one keychain job. The backend keeps a pointer to the job until it has finished, so the
// job is deleted only after `finished`, even when the awaiting coroutine is destroyed first.
class JobGuard {
public:
    explicit JobGuard(QKeychain::Job *job) : _job(job)
    {
        _job->setAutoDelete(false);
        // Never keep secrets in a settings file when no secure store is available.
        _job->setInsecureFallback(false);
    }
    ~JobGuard()
    {
        if (_finished)
            _job->deleteLater();
        else
            QObject::connect(_job, &QKeychain::Job::finished, _job, &QObject::deleteLater);
    }
    JobGuard(const JobGuard &) = delete;
    JobGuard &operator=(const JobGuard &) = delete;

    // Starts the job and waits for it; the job's error code, NoError on success.
    QCoro::Task<QKeychain::Error> run()
    {
        JobFinished finished(_job);
        _job->start();
        co_await finished;
        _finished = true;
        co_return _job->error();
    }

private:
    QKeychain::Job *_job;
    bool _finished = false;
};

}  // namespace

SecretStore::SecretStore(QString serviceName) : _serviceName(std::move(serviceName)) {}

QCoro::Task<std::optional<QString>> SecretStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(_serviceName);
    JobGuard guard(job);
    job->setKey(key);
    const QKeychain::Error error = co_await guard.run();
    if (error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (error != QKeychain::NoError)
        throw SecretStoreError(error);
    co_return job->textData();
}

QCoro::Task<> SecretStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(_serviceName);
    JobGuard guard(job);
    job->setKey(key);
    job->setTextData(value);
    const QKeychain::Error error = co_await guard.run();
    if (error != QKeychain::NoError)
        throw SecretStoreError(error);
}

QCoro::Task<> SecretStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(_serviceName);
    JobGuard guard(job);
    job->setKey(key);
    const QKeychain::Error error = co_await guard.run();
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        throw SecretStoreError(error);
}

}  // namespace platform
