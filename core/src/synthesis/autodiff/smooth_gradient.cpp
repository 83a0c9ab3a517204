/*
 * Differentiates the LogSumExp smooth robustness in reverse mode. pass_order flattens the
 * formula's distinct nodes into a post-order list with the root last. forward computes the root's
 * signal and keeps the operand signals that connectives and windows will read, when they fit a
 * byte budget. backward walks the list from the root down, turning each adjoint column into its
 * operands' adjoints through soft-extremum weights, and predicate adjoints into signal gradients.
 * smooth_reverse_pass calls forward, check_supported and backward in that order;
 * smooth_value_and_gradient seeds a unit adjoint at the first sample.
 */
#include "synthesis/autodiff/smooth_gradient.hpp"

#include <array>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>

#include "synthesis/autodiff/term_derivative.hpp"
#include "synthesis/smooth/smooth_robustness.hpp"
#include "synthesis/smooth/smooth_temporal.hpp"
#include "synthesis/smooth/soft_extrema.hpp"
#include "util/stop_blocks.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

using Column = std::vector<double>;

constexpr const char* kUntilSinceRefusal =
    "the reverse-mode gradient of until or since; use the finite-difference gradient";

// The largest size_t, marking an operand a node does not have; pass_order sets real positions only
// for operands that exist.
constexpr std::size_t kNoOperand = static_cast<std::size_t>(-1);

// A node of the pass with the positions of its operands in the pass order.
struct PassNode {
  const FormulaNode* node;
  std::size_t left = kNoOperand, right = kNoOperand;
};

// True for the kinds whose backward step needs their operands' forward signals to weigh the
// adjoint. Not and Next move adjoints without them, and Predicate reads the signals directly.
// Until, Since and Probabilistic are refused before any weighing.
bool reads_operand_values(FormulaKind kind) {
  switch (kind) {
    case FormulaKind::And:
    case FormulaKind::Or:
    case FormulaKind::Implies:
    case FormulaKind::Always:
    case FormulaKind::Eventually:
    case FormulaKind::Historically:
    case FormulaKind::Once:
      return true;
    case FormulaKind::Predicate:
    case FormulaKind::Not:
    case FormulaKind::Next:
    case FormulaKind::Until:
    case FormulaKind::Since:
    case FormulaKind::Probabilistic:
      return false;
  }
  return false;
}

// The distinct nodes in post-order with the right operand visited first, so that read backwards
// they come parent first (a node shared by several parents after all of them, with their
// adjoints summed) and, in a tree, left before right: the order in which adjoints flow down and
// in which the predicates add into the gradients.
std::vector<PassNode> pass_order(const FormulaNode& root) {
  auto right_first = [](const FormulaNode& f) {
    // A probabilistic node contributes no children to the walk, and its positions stay unset
    // below.
    if (f.kind == FormulaKind::Probabilistic) return std::array<const FormulaNode*, 2>{};
    return std::array<const FormulaNode*, 2>{f.right.get(), f.left.get()};
  };
  DistinctPostOrder<FormulaNode> order;
  std::vector<PassNode> nodes;
  order.walk(root, right_first, [&](const FormulaNode& f) { nodes.push_back({&f}); });
  for (PassNode& p : nodes) {
    if (p.node->kind == FormulaKind::Probabilistic) continue;
    if (p.node->left) p.left = order.position(p.node->left.get());
    if (p.node->right) p.right = order.position(p.node->right.get());
  }
  return nodes;
}

class ReversePass {
 public:
  ReversePass(const FormulaNode& root, std::span<const double> times, const SignalMap& signals,
              double temperature)
      : times_(times), signals_(signals), temperature_(temperature), nodes_(pass_order(root)) {}

  Result<Column> forward(const FormulaNode& root, std::size_t retained_bytes) {
    std::unordered_set<const FormulaNode*> read;
    // The set holds each read operand once, even when several parents, or both sides of one
    // connective, read it.
    for (const PassNode& p : nodes_)
      if (reads_operand_values(p.node->kind)) {
        read.insert(nodes_[p.left].node);
        if (p.right != kNoOperand) read.insert(nodes_[p.right].node);
      }
    // The budget counts one double per sample per read node: with 8-byte doubles, 3 read nodes
    // over 1000 samples need 24000 bytes. Past the budget nothing is kept, and operand_signal
    // recomputes each signal.
    if (read.size() * times_.size() * sizeof(double) > retained_bytes) return smooth(root);
    return smooth_robustness_signal(root, times_, signals_, SoftKind::LogSumExp, temperature_,
                                    [&](const FormulaNode& f, std::span<const double> signal) {
                                      // The callback sees every node's signal as it is computed;
                                      // try_emplace keeps the first copy of a node reported twice.
                                      if (read.contains(&f))
                                        retained_.try_emplace(&f, signal.begin(), signal.end());
                                    });
  }

