#include "instruments/cashflows/coupon_rate.hpp"

#include <cmath>

#include "ad/forward.hpp"

namespace corvane {

double compound_factor(double r, Frequency frequency, Compounding compounding, double t) {
    const double f = static_cast<double>(static_cast<std::int16_t>(frequency));
    auto simple = [&] { return 1.0 + r * t; };
    auto compounded = [&] { return std::pow(1.0 + r / f, f * t); };
    switch (compounding) {
        case Compounding::Simple: return simple();
        case Compounding::Compounded: return compounded();
        case Compounding::Continuous: return std::exp(r * t);
        case Compounding::SimpleThenCompounded: return t <= 1.0 / f ? simple() : compounded();
        case Compounding::CompoundedThenSimple: return t > 1.0 / f ? simple() : compounded();
    }
    return simple();
}

template <class T>
double CouponRate<T>::compound_factor(double t) const {
    return corvane::compound_factor(value_of(rate), frequency, compounding, t);
}

template struct CouponRate<double>;
template struct CouponRate<DualFwd>;

}  // namespace corvane
