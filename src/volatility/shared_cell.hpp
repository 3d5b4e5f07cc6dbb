// SharedCell: an object shared by several holders on one thread, with the
// read/exclusive view discipline of the market environment's volatility objects.
// Any number of read views may be open at once, or a single exclusive view; a
// conflicting view is a broken invariant of the caller (an internal fault), never
// an expected failure. The counters are plain: the cell belongs to one thread.
#pragma once

#include <memory>
#include <utility>

#include "core/errors/internal_fault.hpp"

namespace corvane {

template <class T>
class SharedCell;

// Open read view; closes on destruction.
template <class T>
class ReadView {
public:
    ReadView(const ReadView&) = delete;
    ReadView& operator=(const ReadView&) = delete;
    ~ReadView() { --cell_->readers_; }

    const T& operator*() const { return cell_->object_; }
    const T* operator->() const { return &cell_->object_; }
    const T& get() const { return cell_->object_; }

private:
    friend class SharedCell<T>;
    explicit ReadView(const SharedCell<T>* cell) : cell_(cell) { ++cell_->readers_; }
    const SharedCell<T>* cell_;
};

// Open exclusive view; closes on destruction.
template <class T>
class WriteView {
public:
    WriteView(const WriteView&) = delete;
    WriteView& operator=(const WriteView&) = delete;
    ~WriteView() { cell_->exclusive_ = false; }

    T& operator*() const { return cell_->object_; }
    T* operator->() const { return &cell_->object_; }
    T& get() const { return cell_->object_; }

private:
    friend class SharedCell<T>;
    explicit WriteView(SharedCell<T>* cell) : cell_(cell) { cell_->exclusive_ = true; }
    SharedCell<T>* cell_;
};

template <class T>
class SharedCell {
public:
    explicit SharedCell(T object) : object_(std::move(object)) {}
    SharedCell(const SharedCell&) = delete;
    SharedCell& operator=(const SharedCell&) = delete;

    ReadView<T> borrow() const {
        if (exclusive_) raise_internal_fault("already mutably borrowed");
        return ReadView<T>(this);
    }
    WriteView<T> borrow_mut() {
        if (exclusive_ || readers_ != 0) raise_internal_fault("already borrowed");
        return WriteView<T>(this);
    }

    int open_read_views() const { return readers_; }
    bool exclusively_viewed() const { return exclusive_; }

private:
    friend class ReadView<T>;
    friend class WriteView<T>;

    T object_;
    mutable int readers_ = 0;
    bool exclusive_ = false;
};

}  // namespace corvane