  // forward has already run when this refuses, so its work is spent, but the gradients have not
  // been touched.
  Status check_supported() const {
    for (const PassNode& p : nodes_)
      if (p.node->kind == FormulaKind::Until || p.node->kind == FormulaKind::Since)
        return fail(EngineError::unsupported(kUntilSinceRefusal));
    return {};
  }

  // Over a long trace a node cut short by a request to stop goes no further.
  Status backward(std::span<const double> seed, SignalGradients& gradients) {
    adjoints_.assign(nodes_.size(), Column());
    // The root is last in post-order, so it alone starts with the seed.
    adjoints_.back().assign(seed.begin(), seed.end());
    const bool long_trace = times_.size() >= kItemsBetweenStopAsks;
    // Going backwards, each node comes after all of its parents, so its adjoint is complete when
    // it is taken.
    for (std::size_t k = nodes_.size(); k-- > 0;) {
      const Column adjoint = std::move(adjoints_[k]);
      if (adjoint.empty()) continue;  // never reached with a weight: all zero
      TRY_STATUS(propagate(nodes_[k], adjoint, gradients));
      if (long_trace) TRY_STATUS(poll_stop());
    }
    return {};
  }

 private:
  Status propagate(const PassNode& p, const Column& a, SignalGradients& gradients) {
    const FormulaNode& f = *p.node;
    const std::size_t n = times_.size();
    switch (f.kind) {
      case FormulaKind::Predicate:
        return add_predicate(f.predicate, a, gradients);
      case FormulaKind::Not: {
        Column& operand = adjoint_of(p.left);
        for (std::size_t i = 0; i < n; ++i) operand[i] += -a[i];
        return {};
      }
      case FormulaKind::Next: {  // the last sample's value was the constant -inf
        Column& operand = adjoint_of(p.left);
        // Output sample i read operand sample i + 1, so the adjoint shifts up by one; the last
        // sample's adjoint has nowhere to go.
        for (std::size_t i = 0; i + 1 < n; ++i) operand[i + 1] += a[i];
        return {};
      }
      case FormulaKind::And:
      case FormulaKind::Or:
      case FormulaKind::Implies:
        return pairwise(p, a);
      case FormulaKind::Until:
      case FormulaKind::Since:
        return fail(EngineError::unsupported(kUntilSinceRefusal));
      case FormulaKind::Probabilistic:
        return fail(EngineError::probabilistic_operator());
      case FormulaKind::Always:
      case FormulaKind::Eventually:
      case FormulaKind::Historically:
      case FormulaKind::Once:
        return window(p, a);
    }
    return {};
  }

