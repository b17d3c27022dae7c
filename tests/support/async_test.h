#pragma once

// Runs a coroutine to completion from a test function. QCoro::waitFor does not return when
// the task throws, so the task is wrapped: the error is caught inside and rethrown here,
// outside any coroutine, where QtTest's macros work.

#include <QCoroTask>

#include <exception>
#include <string>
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

// A task may not yield an exception_ptr itself, so the error travels inside a struct.
inline QCoro::Task<Captured<bool>> captureVoid(QCoro::Task<void> task)
{
    Captured<bool> out;
    try {
        co_await std::move(task);
        out.value = true;
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

template <typename T>
T await(QCoro::Task<T> &&task)
{
    if constexpr (std::is_void_v<T>) {
        auto out = QCoro::waitFor(captureVoid(std::move(task)));
        if (out.error)
            std::rethrow_exception(out.error);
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

// True when `error` holds an exception of type E (or one derived from it).
template <typename E>
bool isA(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
    }
    return false;
}

// what() of the error a task ended with ("" when none or not a std::exception).
inline const char *errorMessage(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        thread_local std::string text;
        text = e.what();
        return text.c_str();
    } catch (...) {
    }
    return "";
}

}  // namespace testsupport
