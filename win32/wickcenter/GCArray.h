// GCArray<T>: the lock-guarded list of counted records that every shared
// record list of WickCenter is kept in. Completion functions on pool workers
// refill a list while screens on the UI thread take records out of it.
//
// Every element is held by two counted references, the array's and its
// slot's: adding an element takes both, removing it releases both. A record a
// screen took with At (or Snapshot) survives any later refill and is freed
// with its last reference.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "asynctask/RefCountable.h"
#include "cslock/CS_Lock.h"
#include "json/JsonNode.h"

template <class T>
class GCArray {
public:
    // Makes the records Read fills. Stateless; one type per element type.
    class Allocator {
    public:
        virtual ~Allocator() = default;
        // A new record with its defaults and one reference.
        virtual T* Create() const { return new T(); }
    };

    // Re-entrant; held by every operation that touches the elements. A caller
    // that walks Items() holds it and takes its own reference of each element
    // it keeps.
    mutable CS_Lock lock;

    GCArray() = default;
    ~GCArray() {
        CS_LOCK_SCOPE(lock);
        ReleaseAll();
    }
    GCArray(const GCArray&) = delete;
    GCArray& operator=(const GCArray&) = delete;

    // The elements in order; only while `lock` is held.
    const std::vector<T*>& Items() const { return items_; }

    std::size_t Size() const {
        CS_LOCK_SCOPE(lock);
        return items_.size();
    }

    // Releases both references of every element.
    void Clear() {
        CS_LOCK_SCOPE(lock);
        ReleaseAll();
    }

    // Replaces the elements by one new record per child of `parent` keyed
    // `key`, in order. With `merge`, the elements stay and a record whose id
    // matches an element's updates that element instead of being added.
    void Read(const JsonNode& parent, std::string_view key, bool merge, const Allocator& allocator) {
        CS_LOCK_SCOPE(lock);
        if (!merge) ReleaseAll();
        for (const JsonNode& child : parent.children) {
            if (child.key != key) continue;
            T* record = allocator.Create();
            record->Read(child);
            if (merge) {
                if (T* existing = FindSameId(*record)) {
                    existing->Read(child);
                    record->Release();
                    continue;
                }
            }
            Adopt(record);
        }
    }
    void Read(const JsonNode& parent, std::string_view key, bool merge = false) {
        static const Allocator defaultAllocator;
        Read(parent, key, merge, defaultAllocator);
    }

    // Appends one child keyed `key`, marked "array", per element.
    void Write(JsonNode& parent, std::string_view key) const {
        CS_LOCK_SCOPE(lock);
        parent.children.reserve(parent.children.size() + items_.size());
        for (const T* item : items_) {
            JsonNode& child = parent.children.emplace_back();
            child.key = key;
            child.type = "array";
            item->Write(child);
        }
    }

    // A new reference of the element at `index`; empty past the end.
    RefHolder<T> At(std::size_t index) const {
        CS_LOCK_SCOPE(lock);
        if (index >= items_.size()) return {};
        return RefHolder<T>(items_[index]);
    }

    // A reference of every element, in order.
    std::vector<RefHolder<T>> Snapshot() const {
        CS_LOCK_SCOPE(lock);
        std::vector<RefHolder<T>> held;
        held.reserve(items_.size());
        for (T* item : items_) held.emplace_back(item);
        return held;
    }

    // Holds the same records as `other`, in its order. The two locks are
    // never held together, so arrays can be assigned in either direction.
    void Assign(const GCArray& other) {
        std::vector<T*> shared;
        {
            CS_LOCK_SCOPE(other.lock);
            shared.reserve(other.items_.size());
            for (T* item : other.items_) {
                if (TakeBothReferences(item)) shared.push_back(item);
            }
        }
        CS_LOCK_SCOPE(lock);
        ReleaseAll();
        items_ = std::move(shared);
    }

    // Appends a record the caller holds; the array takes two references of
    // its own. False (nothing added) for null or a record being deleted.
    bool Append(T* record) {
        if (record == nullptr || !TakeBothReferences(record)) return false;
        CS_LOCK_SCOPE(lock);
        items_.push_back(record);
        return true;
    }

    // Removes the element at `index` and releases both its references; false
    // past the end.
    bool RemoveAt(std::size_t index) {
        CS_LOCK_SCOPE(lock);
        if (index >= items_.size()) return false;
        T* item = items_[index];
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
        ReleaseBoth(item);
        return true;
    }

private:
    // A fresh record's creation reference becomes the array's; the slot takes
    // one more.
    void Adopt(T* created) {
        created->AddRef();
        items_.push_back(created);
    }

    static bool TakeBothReferences(T* item) {
        if (!item->AddRef()) return false;
        item->AddRef();  // cannot fail: the first one is held
        return true;
    }

    static void ReleaseBoth(T* item) {
        item->Release();
        item->Release();
    }

    void ReleaseAll() {
        std::vector<T*> released;
        released.swap(items_);
        for (T* item : released) ReleaseBoth(item);
    }

    // The element whose id equals the record's; records without an id never
    // match.
    T* FindSameId(const T& record) const {
        if constexpr (requires { record.id; }) {
            for (T* item : items_) {
                if (item->id == record.id) return item;
            }
        }
        return nullptr;
    }

    std::vector<T*> items_;
};
