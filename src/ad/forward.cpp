/*
 * Out-of-line half of the active number: the tape switch and sweep functions forward to the
 * calling thread's tape, and the arithmetic turns each formula into one tape node. An operation
 * wraps its operands with act() or con(), nests them in an expression that computes the value at
 * once, and hands it to materialize, which pushes the partials from the root down with weight 1.
 * With recording off, the same path returns a plain constant without a link. Sweeps need a linked
 * result, so recording has to be on before the inputs are created and while the formulas run.
 */
#include "ad/forward.hpp"

#include <cmath>

#include "ad/expression.hpp"
#include "ad/path_loop.hpp"

namespace corvane {

using namespace expr;

void start_recording() { this_thread_tape().start_recording(); }
void stop_recording() { this_thread_tape().stop_recording(); }
void resume_recording() { this_thread_tape().resume_recording(); }
bool is_recording() { return this_thread_tape().recording(); }
void prepare_thread_tape() { this_thread_tape().reserve_first_blocks(); }
// The flag is read in the initialiser, before the body switches recording off. A nested pause
// therefore stores false and leaves recording off when it ends.
RecordingPause::RecordingPause() : was_recording_(is_recording()) { stop_recording(); }
// Resumes rather than starts, because start_recording would empty the tape.
RecordingPause::~RecordingPause() {
    if (was_recording_) this_thread_tape().resume_recording();
}
void clear_tape() { this_thread_tape().clear(); }
void release_tape() { this_thread_tape().release(); }
void set_tape_mark() { this_thread_tape().set_mark(); }
void reset_tape_mark() { this_thread_tape().reset_mark(); }
void truncate_tape_to_mark() { this_thread_tape().truncate_to_mark(); }
void truncate_tape_to(std::size_t size) { this_thread_tape().truncate_to(size); }
std::size_t tape_node_count() { return this_thread_tape().node_count(); }
std::size_t tape_mark() { return this_thread_tape().mark(); }
TapeLink new_tape_variable() { return this_thread_tape().new_variable(); }
CORVANE_PATH_LOOP
TapeLink record_tape_node(const NodeBuilder& node) { return this_thread_tape().record(node); }
Result<void> backward_from_node(const TapeLink& node) { return this_thread_tape().backward(node); }
void propagate_adjoints_below_mark() { this_thread_tape().propagate_below_mark(); }
void spend_adjoints_below_mark() { this_thread_tape().spend_below_mark(); }
void clear_adjoints_below_mark() { this_thread_tape().clear_adjoints_below_mark(); }
void take_adjoints_below_mark(NonzeroAdjoints& into) { this_thread_tape().take_adjoints_below_mark(into); }
void add_below_mark(const NodeBuilder& node) { this_thread_tape().add_below_mark(node); }
void give_adjoints_below_mark(std::span<const double> adjoints) {
    this_thread_tape().give_adjoints_below_mark(adjoints);
}
// The slot is read only after is_live accepts the link, since a number keeps its link when its
// node is dropped.
bool is_tape_leaf(const DualFwd& x) {
    const Tape& tape = this_thread_tape();
    return tape.is_live(x.node()) && tape.node(x.node().slot).parent_count == 0;
}

// The input is checked first, so an unlinked input is an error even when the output is constant.
Result<double> derivative_since(const DualFwd& output, const DualFwd& input) {
    if (input.node().is_null()) return CoreError::node_not_indexed_in_tape();
    if (output.node().is_null()) return 0.0;
    return this_thread_tape().derivative_since(output.node(), input.node());
}

Result<void> DualFwd::backward() const {
    if (node_.is_null()) return CoreError::node_not_indexed_in_tape();
    return this_thread_tape().backward(node_);
}

Result<double> DualFwd::adjoint() const {
    if (node_.is_null()) return CoreError::node_not_indexed_in_tape();
    return this_thread_tape().adjoint(node_);
}

// The constant adds no edge, so 6 / 4 gives 1.5 with the single partial 0.25.
DualFwd DualFwd::from_div_const(const DualFwd& x, double k) { return materialize(quot(act(x), con(k))); }
// The qualifier is needed: inside the class, plain neg would find this member instead of the
// expression builder.
DualFwd DualFwd::neg(const DualFwd& x) { return materialize(expr::neg(act(x))); }

// The choice of value and the partials are decided separately: 5 and 3 give 5 with partials 1 and
// 0, while 3 and 3 give 3 with partials 0 and 0.
DualFwd DualFwd::max(const DualFwd& a, const DualFwd& b) {
    const bool take_a = a.v() >= b.v();
    return materialize(max_of(act(a), act(b), take_a ? a.value() : b.value()));
}

DualFwd DualFwd::min(const DualFwd& a, const DualFwd& b) {
    const bool take_a = a.v() <= b.v();
    return materialize(min_of(act(a), act(b), take_a ? a.value() : b.value()));
}

DualFwd DualFwd::pow(const DualFwd& x, const DualFwd& y) {
    return record_pow_node(std::exp(y.v() * std::log(x.v())), x, y);
}

DualFwd DualFwd::exp(const DualFwd& x) { return record_exp(x); }
DualFwd DualFwd::ln(const DualFwd& x) { return record_ln(x); }


// The old value and link of *this are copied into the expression before the assignment, so the new
// node has the previous total as a parent. From 1 with a = 6, b = 2, c = 3 the total becomes 5,
// with partials 1, 2/3, 2 and -4/3.
void DualFwd::add_assign_mul_div(const DualFwd& a, const DualFwd& b, const DualFwd& c) {
    *this = materialize(sum(act(*this), quot(prod(act(a), act(b)), act(c))));
}

// Each deviation is the weight for the other one's operands. With a = 5, y = 6, b = 4, x = 2, k =
// 2 the deviations are 2 and 3, so 6 is added and the partials of a, y, b, x are 3, -1.5, 2, -1.
void DualFwd::add_assign_deviation_product(const DualFwd& a, const DualFwd& y, const DualFwd& b,
                                           const DualFwd& x, double k) {
    *this = materialize(sum(act(*this), prod(diff(act(a), quot(act(y), con(k))),
                                             diff(act(b), quot(act(x), con(k))))));
}

// In these mixed overloads the plain number becomes a Con, so the node gets an edge for the active
// operand alone.
DualFwd operator+(const DualFwd& a, double c) { return materialize(sum(act(a), con(c))); }
DualFwd operator+(double c, const DualFwd& b) { return materialize(sum(con(c), act(b))); }
DualFwd operator-(const DualFwd& a, double c) { return materialize(diff(act(a), con(c))); }
DualFwd operator-(double c, const DualFwd& b) { return materialize(diff(con(c), act(b))); }
DualFwd operator*(const DualFwd& a, double k) { return materialize(prod(act(a), con(k))); }
DualFwd operator*(double k, const DualFwd& b) { return materialize(prod(con(k), act(b))); }
DualFwd operator/(const DualFwd& a, double k) { return DualFwd::from_div_const(a, k); }
DualFwd operator/(double c, const DualFwd& b) { return materialize(quot(con(c), act(b))); }
DualFwd operator-(const DualFwd& x) { return DualFwd::neg(x); }

DualFwd record_exp(const DualFwd& x) { return materialize(exp_of(act(x))); }
DualFwd record_ln(const DualFwd& x) { return materialize(ln_of(act(x))); }
DualFwd record_sqrt(const DualFwd& x) { return materialize(sqrt_of(act(x))); }
DualFwd record_mul(const DualFwd& a, const DualFwd& b) { return DualFwd::from_mul(a, b); }
DualFwd record_scale_expr(double k, const DualFwd& x) { return materialize(prod(con(k), act(x))); }
// Computed as exp(p ln x), so a negative base gives NaN even for a whole exponent such as 2.
DualFwd record_powf_expr(const DualFwd& x, double p) { return materialize(powf_of(act(x), p)); }

// The chosen value is stored unchecked; the partials come from comparing a with b, not from it.
DualFwd record_max(double chosen, const DualFwd& a, const DualFwd& b) {
    return materialize(max_of(act(a), act(b), chosen));
}

DualFwd record_min(double chosen, const DualFwd& a, const DualFwd& b) {
    return materialize(min_of(act(a), act(b), chosen));
}

// Recording must already be on, otherwise the values come back as unlinked constants. Times stay
// plain and get no derivative.
std::vector<std::pair<double, DualFwd>> to_tape_variables(const std::vector<std::pair<double, double>>& points) {
    std::vector<std::pair<double, DualFwd>> out;
    out.reserve(points.size());
    for (const auto& [time, value] : points) out.emplace_back(time, DualFwd::variable(value));
    return out;
}

// Built by hand because Powf takes only a plain exponent. The partials come from x and y, not from
// the passed value: 2 ^ 3 gives 3 * exp(2 ln 2) = 12 for x and 8 ln 2, about 5.55, for y.
DualFwd record_pow_node(double value, const DualFwd& x, const DualFwd& y) {
    Tape& tape = this_thread_tape();
    if (!tape.recording()) return DualFwd(value);
    const double lx = std::log(x.v());
    NodeBuilder node(tape);
    node.add_parent(x.node(), y.v() * std::exp((y.v() - 1.0) * lx));
    node.add_parent(y.node(), lx * std::exp(y.v() * lx));
    return DualFwd(value, tape.record(node));
}

}  // namespace corvane
