#include "synthesis/milp/formula_encoder.hpp"

#include <limits>
#include <span>
#include <vector>

#include "synthesis/milp/affine_terms.hpp"
#include "synthesis/milp/encodings.hpp"

namespace tolvar {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

MilpOperand encode_predicate(MilpProblem& problem, const Predicate& predicate,
                             const IndexAffine& lhs, const IndexAffine& rhs) {
  const IndexAffine difference = add_index_affine(lhs, scale_index_affine(rhs, -1.0));
  switch (predicate.op) {
    case Comparison::Greater:
    case Comparison::GreaterEqual:
      return define_affine_variable(problem, difference);
    case Comparison::Less:
    case Comparison::LessEqual:
      return define_affine_variable(problem, scale_index_affine(difference, -1.0));
    case Comparison::Equal:
    case Comparison::NotEqual:
      break;
  }
  const MilpOperand pair[] = {
      define_affine_variable(problem, difference),
      define_affine_variable(problem, scale_index_affine(difference, -1.0)),
  };
  return encode_min_max(problem, pair, predicate.op == Comparison::NotEqual);
}

// One subformula being encoded at one sample: the operands its children gave so far and how
// far it has come.
struct EncodeFrame {
  const FormulaNode* node;
  std::uint64_t step;
  std::size_t stage = 0;                  // children requested so far (in the current group)
  std::vector<std::uint64_t> window;      // windows: the samples, ascending
  std::size_t window_position = 0;        // windows: the next sample to encode
  std::vector<MilpOperand> operands;      // what the children gave (the current group's)
  std::vector<MilpOperand> group_minima;  // until: the minimum of each window sample's group
};

class FormulaEncoder {
 public:
  explicit FormulaEncoder(MilpProblem& problem) : problem_(problem) {}

  Result<MilpOperand> encode(const FormulaNode& root, std::uint64_t step) {
    frames_.clear();
    std::optional<MilpOperand> result = TRY(enter(&root, step));
    while (!frames_.empty()) {
      if (result) {
        frames_.back().operands.push_back(*result);
        result.reset();
      }
      result = TRY(advance());
    }
    return *result;
  }

 private:
  // Starts the encoding of `node` at `step`: an operand when it needs no children (a
  // predicate, a next past the last sample), otherwise a new frame and nothing yet.
  Result<std::optional<MilpOperand>> enter(const FormulaNode* node, std::uint64_t step) {
    while (node->kind == FormulaKind::Next) {
      if (step >= problem_.horizon) return MilpOperand::of_constant(-kInf);
      ++step;
      node = node->left.get();
    }
    switch (node->kind) {
      case FormulaKind::Predicate: {
        const IndexAffine lhs = TRY(index_affine_of_term(problem_, *node->predicate.lhs, step));
        const IndexAffine rhs = TRY(index_affine_of_term(problem_, *node->predicate.rhs, step));
        return encode_predicate(problem_, node->predicate, lhs, rhs);
      }
      case FormulaKind::Since:
      case FormulaKind::Historically:
      case FormulaKind::Once:
        return fail(EngineError::unsupported(
            "the MILP backend encodes only future-time STL; past operators (historically, once, "
            "since) are not yet encoded"));
      case FormulaKind::Probabilistic:
        return fail(EngineError::unsupported(
            "the MILP backend does not encode the probabilistic operator"));
      case FormulaKind::Always:
      case FormulaKind::Eventually:
      case FormulaKind::Until: {
        EncodeFrame frame{node, step};
        frame.window = window_samples(problem_, step, node->interval.lower,
                                      node->interval.upper.value_or(kInf));
        frames_.push_back(std::move(frame));
        return std::nullopt;
      }
      case FormulaKind::Not:
      case FormulaKind::And:
      case FormulaKind::Or:
      case FormulaKind::Implies:
        frames_.push_back(EncodeFrame{node, step});
        return std::nullopt;
      case FormulaKind::Next:
        break;  // walked above
    }
    return std::nullopt;
  }

  // Requests the top frame's next child, or finishes the frame with its operand.
  Result<std::optional<MilpOperand>> advance() {
    EncodeFrame& frame = frames_.back();
    const FormulaNode& node = *frame.node;
    switch (node.kind) {
      case FormulaKind::Not:
        if (frame.stage++ == 0) return enter(node.left.get(), frame.step);
        return finish(negate_operand(problem_, frame.operands[0]));
      case FormulaKind::And:
      case FormulaKind::Or:
      case FormulaKind::Implies:
        switch (frame.stage++) {
          case 0:
            return enter(node.left.get(), frame.step);
          case 1:
            return enter(node.right.get(), frame.step);
          default:
            break;
        }
        if (node.kind == FormulaKind::Implies)
          frame.operands[0] = negate_operand(problem_, frame.operands[0]);
        return finish(encode_min_max(problem_, frame.operands, node.kind != FormulaKind::And));
      case FormulaKind::Always:
      case FormulaKind::Eventually:
        if (frame.window_position < frame.window.size())
          return enter(node.left.get(), frame.window[frame.window_position++]);
        return finish(
            encode_min_max(problem_, frame.operands, node.kind == FormulaKind::Eventually));
      case FormulaKind::Until:
        return advance_until(frame);
      case FormulaKind::Predicate:
      case FormulaKind::Next:
      case FormulaKind::Since:
      case FormulaKind::Historically:
      case FormulaKind::Once:
      case FormulaKind::Probabilistic:
        break;  // never given a frame
    }
    return finish(MilpOperand::of_constant(-kInf));
  }

  // For each window sample j: the right operand at j, then the left at step .. j - 1; the
  // minimum of that group; last, the maximum of the minima.
  Result<std::optional<MilpOperand>> advance_until(EncodeFrame& frame) {
    const FormulaNode& node = *frame.node;
    if (frame.window_position == frame.window.size())
      return finish(encode_min_max(problem_, frame.group_minima, true));
    const std::uint64_t j = frame.window[frame.window_position];
    const std::uint64_t left_count = j > frame.step ? j - frame.step : 0;
    const std::size_t stage = frame.stage++;
    if (stage == 0) return enter(node.right.get(), j);
    if (stage <= left_count) return enter(node.left.get(), frame.step + (stage - 1));
    frame.group_minima.push_back(encode_min_max(problem_, frame.operands, false));
    frame.operands.clear();
    frame.stage = 0;
    ++frame.window_position;
    return std::optional<MilpOperand>();
  }

  std::optional<MilpOperand> finish(MilpOperand operand) {
    frames_.pop_back();
    return operand;
  }

  MilpProblem& problem_;
  std::vector<EncodeFrame> frames_;
};

}  // namespace

Result<MilpOperand> encode_formula_milp(MilpProblem& problem, const FormulaNode& formula,
                                        std::uint64_t step) {
  return FormulaEncoder(problem).encode(formula, step);
}

}  // namespace tolvar
