/*
 * Range-checks a recovery rate and returns an error value: 0 passes but 1 does not, since full
 * recovery leaves a CDS no loss to price.
 */
#include "rates/bootstrapping/credit_curve_configuration.hpp"

#include "foundation/text/float_text.hpp"
#include "quotes/unit_checks.hpp"

namespace corvane {

Result<void> check_credit_curve_recovery(double recovery) {
    // Written so that a NaN fails too.
    if (!(recovery >= 0.0 && recovery < 1.0))
        return CoreError::invalid_value("Credit curve recovery must be in [0, 1), got " + message_float(recovery) +
                                        percent_reading(recovery));
    return {};
}

}  // namespace corvane
