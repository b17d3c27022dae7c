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
    explicit GObjectPtr(T *owned) : m_ptr(owned) {}
    ~GObjectPtr() { reset(); }

    GObjectPtr(const GObjectPtr &other) : m_ptr(other.m_ptr)
    {
        if (m_ptr)
            g_object_ref(m_ptr);
    }
    GObjectPtr &operator=(const GObjectPtr &other)
    {
        if (this != &other)
            GObjectPtr(other).swap(*this);
        return *this;
    }
    GObjectPtr(GObjectPtr &&other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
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
        if (T *old = std::exchange(m_ptr, owned))
            g_object_unref(old);
    }
    void swap(GObjectPtr &other) noexcept { std::swap(m_ptr, other.m_ptr); }

    T *get() const { return m_ptr; }
    T *operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

    // The pointer as another type in the GObject hierarchy (a GMimePart as GMimeObject, ...).
    template <typename U>
    U *as() const { return reinterpret_cast<U *>(m_ptr); }

private:
    T *m_ptr = nullptr;
};

// Owns a string or buffer that GLib allocated (g_free).
class GCharPtr {
public:
    GCharPtr() = default;
    explicit GCharPtr(char *owned) : m_ptr(owned) {}
    ~GCharPtr() { g_free(m_ptr); }
    GCharPtr(const GCharPtr &) = delete;
    GCharPtr &operator=(const GCharPtr &) = delete;
    GCharPtr(GCharPtr &&other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    GCharPtr &operator=(GCharPtr &&other) noexcept
    {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }

    char *get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    char *m_ptr = nullptr;
};

// Owns a GDateTime (which is reference counted, but not a GObject).
class GDateTimePtr {
public:
    GDateTimePtr() = default;
    explicit GDateTimePtr(GDateTime *owned) : m_ptr(owned) {}
    ~GDateTimePtr()
    {
        if (m_ptr)
            g_date_time_unref(m_ptr);
    }
    GDateTimePtr(const GDateTimePtr &) = delete;
    GDateTimePtr &operator=(const GDateTimePtr &) = delete;
    GDateTimePtr(GDateTimePtr &&other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    GDateTimePtr &operator=(GDateTimePtr &&other) noexcept
    {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }

    GDateTime *get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    GDateTime *m_ptr = nullptr;
};

}  // namespace mailproto
