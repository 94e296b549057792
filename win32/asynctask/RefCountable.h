// Intrusive reference counting for the program's shared objects, and the
// pointer that holds one reference.
//
// An object is born holding one reference, owned by its creator. Release
// drops one; the thread whose release reaches 0 deletes the object. AddRef
// takes a reference only from a living object (count above 0), so a dying
// object is never revived.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

class RefCountable {
public:
    RefCountable() = default;
    virtual ~RefCountable() = default;
    RefCountable(const RefCountable&) : RefCountable() {}
    RefCountable& operator=(const RefCountable&) { return *this; }

    // True when a reference was taken.
    bool AddRef();
    void Release();
    std::int32_t RefCount() const { return count.load(std::memory_order_acquire); }

protected:
    std::atomic<std::int32_t> count{1};
};

// Holds one reference of a T (derived from RefCountable), or nothing.
template <class T>
class RefHolder {
public:
    RefHolder() = default;
    // Takes a new reference of `object` (nothing when it is dying or null).
    explicit RefHolder(T* object) { Take(object); }
    RefHolder(const RefHolder& other) { Take(other.object_); }
    RefHolder(RefHolder&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~RefHolder() { Reset(); }

    RefHolder& operator=(const RefHolder& other) {
        if (this != &other) {
            T* old = std::exchange(object_, nullptr);
            Take(other.object_);
            if (old != nullptr) old->Release();
        }
        return *this;
    }
    RefHolder& operator=(RefHolder&& other) noexcept {
        if (this != &other) {
            Reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    // Holds `object` with the reference the caller owned (no new reference).
    static RefHolder Adopt(T* object) {
        RefHolder holder;
        holder.object_ = object;
        return holder;
    }

    void Reset() {
        if (T* old = std::exchange(object_, nullptr)) old->Release();
    }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(const RefHolder& other) const { return object_ == other.object_; }

private:
    void Take(T* object) {
        if (object != nullptr && object->AddRef()) object_ = object;
    }

    T* object_ = nullptr;
};
