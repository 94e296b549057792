// The entries of a StringList: a vector of strings that remembers which of
// its entries may have changed since its watcher last looked.
//
// Every non-const member counts as a change at the moment it is called, so an
// entry reached through a non-const operator[], at, front or back counts as
// changed even when it is only read, and a non-const begin(), end() or data()
// counts every entry. Const access counts nothing. A reference or iterator
// taken from a non-const access must not be written through after the
// watcher has looked (the usual rule for references into a container that is
// in use elsewhere).
//
// The watcher (a memo's horizontal bar, which keeps each line's width) asks
// TakeUntouched() for how many entries at the head and at the tail were not
// touched since its previous call: those are still the entries it saw then.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

class StringItems {
public:
    using Vector = std::vector<std::string>;
    using value_type = std::string;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = std::string&;
    using const_reference = const std::string&;
    using iterator = Vector::iterator;
    using const_iterator = Vector::const_iterator;

    // Entries untouched at the head and at the tail since the previous call.
    struct Untouched {
        std::size_t head = 0;
        std::size_t tail = 0;
    };

    StringItems() = default;
    StringItems(std::initializer_list<std::string> entries) : items_(entries) {}
    StringItems(Vector entries) : items_(std::move(entries)) {}  // NOLINT: a vector converts as the plain member did
    // A copy or a move is new to any watcher: everything counts as touched.
    StringItems(const StringItems& other) : items_(other.items_) {}
    StringItems(StringItems&& other) noexcept : items_(std::move(other.items_)) { other.TouchAll(); }
    StringItems& operator=(const StringItems& other) {
        if (this != &other) items_ = other.items_;
        TouchAll();
        return *this;
    }
    StringItems& operator=(StringItems&& other) noexcept {
        if (this != &other) {
            items_ = std::move(other.items_);
            other.TouchAll();
        }
        TouchAll();
        return *this;
    }
    StringItems& operator=(Vector entries) {
        items_ = std::move(entries);
        TouchAll();
        return *this;
    }
    StringItems& operator=(std::initializer_list<std::string> entries) {
        items_ = entries;
        TouchAll();
        return *this;
    }

