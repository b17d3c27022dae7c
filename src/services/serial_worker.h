#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// One worker thread that runs jobs one after another, in the order they were submitted.
// Awaiting a job from the user-interface thread never blocks it; an exception thrown by the
// job is rethrown at the co_await.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    template <typename F>
    auto run(F job) -> QCoro::Task<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            // The future is a named local: temporaries inside a co_await expression are
            // miscompiled by some GCC releases.
            QFuture<std::exception_ptr> future = QtConcurrent::run(&_pool, [job = std::move(job)]() mutable -> std::exception_ptr {
                try {
                    job();
                    return nullptr;
                } catch (...) {
                    return std::current_exception();
                }
            });
            std::exception_ptr error = co_await future;
            if (error)
                std::rethrow_exception(error);
        } else {
            struct Outcome {
                std::optional<R> value;
                std::exception_ptr error;
            };
            QFuture<Outcome> future = QtConcurrent::run(&_pool, [job = std::move(job)]() mutable -> Outcome {
                try {
                    return Outcome{job(), nullptr};
                } catch (...) {
                    return Outcome{std::nullopt, std::current_exception()};
                }
            });
            Outcome outcome = co_await future;
            if (outcome.error)
                std::rethrow_exception(outcome.error);
            co_return std::move(*outcome.value);
        }
    }

    // Blocks until every submitted job has finished (used at shutdown and in tests).
    void drain();

private:
    QThreadPool _pool;
};
