#pragma once

// Runs a coroutine to completion from a test function. QCoro::waitFor does not return when
// the task throws, so the task is wrapped: the error is caught inside and rethrown here,
// outside any coroutine, where QtTest's macros work.

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace testsupport {

template <typename T>
struct Captured {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<Captured<T>> capture(QCoro::Task<T> task)
{
    Captured<T> out;
    try {
        out.value.emplace(co_await std::move(task));
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

inline QCoro::Task<std::exception_ptr> captureVoid(QCoro::Task<void> task)
{
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return error;
}

template <typename T>
T await(QCoro::Task<T> &&task)
{
    if constexpr (std::is_void_v<T>) {
        if (auto error = QCoro::waitFor(captureVoid(std::move(task))))
            std::rethrow_exception(error);
    } else {
        auto out = QCoro::waitFor(capture<T>(std::move(task)));
        if (out.error)
            std::rethrow_exception(out.error);
        return std::move(*out.value);
    }
}

// The error a task ends with, or null when it succeeds.
template <typename T>
std::exception_ptr errorOf(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace testsupport