    // Reading.
    operator const Vector&() const { return items_; }  // NOLINT: reads as the plain vector did
    const Vector& vector() const { return items_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::size_t capacity() const { return items_.capacity(); }
    const std::string& operator[](std::size_t index) const { return items_[index]; }
    const std::string& at(std::size_t index) const { return items_.at(index); }
    const std::string& front() const { return items_.front(); }
    const std::string& back() const { return items_.back(); }
    const std::string* data() const { return items_.data(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    const_iterator cbegin() const { return items_.cbegin(); }
    const_iterator cend() const { return items_.cend(); }
    Vector::const_reverse_iterator rbegin() const { return items_.rbegin(); }
    Vector::const_reverse_iterator rend() const { return items_.rend(); }

    // Entry access that may write.
    std::string& operator[](std::size_t index) {
        TouchAt(index);
        return items_[index];
    }
    std::string& at(std::size_t index) {
        TouchAt(index);
        return items_.at(index);
    }
    std::string& front() {
        TouchAt(0);
        return items_.front();
    }
    std::string& back() {
        TouchAt(items_.size() - 1);
        return items_.back();
    }
    std::string* data() {
        TouchAll();
        return items_.data();
    }
    iterator begin() {
        TouchAll();
        return items_.begin();
    }
    iterator end() {
        TouchAll();
        return items_.end();
    }
    Vector::reverse_iterator rbegin() {
        TouchAll();
        return items_.rbegin();
    }
    Vector::reverse_iterator rend() {
        TouchAll();
        return items_.rend();
    }

    // Changing the list.
    void push_back(const std::string& entry) { emplace_back(entry); }
    void push_back(std::string&& entry) { emplace_back(std::move(entry)); }
    template <typename... Args>
    std::string& emplace_back(Args&&... args) {
        untouchedHead_ = std::min(untouchedHead_, items_.size());
        untouchedTail_ = 0;
        return items_.emplace_back(std::forward<Args>(args)...);
    }
    void pop_back() {
        TouchAt(items_.size() - 1);
        items_.pop_back();
    }
    template <typename... Args>
    iterator emplace(const_iterator position, Args&&... args) {
        TouchBefore(position);
        return items_.emplace(position, std::forward<Args>(args)...);
    }
    iterator insert(const_iterator position, const std::string& entry) { return emplace(position, entry); }
    iterator insert(const_iterator position, std::string&& entry) { return emplace(position, std::move(entry)); }
    iterator insert(const_iterator position, std::size_t count, const std::string& entry) {
        TouchBefore(position);
        return items_.insert(position, count, entry);
    }
    template <typename InputIt>
    iterator insert(const_iterator position, InputIt first, InputIt last) {
        TouchBefore(position);
        return items_.insert(position, first, last);
    }
    iterator insert(const_iterator position, std::initializer_list<std::string> entries) {
        TouchBefore(position);
        return items_.insert(position, entries);
    }
    iterator erase(const_iterator position) { return erase(position, position + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        TouchBetween(first, last);
        return items_.erase(first, last);
    }
    void clear() {
        items_.clear();
        TouchAll();
    }
    void resize(std::size_t count) {
        TouchFrom(std::min(count, items_.size()));
        items_.resize(count);
    }
    void resize(std::size_t count, const std::string& entry) {
        TouchFrom(std::min(count, items_.size()));
        items_.resize(count, entry);
    }
    void reserve(std::size_t count) { items_.reserve(count); }
    template <typename... Args>
    void assign(Args&&... args) {
        items_.assign(std::forward<Args>(args)...);
        TouchAll();
    }
    void swap(StringItems& other) noexcept {
        items_.swap(other.items_);
        TouchAll();
        other.TouchAll();
    }

    friend bool operator==(const StringItems& a, const StringItems& b) { return a.items_ == b.items_; }
    friend bool operator==(const StringItems& a, const Vector& b) { return a.items_ == b; }

    // For the watcher: how many of the entries it saw at the previous call
    // are untouched at the head and at the tail (neither more than there are
    // now nor more than there were then), and from now on none touched.
    Untouched TakeUntouched() {
        const Untouched untouched{std::min(untouchedHead_, items_.size()), std::min(untouchedTail_, items_.size())};
        untouchedHead_ = kAll;
        untouchedTail_ = kAll;
        return untouched;
    }

private:
    static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

    void TouchAll() {
        untouchedHead_ = 0;
        untouchedTail_ = 0;
    }
    // Entry `index` may change.
    void TouchAt(std::size_t index) {
        untouchedHead_ = std::min(untouchedHead_, index);
        untouchedTail_ = std::min(untouchedTail_, items_.size() - std::min(index + 1, items_.size()));
    }
    // Entries go in before `position`: what follows keeps its place from the end.
    void TouchBefore(const_iterator position) {
        const auto index = static_cast<std::size_t>(position - items_.cbegin());
        untouchedHead_ = std::min(untouchedHead_, index);
        untouchedTail_ = std::min(untouchedTail_, items_.size() - index);
    }
    // Entries [first, last) go.
    void TouchBetween(const_iterator first, const_iterator last) {
        untouchedHead_ = std::min(untouchedHead_, static_cast<std::size_t>(first - items_.cbegin()));
        untouchedTail_ = std::min(untouchedTail_, static_cast<std::size_t>(items_.cend() - last));
    }
    // Entries from `index` on change or go, and the tail moves.
    void TouchFrom(std::size_t index) {
        untouchedHead_ = std::min(untouchedHead_, index);
        untouchedTail_ = 0;
    }

    Vector items_;
    // Nothing was seen yet: a new list counts as wholly touched.
    std::size_t untouchedHead_ = 0;
    std::size_t untouchedTail_ = 0;
};
