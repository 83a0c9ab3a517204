#include "formula/parser.hpp"

#include <string>
#include <vector>

#include "formula/lexer.hpp"
#include "util/limits.hpp"
#include "util/number_text.hpp"

namespace tolvar {

namespace {

constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);

bool is_comparison(TokenKind kind) {
  return kind >= TokenKind::Less && kind <= TokenKind::NotEqual;
}

bool is_arithmetic_operator(TokenKind kind) {
  return kind >= TokenKind::Minus && kind <= TokenKind::Caret;
}

Comparison comparison_of(TokenKind kind) {
  switch (kind) {
    case TokenKind::Less:
      return Comparison::Less;
    case TokenKind::LessEqual:
      return Comparison::LessEqual;
    case TokenKind::Greater:
      return Comparison::Greater;
    case TokenKind::GreaterEqual:
      return Comparison::GreaterEqual;
    case TokenKind::Equal:
      return Comparison::Equal;
    default:
      return Comparison::NotEqual;
  }
}

// What the user is told when a reserved word stands where a name was probably meant.
const char* reserved_word_hint(TokenKind kind) {
  switch (kind) {
    case TokenKind::Always:
      return "`G`, `globally`, and `always` are reserved for the always operator";
    case TokenKind::Eventually:
      return "`F`, `finally`, and `eventually` are reserved for the eventually operator";
    case TokenKind::Until:
      return "`U` and `until` are reserved for the until operator";
    case TokenKind::Next:
      return "`X` and `next` are reserved for the next operator";
    case TokenKind::Since:
      return "`S` and `since` are reserved for the since operator";
    case TokenKind::Historically:
      return "`H` and `historically` are reserved for the historically operator";
    case TokenKind::Once:
      return "`O` and `once` are reserved for the once operator";
    case TokenKind::Probability:
      return "`P` is reserved for the probabilistic operator";
    default:
      return nullptr;
  }
}

// For every "(" token, the index of the ")" that closes it, or kNoMatch. One pass replaces
// the forward scan a group-or-term decision would otherwise repeat per parenthesis.
std::vector<std::size_t> match_parentheses(const std::vector<Token>& tokens) {
  std::vector<std::size_t> match(tokens.size(), kNoMatch);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind == TokenKind::LeftParen) {
      open.push_back(i);
    } else if (tokens[i].kind == TokenKind::RightParen && !open.empty()) {
      match[open.back()] = i;
      open.pop_back();
    }
  }
  return match;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens)
      : tokens_(std::move(tokens)), closing_(match_parentheses(tokens_)) {}

  Result<Formula> run() {
    Formula formula = TRY(implication());
    if (current().kind != TokenKind::End)
      return fail(error_at(
          current(), "unexpected " + token_description(current()) + " after a complete formula"));
    return formula;
  }

 private:
  const Token& current() const { return tokens_[pos_]; }
  const Token& peek() const { return tokens_[pos_ + 1 < tokens_.size() ? pos_ + 1 : pos_]; }
  void advance() {
    if (pos_ + 1 < tokens_.size()) ++pos_;
  }

  static EngineError error_at(const Token& token, std::string message) {
    return EngineError::parse(std::move(message), token.line, token.column);
  }

  // A builder's refusal (a tree too deep, bounds out of order) is reported where it was being
  // built.
  template <class T>
  Result<T> built(Result<T> node, const Token& at) const {
    if (!node) return fail(error_at(at, node.error().text()));
    return node;
  }

  Status enter(const Token& at) {
    if (++nesting_ > limits::kMaxParseNesting)
      return fail(error_at(at, "formula nests deeper than the limit of " +
                                   std::to_string(limits::kMaxParseNesting)));
    return {};
  }

  Status expect(TokenKind kind, const char* description) {
    if (current().kind != kind)
      return fail(error_at(current(), std::string("expected ") + description + ", found " +
                                          token_description(current())));
    advance();
    return {};
  }

  Result<double> number(const char* description) {
    double value = current().value;
    TRY_STATUS(expect(TokenKind::Number, description));
    return value;
  }

  Result<Formula> implication() {
    TRY_STATUS(enter(current()));
    std::size_t ors = 0;
    Formula left = TRY(boolean_chain(TokenKind::Or, FormulaKind::Or, &Parser::conjunction, ors));
    if (current().kind == TokenKind::Implies) {
      const Token& op = current();
      advance();
      Formula right = TRY(implication());
      left = TRY(built(make_binary(FormulaKind::Implies, std::move(left), std::move(right)), op));
    }
    // The `or` operators stay counted while the right side of `implies` is read.
    nesting_ -= 1 + ors;
    return left;
  }

  Result<Formula> conjunction() {
    std::size_t ands = 0;
    Formula left = TRY(boolean_chain(TokenKind::And, FormulaKind::And, &Parser::until_level, ands));
    nesting_ -= ands;
    return left;
  }

  // A left-associative chain of `and` or `or`; each operator counts once towards the nesting
  // limit, and the caller lowers the counter by `operators` when it is done.
  Result<Formula> boolean_chain(TokenKind op_kind, FormulaKind kind,
                                Result<Formula> (Parser::*operand)(), std::size_t& operators) {
    Formula left = TRY((this->*operand)());
    while (current().kind == op_kind) {
      const Token& op = current();
      TRY_STATUS(enter(op));
      ++operators;
      advance();
      Formula right = TRY((this->*operand)());
      left = TRY(built(make_binary(kind, std::move(left), std::move(right)), op));
    }
    return left;
  }

  // until-level and since-level: right-associative binary temporal operators.
  Result<Formula> until_level() { return binary_temporal(TokenKind::Until); }
  Result<Formula> since_level() { return binary_temporal(TokenKind::Since); }

  Result<Formula> binary_temporal(TokenKind keyword) {
    TRY_STATUS(enter(current()));
    bool until = keyword == TokenKind::Until;
    Formula left = TRY(until ? since_level() : temporal_prefix());
    if (current().kind == keyword) {
      const Token& op = current();
      advance();
      Interval interval = TRY(interval_bound());
      Formula right = TRY(until ? until_level() : since_level());
      left = TRY(built(make_temporal_binary(until ? FormulaKind::Until : FormulaKind::Since,
                                            interval, std::move(left), std::move(right)),
                       op));
    }
    --nesting_;
    return left;
  }

  Result<Formula> temporal_prefix() {
    const Token& keyword = current();
    FormulaKind kind;
    switch (keyword.kind) {
      case TokenKind::Always:
        kind = FormulaKind::Always;
        break;
      case TokenKind::Eventually:
        kind = FormulaKind::Eventually;
        break;
      case TokenKind::Next:
        kind = FormulaKind::Next;
        break;
      case TokenKind::Historically:
        kind = FormulaKind::Historically;
        break;
      case TokenKind::Once:
        kind = FormulaKind::Once;
        break;
      default:
        return unary();
    }
    if (is_comparison(peek().kind))
      return fail(error_at(keyword, "expected a value, found " + token_description(keyword) + "; " +
                                        reserved_word_hint(keyword.kind)));
    advance();
    if (!is_bounded_kind(kind)) {
      Formula operand = TRY(unary());
      return built(make_unary(kind, std::move(operand)), keyword);
    }
    Interval interval = TRY(interval_bound());
    Formula operand = TRY(unary());
    return built(make_temporal(kind, interval, std::move(operand)), keyword);
  }

  Result<Formula> unary() {
    TRY_STATUS(enter(current()));
    Formula result;
    const Token& token = current();
    if (token.kind == TokenKind::Not) {
      advance();
      Formula operand = TRY(unary());
      result = TRY(built(make_unary(FormulaKind::Not, std::move(operand)), token));
    } else if (token.kind == TokenKind::Probability) {
      result = TRY(probabilistic());
    } else if (token.kind == TokenKind::LeftParen && !opens_term()) {
      advance();
      result = TRY(implication());
      TRY_STATUS(expect(TokenKind::RightParen, "`)` to close the group"));
    } else {
      result = TRY(predicate());
    }
    --nesting_;
    return result;
  }

  // At a "(": whether it opens a term (its ")" is followed by a comparison or an arithmetic
  // operator) rather than a group.
  bool opens_term() const {
    std::size_t close = closing_[pos_];
    if (close == kNoMatch) return false;
    TokenKind after = tokens_[close + 1 < tokens_.size() ? close + 1 : close].kind;
    return is_comparison(after) || is_arithmetic_operator(after);
  }

  Result<Formula> probabilistic() {
    const Token& p = current();
    advance();
    ProbabilityComparison op;
    switch (current().kind) {
      case TokenKind::Less:
        op = ProbabilityComparison::Less;
        break;
      case TokenKind::LessEqual:
        op = ProbabilityComparison::LessEqual;
        break;
      case TokenKind::Greater:
        op = ProbabilityComparison::Greater;
        break;
      case TokenKind::GreaterEqual:
        op = ProbabilityComparison::GreaterEqual;
        break;
      default:
        return fail(error_at(current(), "`P` must be followed by >=, >, <=, or <, found " +
                                            token_description(current())));
    }
    advance();
    bool negative = current().kind == TokenKind::Minus;
    if (negative) advance();
    double threshold = TRY(number("a probability threshold"));
    if (negative) threshold = -threshold;
    if (!validate_threshold(threshold))
      return fail(error_at(p, "probability threshold " + number_text(threshold) +
                                  " must lie between 0 and 1; `P` is reserved for the "
                                  "probabilistic operator, so rename the signal if you meant a "
                                  "variable P"));
    TRY_STATUS(expect(TokenKind::LeftParen, "`(` to open the probabilistic body"));
    Formula body = TRY(implication());
    TRY_STATUS(expect(TokenKind::RightParen, "`)` to close the probabilistic body"));
    return built(make_probabilistic(op, threshold, std::move(body)), p);
  }

  Result<Formula> predicate() {
    Expr lhs = TRY(sum());
    const Token& op = current();
    if (!is_comparison(op.kind))
      return fail(error_at(
          op, "expected a comparison (<, <=, >, >=, ==, !=), found " + token_description(op)));
    advance();
    Expr rhs = TRY(sum());
    return built(make_predicate(std::move(lhs), comparison_of(op.kind), std::move(rhs)), op);
  }

  // A left-associative chain of binary operators over operands read by `operand`.
  template <class ReadOperand>
  Result<Expr> chain(ReadOperand operand, TokenKind first, TokenKind last) {
    Expr left = TRY((this->*operand)());
    std::size_t operators = 0;
    while (current().kind >= first && current().kind <= last) {
      const Token& op = current();
      TRY_STATUS(enter(op));
      ++operators;
      advance();
      Expr right = TRY((this->*operand)());
      left = TRY(built(make_binary(binary_op_of(op.kind), std::move(left), std::move(right)), op));
    }
    nesting_ -= operators;
    return left;
  }

  static BinaryOp binary_op_of(TokenKind kind) {
    switch (kind) {
      case TokenKind::Plus:
        return BinaryOp::Add;
      case TokenKind::Minus:
        return BinaryOp::Sub;
      case TokenKind::Star:
        return BinaryOp::Mul;
      case TokenKind::Slash:
        return BinaryOp::Div;
      case TokenKind::Percent:
        return BinaryOp::Mod;
      default:
        return BinaryOp::Pow;
    }
  }

  // Minus and Plus, and Star, Slash and Percent, stand next to each other in TokenKind.
  Result<Expr> sum() { return chain(&Parser::product, TokenKind::Minus, TokenKind::Plus); }
  Result<Expr> product() { return chain(&Parser::power, TokenKind::Star, TokenKind::Percent); }

  Result<Expr> power() {
    TRY_STATUS(enter(current()));
    Expr base = TRY(primary());
    if (current().kind == TokenKind::Caret) {
      const Token& op = current();
      advance();
      Expr exponent = TRY(power());
      base = TRY(built(make_binary(BinaryOp::Pow, std::move(base), std::move(exponent)), op));
    }
    --nesting_;
    return base;
  }

  Result<Expr> primary() {
    TRY_STATUS(enter(current()));
    Expr result;
    const Token& token = current();
    switch (token.kind) {
      case TokenKind::Number:
        advance();
        result = make_literal(token.value);
        break;
      case TokenKind::Identifier:
        advance();
        if (current().kind == TokenKind::LeftParen) {
          result = TRY(call(token));
        } else {
          result = make_variable(token.text);
        }
        break;
      case TokenKind::LeftParen:
        advance();
        result = TRY(sum());
        TRY_STATUS(expect(TokenKind::RightParen, "`)` to close the parentheses"));
        break;
      case TokenKind::Minus: {
        advance();
        Expr operand = TRY(primary());
        result = TRY(built(make_binary(BinaryOp::Sub, make_literal(0), std::move(operand)), token));
        break;
      }
      default: {
        std::string message = "expected a value or `(`, found " + token_description(token);
        if (const char* hint = reserved_word_hint(token.kind)) message += std::string("; ") + hint;
        return fail(error_at(token, std::move(message)));
      }
    }
    --nesting_;
    return result;
  }

  Result<Expr> call(const Token& name) {
    advance();  // the "("
    std::vector<Expr> arguments;
    if (current().kind == TokenKind::RightParen) {
      advance();
    } else {
      arguments.push_back(TRY(sum()));
      while (current().kind == TokenKind::Comma) {
        advance();
        arguments.push_back(TRY(sum()));
      }
      TRY_STATUS(expect(TokenKind::RightParen, "`)` to close the argument list"));
    }
    return built(make_call(name.text, std::move(arguments)), name);
  }

  // One bound of an interval; absent for `inf`.
  Result<std::optional<double>> bound() {
    const Token& token = current();
    switch (token.kind) {
      case TokenKind::Number:
        advance();
        return token.value;
      case TokenKind::Inf:
        advance();
        return std::nullopt;
      case TokenKind::Minus: {
        advance();
        double value = TRY(number("an interval bound"));
        return -value;
      }
      default:
        return fail(
            error_at(token, "expected a number or `inf`, found " + token_description(token)));
    }
  }

  Result<Interval> interval_bound() {
    if (current().kind != TokenKind::LeftBracket) return Interval{};
    const Token& open = current();
    advance();
    std::optional<double> lower = TRY(bound());
    TRY_STATUS(expect(TokenKind::Comma, "`,` between the interval bounds"));
    std::optional<double> upper = TRY(bound());
    TRY_STATUS(expect(TokenKind::RightBracket, "`]` to close the interval"));
    if (!lower) return fail(error_at(open, "an interval's lower bound cannot be `inf`"));
    if (*lower < 0)
      return fail(error_at(
          open, "an interval's lower bound must be at least 0, found " + number_text(*lower)));
    return built(validate_interval(*lower, upper), open);
  }

  std::vector<Token> tokens_;
  std::vector<std::size_t> closing_;
  std::size_t pos_ = 0;
  std::size_t nesting_ = 0;
};

}  // namespace

Result<Formula> parse_formula(std::string_view text) {
  std::vector<Token> tokens = TRY(lex_formula(text));
  return Parser(std::move(tokens)).run();
}

}  // namespace tolvar