  Status pairwise(const PassNode& p, const Column& a) {
    const FormulaKind kind = p.node->kind;
    const Column& x = *TRY(operand_signal(p.left, scratch_left_));
    const Column& y = *TRY(operand_signal(p.right, scratch_right_));
    // adjoints_ is sized once in backward and never resized, so these references stay valid. When
    // both operands are one node they name the same column, and both additions land in it.
    Column& left = adjoint_of(p.left);
    Column& right = adjoint_of(p.right);
    // And is a soft minimum; Or and Implies are soft maxima.
    const bool is_max = kind != FormulaKind::And;
    std::array<double, 2> operands, weights;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] == 0) continue;
      // Implies enters as max(-x, y), so its left weight is negated on the way back: weights 0.7
      // and 0.3 with adjoint 2 add -1.4 to the left and 0.6 to the right.
      operands = {kind == FormulaKind::Implies ? -x[i] : x[i], y[i]};
      softmax_weights(operands, is_max, temperature_, weights);
      left[i] += kind == FormulaKind::Implies ? -(weights[0] * a[i]) : weights[0] * a[i];
      right[i] += weights[1] * a[i];
    }
    return {};
  }

  Status window(const PassNode& p, const Column& a) {
    const SmoothWindow window = smooth_window_of(p.node->kind, p.node->interval);
    const Column& c = *TRY(operand_signal(p.left, scratch_left_));
    Column& operand = adjoint_of(p.left);
    StopPacer pacer;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] == 0) continue;
      // window_samples gives the samples that the window of sample i covers; an empty range adds
      // nothing but still counts toward the pacer.
      const SampleRange range = window_samples(times_, i, window.lo, window.hi);
      const std::size_t size = range.end - range.first;
      // The pacer counts the window's samples plus one for each output sample. A stop ends this
      // node's loop, and the additions made so far stay.
      if (pacer.stop_requested_after(size + 1)) break;
      if (size == 0) continue;
      weights_.resize(size);
      // Each covered operand sample gets its softmax share of the adjoint at i.
      softmax_weights(std::span(c).subspan(range.first, size), window.is_max, temperature_,
                      weights_);
      for (std::size_t j = 0; j < size; ++j) operand[range.first + j] += weights_[j] * a[i];
    }
    return {};
  }

  // Every signal's entry at sample i gains d(rho_i)/d(signal_i) * a_i, in name order.
  Status add_predicate(const Predicate& p, const Column& a, SignalGradients& gradients) const {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] == 0) continue;
      // gradients is ordered by name, and every name costs two term_derivative calls per sample,
      // even when the predicate does not read that signal.
      for (auto& [name, gradient] : gradients) {
        const double dl = TRY(term_derivative(*p.lhs, name, signals_, i));
        const double dr = TRY(term_derivative(*p.rhs, name, signals_, i));
        double d = 0;
        switch (p.op) {
          case Comparison::Less:
          case Comparison::LessEqual:
            // Less reads rho = r - l: for x < 3 with lhs x, d = 0 - 1 = -1, so a unit adjoint
            // lowers x's gradient at i by 1.
            d = dr - dl;
            break;
          case Comparison::Greater:
          case Comparison::GreaterEqual:
            d = dl - dr;
            break;
          case Comparison::Equal:       // -|l - r|
          case Comparison::NotEqual: {  // |l - r|
            const double l = TRY(evaluate_expr(*p.lhs, signals_, i));
            const double r = TRY(evaluate_expr(*p.rhs, signals_, i));
            const double sign = sign_derivative(l - r);
            d = p.op == Comparison::Equal ? -sign * (dl - dr) : sign * (dl - dr);
            break;
          }
        }
        gradient[i] = d * a[i] + gradient[i];
      }
    }
    return {};
  }

  // The operand's adjoint, zeros until something is added.
  Column& adjoint_of(std::size_t position) {
    Column& adjoint = adjoints_[position];
    if (adjoint.empty()) adjoint.assign(times_.size(), 0.0);
    return adjoint;
  }

  // The operand's forward signal: kept from the forward pass, or computed again into `scratch`.
  Result<const Column*> operand_signal(std::size_t position, Column& scratch) {
    const FormulaNode* node = nodes_[position].node;
    // A retained signal is returned in place; otherwise the operand's whole signal is recomputed,
    // which is the cost of a small retention budget.
    if (auto it = retained_.find(node); it != retained_.end()) return &it->second;
    scratch = TRY(smooth(*node));
    return &scratch;
  }

  Result<Column> smooth(const FormulaNode& f) const {
    return smooth_robustness_signal(f, times_, signals_, SoftKind::LogSumExp, temperature_);
  }

  std::span<const double> times_;
  const SignalMap& signals_;
  double temperature_;
  std::vector<PassNode> nodes_;
  std::unordered_map<const FormulaNode*, Column> retained_;
  std::vector<Column> adjoints_;
  Column scratch_left_, scratch_right_, weights_;
};

}  // namespace

Result<std::vector<double>> smooth_reverse_pass(const FormulaNode& formula,
                                                std::span<const double> times,
                                                const SignalMap& signals, double temperature,
                                                std::span<const double> adjoint,
                                                SignalGradients& gradients,
                                                std::size_t retained_bytes) {
  ReversePass pass(formula, times, signals, temperature);
  Column value = TRY(pass.forward(formula, retained_bytes));
  TRY_STATUS(pass.check_supported());
  TRY_STATUS(pass.backward(adjoint, gradients));
  return value;
}

Result<SmoothValueAndGradient> smooth_value_and_gradient(const FormulaNode& formula,
                                                         const Trace& trace,
                                                         SmoothSettings settings) {
  TRY_STATUS(check_temperature(settings.temperature));
  if (trace.empty()) return fail(EngineError::empty_trace());
  if (settings.kind != SoftKind::LogSumExp)
    return fail(EngineError::invalid_config(
        "the reverse-mode gradient supports only the log-sum-exp smoothing", "smooth gradient"));
  SmoothValueAndGradient result;
  // Every trace signal gets a zero column, so the pass adds into each one and neither adds nor
  // removes any.
  for (const auto& [name, values] : trace.signals)
    result.gradients.emplace(name, Column(trace.length(), 0.0));
  Column seed(trace.length(), 0.0);
  // A single unit adjoint at sample 0 makes the pass give the gradient of rho at the first sample
  // alone.
  seed[0] = 1.0;
  const Column value = TRY(smooth_reverse_pass(formula, trace.times, trace.signals,
                                               settings.temperature, seed, result.gradients));
  result.value = value[0];
  return result;
}

}  // namespace tolvar
