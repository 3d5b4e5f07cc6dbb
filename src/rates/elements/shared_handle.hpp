// SharedHandle: how the market environment, market-data responses, pricers and
// the explorer classes hold one built curve, surface or cube. Copying a handle
// adds a holder; the object lives until its last holder (handle or guard) lets go.
// The handle carries a borrow state: any number of read borrows at once, or one
// exclusive borrow. A conflicting borrow is a broken invariant of the caller (an
// internal fault), never an expected failure, and never a wait. A borrow ends
// when its guard goes. The counters are plain numbers: a handle is bound to the
// thread that made it (the thread rule is written beside PricingEnvironment), and
// a borrow on any other thread is an internal fault.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "foundation/errors/internal_fault.hpp"
#include "foundation/threads/thread_identity.hpp"

namespace corvane {

template <class T>
class SharedHandle;

namespace detail {

// The shared object and its borrow state. Held by pointer so that T may be an
// abstract interface (a curve) as well as a concrete node object.
template <class T>
struct SharedHandleCell {
    std::unique_ptr<T> object;
    int readers = 0;
    bool exclusive = false;
    std::uint64_t owner = current_thread_identity();
};

}  // namespace detail

// An open read borrow. Copying it opens another read borrow; it keeps the object
// alive for as long as it is held.
template <class T>
class ReadGuard {
public:
    ReadGuard(const ReadGuard& other) : cell_(other.cell_) { ++cell_->readers; }
    ReadGuard(ReadGuard&& other) noexcept : cell_(std::move(other.cell_)) {}
    ReadGuard& operator=(ReadGuard other) noexcept {
        std::swap(cell_, other.cell_);
        return *this;
    }
    ~ReadGuard() {
        if (cell_) --cell_->readers;
    }

    const T& operator*() const { return *cell_->object; }
    const T* operator->() const { return cell_->object.get(); }
    const T& get() const { return *cell_->object; }

private:
    friend class SharedHandle<T>;
    explicit ReadGuard(std::shared_ptr<detail::SharedHandleCell<T>> cell) : cell_(std::move(cell)) {
        ++cell_->readers;
    }
    std::shared_ptr<detail::SharedHandleCell<T>> cell_;
};

// The open exclusive borrow.
template <class T>
class WriteGuard {
public:
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    WriteGuard(WriteGuard&& other) noexcept : cell_(std::move(other.cell_)) {}
    WriteGuard& operator=(WriteGuard&&) = delete;
    ~WriteGuard() {
        if (cell_) cell_->exclusive = false;
    }

    T& operator*() const { return *cell_->object; }
    T* operator->() const { return cell_->object.get(); }
    T& get() const { return *cell_->object; }

private:
    friend class SharedHandle<T>;
    explicit WriteGuard(std::shared_ptr<detail::SharedHandleCell<T>> cell) : cell_(std::move(cell)) {
        cell_->exclusive = true;
    }
    std::shared_ptr<detail::SharedHandleCell<T>> cell_;
};

template <class T>
class SharedHandle {
public:
    // A new handle (one holder, no borrow) on the given object.
    explicit SharedHandle(std::unique_ptr<T> object) : cell_(std::make_shared<detail::SharedHandleCell<T>>()) {
        if (!object) raise_internal_fault("a shared handle needs an object");
        cell_->object = std::move(object);
    }
    template <class U>
        requires std::is_base_of_v<T, std::remove_cvref_t<U>>
    static SharedHandle make(U&& object) {
        return SharedHandle(std::make_unique<std::remove_cvref_t<U>>(std::forward<U>(object)));
    }

    ReadGuard<T> borrow() const {
        check_thread();
        if (cell_->exclusive) raise_internal_fault("already mutably borrowed");
        return ReadGuard<T>(cell_);
    }
    WriteGuard<T> borrow_mut() const {
        check_thread();
        if (cell_->exclusive || cell_->readers != 0) raise_internal_fault("already borrowed");
        return WriteGuard<T>(cell_);
    }

    // A pointer to the object for a holder that keeps it beyond one read (a model
    // built on a curve): it holds a read borrow for as long as any copy of it lives.
    std::shared_ptr<const T> borrow_shared() const {
        auto guard = std::make_shared<ReadGuard<T>>(borrow());
        const T* object = &guard->get();
        return std::shared_ptr<const T>(std::move(guard), object);
    }

    // Whether both handles hold the same object.
    bool shares_with(const SharedHandle& other) const { return cell_ == other.cell_; }
    // Handles and guards that keep the object alive.
    long holders() const { return cell_.use_count(); }
    int open_read_borrows() const { return cell_->readers; }
    bool exclusively_borrowed() const { return cell_->exclusive; }

private:
    void check_thread() const {
        if (cell_->owner != current_thread_identity()) {
            raise_internal_fault("a shared handle borrowed on another thread than the one that made it");
        }
    }

    std::shared_ptr<detail::SharedHandleCell<T>> cell_;
};

}  // namespace corvane
