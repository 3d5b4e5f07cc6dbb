// Borrow state of objects whose native value a method may change: shared borrows
// for readers, one exclusive borrow for a writer. A conflict can only arise when a
// body calls back into Python while it holds a borrow.
#pragma once

#include "kit/errors.hpp"

namespace corvane::py {

class BorrowState {
public:
    class Shared {
    public:
        explicit Shared(BorrowState& state) : state_(state) {
            if (state_.count_ < 0) raise_error(PyExc_RuntimeError, "Already mutably borrowed");
            ++state_.count_;
        }
        ~Shared() { --state_.count_; }
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;

    private:
        BorrowState& state_;
    };

    class Exclusive {
    public:
        explicit Exclusive(BorrowState& state) : state_(state) {
            if (state_.count_ != 0) raise_error(PyExc_RuntimeError, "Already borrowed");
            state_.count_ = -1;
        }
        ~Exclusive() { state_.count_ = 0; }
        Exclusive(const Exclusive&) = delete;
        Exclusive& operator=(const Exclusive&) = delete;

    private:
        BorrowState& state_;
    };

private:
    int count_ = 0;  // -1: exclusive; otherwise the number of shared borrows
};

}  // namespace corvane::py
