#pragma once

// Owning handles for GLib/GMime objects, so that every early return and exception releases them.

#include <glib-object.h>
#include <glib.h>

#include <utility>

namespace mailproto {

// Owns one reference to a GObject (GMime objects, streams, filters).
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (the result of a *_new function).
    explicit GObjectPtr(T *owned) : _ptr(owned) {}
    ~GObjectPtr() { reset(); }

    GObjectPtr(const GObjectPtr &other) : _ptr(other._ptr)
    {
        if (_ptr)
            g_object_ref(_ptr);
    }
    GObjectPtr &operator=(const GObjectPtr &other)
    {
        if (this != &other)
            GObjectPtr(other).swap(*this);
        return *this;
    }
    GObjectPtr(GObjectPtr &&other) noexcept : _ptr(std::exchange(other._ptr, nullptr)) {}
    GObjectPtr &operator=(GObjectPtr &&other) noexcept
    {
        GObjectPtr(std::move(other)).swap(*this);
        return *this;
    }

    // Adds a reference to an object someone else owns (the result of a *_get function).
    static GObjectPtr retain(T *borrowed)
    {
        if (borrowed)
            g_object_ref(borrowed);
        return GObjectPtr(borrowed);
    }

    void reset(T *owned = nullptr)
    {
        if (T *old = std::exchange(_ptr, owned))
            g_object_unref(old);
    }
    void swap(GObjectPtr &other) noexcept { std::swap(_ptr, other._ptr); }

    T *get() const { return _ptr; }
    T *operator->() const { return _ptr; }
    explicit operator bool() const { return _ptr != nullptr; }

    // The pointer as another type in the GObject hierarchy (a GMimePart as GMimeObject, ...).
    template <typename U>
    U *as() const { return reinterpret_cast<U *>(_ptr); }

private:
    T *_ptr = nullptr;
};

// Owns a string or buffer that GLib allocated (g_free).
class GCharPtr {
public:
    GCharPtr() = default;
    explicit GCharPtr(char *owned) : _ptr(owned) {}
    ~GCharPtr() { g_free(_ptr); }
    GCharPtr(const GCharPtr &) = delete;
    GCharPtr &operator=(const GCharPtr &) = delete;
    GCharPtr(GCharPtr &&other) noexcept : _ptr(std::exchange(other._ptr, nullptr)) {}
    GCharPtr &operator=(GCharPtr &&other) noexcept
    {
        std::swap(_ptr, other._ptr);
        return *this;
    }

    char *get() const { return _ptr; }
    explicit operator bool() const { return _ptr != nullptr; }

private:
    char *_ptr = nullptr;
};

// Owns a GDateTime (which is reference counted, but not a GObject).
class GDateTimePtr {
public:
    GDateTimePtr() = default;
    explicit GDateTimePtr(GDateTime *owned) : _ptr(owned) {}
    ~GDateTimePtr()
    {
        if (_ptr)
            g_date_time_unref(_ptr);
    }
    GDateTimePtr(const GDateTimePtr &) = delete;
    GDateTimePtr &operator=(const GDateTimePtr &) = delete;
    GDateTimePtr(GDateTimePtr &&other) noexcept : _ptr(std::exchange(other._ptr, nullptr)) {}
    GDateTimePtr &operator=(GDateTimePtr &&other) noexcept
    {
        std::swap(_ptr, other._ptr);
        return *this;
    }

    GDateTime *get() const { return _ptr; }
    explicit operator bool() const { return _ptr != nullptr; }

private:
    GDateTime *_ptr = nullptr;
};

}  // namespace mailproto
