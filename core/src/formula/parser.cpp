#include "formula/parser.hpp"

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "formula/lexer.hpp"
#include "util/limits.hpp"
#include "util/number_text.hpp"

namespace tolvar {

namespace {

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

// Lexes the whole text before anything is parsed, so that a lexical error anywhere in it is the
// error reported, and notes for every "(", in text order, whether the token right after its
// matching ")" is a comparison or an arithmetic operator: then it opens a term rather than a
// group. One pass replaces the forward scan that decision would otherwise repeat per
// parenthesis, and keeps a bit per parenthesis instead of the tokens.
Result<std::vector<bool>> scan_parentheses(std::string_view text) {
  FormulaLexer lexer(text);
  std::vector<bool> opens_term;
  opens_term.reserve(text.size());  // a bit per byte: room for every "(" the text can hold
  // The open parentheses, by their index in opens_term. A parenthesis nested deeper than the
  // nesting limit is only counted: the parser's counter passes the limit before it gets there.
  std::vector<std::size_t> open;
  std::size_t open_beyond_limit = 0;
  std::optional<std::size_t> just_closed;
  Token token;
  do {
    if (!lexer.next(token)) return fail(lexer.error());
    if (just_closed) {
      opens_term[*just_closed] = is_comparison(token.kind) || is_arithmetic_operator(token.kind);
      just_closed.reset();
    }
    if (token.kind == TokenKind::LeftParen) {
      if (open.size() < limits::kMaxParseNesting)
        open.push_back(opens_term.size());
      else
        ++open_beyond_limit;
      opens_term.push_back(false);
    } else if (token.kind == TokenKind::RightParen) {
      if (open_beyond_limit > 0) {
        --open_beyond_limit;
      } else if (!open.empty()) {
        just_closed = open.back();
        open.pop_back();
      }
    }
  } while (token.kind != TokenKind::End);
  return opens_term;
}

// Where a token stands, kept after the parser has moved past it.
struct Position {
  Position(const Token& token) : line(token.line), column(token.column) {}
  std::uint64_t line, column;
};

// Recursive descent over the tokens as the lexer reads them, looking one token ahead. The first
// failure is kept in the parser, and every level then returns an empty node. So the levels'
// frames hold little more than nodes and positions: the builders' results and the messages are
// made out of line. The deepest nesting the counter allows then runs on a 256 KiB stack.
class Parser {
 public:
  Parser(std::string_view text, std::vector<bool> opens_term)
      : lexer_(text), opens_term_(std::move(opens_term)) {
    read(current_);
    read(next_);
    if (current_.kind == TokenKind::LeftParen) ++parens_passed_;
  }

  Result<Formula> run() {
    Formula formula = implication();
    if (formula && current_.kind != TokenKind::End)
      fail_at(current_, [&] {
        return "unexpected " + token_description(current_) + " after a complete formula";
      });
    if (failure_) return fail(std::move(*failure_));
    return formula;
  }

 private:
  // The text was lexed whole before parsing began, so reading it again cannot fail.
  [[gnu::noinline]] void read(Token& token) { lexer_.next(token); }

  // Moves to the next token, unless the current one is the end.
  [[gnu::noinline]] void advance() {
    if (current_.kind == TokenKind::End) return;
    current_ = next_;
    if (current_.kind == TokenKind::LeftParen) ++parens_passed_;
    read(next_);
  }

  // Keeps the first failure: the message `describe` makes, at `at`.
  template <class Describe>
  [[gnu::cold, gnu::noinline]] void fail_at(Position at, Describe describe) {
    if (!failure_) failure_ = EngineError::parse(describe(), at.line, at.column);
  }

  // What `make` builds; a builder's refusal (a tree too deep, bounds out of order) is reported
  // where it was being built, and gives an empty value.
  template <class Make>
  [[gnu::noinline]] auto built(Position at, Make make) {
    auto node = make();
    using Node = std::remove_cvref_t<decltype(*node)>;
    if (node) return Node(std::move(*node));
    fail_at(at, [&] { return node.error().text(); });
    return Node{};
  }

  bool enter(Position at) {
    if (++nesting_ <= limits::kMaxParseNesting) return true;
    fail_at(at, [] {
      return "formula nests deeper than the limit of " + std::to_string(limits::kMaxParseNesting);
    });
    return false;
  }

  [[gnu::noinline]] bool expect(TokenKind kind, const char* description) {
    if (current_.kind != kind) {
      fail_at(current_, [&] {
        return std::string("expected ") + description + ", found " + token_description(current_);
      });
      return false;
    }
    advance();
    return true;
  }

  [[gnu::noinline]] bool number(const char* description, double& value) {
    value = current_.value;
    return expect(TokenKind::Number, description);
  }

  Formula implication() {
    if (!enter(current_)) return nullptr;
    std::size_t ors = 0;
    Formula left = boolean_chain(TokenKind::Or, FormulaKind::Or, &Parser::conjunction, ors);
    if (left && current_.kind == TokenKind::Implies) {
      const Position op = current_;
      advance();
      Formula right = implication();
      if (!right) return nullptr;
      left = built(
          op, [&] { return make_binary(FormulaKind::Implies, std::move(left), std::move(right)); });
    }
    // The `or` operators stay counted while the right side of `implies` is read.
    nesting_ -= 1 + ors;
    return left;
  }

  Formula conjunction() {
    std::size_t ands = 0;
    Formula left = boolean_chain(TokenKind::And, FormulaKind::And, &Parser::until_level, ands);
    nesting_ -= ands;
    return left;
  }

  // A left-associative chain of `and` or `or`; each operator counts once towards the nesting
  // limit, and the caller lowers the counter by `operators` when it is done.
  Formula boolean_chain(TokenKind op_kind, FormulaKind kind, Formula (Parser::*operand)(),
                        std::size_t& operators) {
    Formula left = (this->*operand)();
    while (left && current_.kind == op_kind) {
      const Position op = current_;
      if (!enter(op)) return nullptr;
      ++operators;
      advance();
      Formula right = (this->*operand)();
      if (!right) return nullptr;
      left = built(op, [&] { return make_binary(kind, std::move(left), std::move(right)); });
    }
    return left;
  }

  // until-level and since-level: right-associative binary temporal operators.
  Formula until_level() { return binary_temporal(TokenKind::Until); }
  Formula since_level() { return binary_temporal(TokenKind::Since); }

  Formula binary_temporal(TokenKind keyword) {
    if (!enter(current_)) return nullptr;
    const bool until = keyword == TokenKind::Until;
    Formula left = until ? since_level() : temporal_prefix();
    if (left && current_.kind == keyword) {
      const Position op = current_;
      advance();
      Interval interval;
      if (!interval_bound(interval)) return nullptr;
      Formula right = until ? until_level() : since_level();
      if (!right) return nullptr;
      left = built(op, [&] {
        return make_temporal_binary(until ? FormulaKind::Until : FormulaKind::Since, interval,
                                    std::move(left), std::move(right));
      });
    }
    --nesting_;
    return left;
  }

  Formula temporal_prefix() {
    FormulaKind kind;
    switch (current_.kind) {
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
    if (is_comparison(next_.kind)) {
      fail_at(current_, [&] {
        return "expected a value, found " + token_description(current_) + "; " +
               reserved_word_hint(current_.kind);
      });
      return nullptr;
    }
    const Position keyword = current_;
    advance();
    Interval interval;
    if (is_bounded_kind(kind) && !interval_bound(interval)) return nullptr;
    Formula operand = unary();
    if (!operand) return nullptr;
    return built(keyword, [&] {
      return is_bounded_kind(kind) ? make_temporal(kind, interval, std::move(operand))
                                   : make_unary(kind, std::move(operand));
    });
  }

  Formula unary() {
    if (!enter(current_)) return nullptr;
    Formula result;
    if (current_.kind == TokenKind::Not) {
      const Position op = current_;
      advance();
      Formula operand = unary();
      if (!operand) return nullptr;
      result = built(op, [&] { return make_unary(FormulaKind::Not, std::move(operand)); });
    } else if (current_.kind == TokenKind::Probability) {
      result = probabilistic();
    } else if (current_.kind == TokenKind::LeftParen && !opens_term()) {
      advance();
      result = implication();
      if (result && !expect(TokenKind::RightParen, "`)` to close the group")) return nullptr;
    } else {
      result = predicate();
    }
    --nesting_;
    return result;
  }

  // At a "(": whether it opens a term (its ")" is followed by a comparison or an arithmetic
  // operator) rather than a group.
  bool opens_term() const { return opens_term_[parens_passed_ - 1]; }

  [[gnu::noinline]] Formula probabilistic() {
    const Position p = current_;
    advance();
    ProbabilityComparison op;
    switch (current_.kind) {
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
        fail_at(current_, [&] {
          return "`P` must be followed by >=, >, <=, or <, found " + token_description(current_);
        });
        return nullptr;
    }
    advance();
    const bool negative = current_.kind == TokenKind::Minus;
    if (negative) advance();
    double threshold;
    if (!number("a probability threshold", threshold)) return nullptr;
    if (negative) threshold = -threshold;
    if (!validate_threshold(threshold)) {
      fail_at(p, [&] {
        return "probability threshold " + number_text(threshold) +
               " must lie between 0 and 1; `P` is reserved for the probabilistic operator, so "
               "rename the signal if you meant a variable P";
      });
      return nullptr;
    }
    if (!expect(TokenKind::LeftParen, "`(` to open the probabilistic body")) return nullptr;
    Formula body = implication();
    if (!body || !expect(TokenKind::RightParen, "`)` to close the probabilistic body"))
      return nullptr;
    return built(p, [&] { return make_probabilistic(op, threshold, std::move(body)); });
  }

  [[gnu::noinline]] Formula predicate() {
    Expr lhs = sum();
    if (!lhs) return nullptr;
    const TokenKind comparison = current_.kind;
    if (!is_comparison(comparison)) {
      fail_at(current_, [&] {
        return "expected a comparison (<, <=, >, >=, ==, !=), found " + token_description(current_);
      });
      return nullptr;
    }
    const Position op = current_;
    advance();
    Expr rhs = sum();
    if (!rhs) return nullptr;
    return built(op, [&] {
      return make_predicate(std::move(lhs), comparison_of(comparison), std::move(rhs));
    });
  }

  // A left-associative chain of binary operators over operands read by `operand`.
  template <class ReadOperand>
  Expr chain(ReadOperand operand, TokenKind first, TokenKind last) {
    Expr left = (this->*operand)();
    std::size_t operators = 0;
    while (left && current_.kind >= first && current_.kind <= last) {
      const TokenKind kind = current_.kind;
      const Position op = current_;
      if (!enter(op)) return nullptr;
      ++operators;
      advance();
      Expr right = (this->*operand)();
      if (!right) return nullptr;
      left = built(
          op, [&] { return make_binary(binary_op_of(kind), std::move(left), std::move(right)); });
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
  Expr sum() { return chain(&Parser::product, TokenKind::Minus, TokenKind::Plus); }
  Expr product() { return chain(&Parser::power, TokenKind::Star, TokenKind::Percent); }

  Expr power() {
    if (!enter(current_)) return nullptr;
    Expr base = primary();
    if (base && current_.kind == TokenKind::Caret) {
      const Position op = current_;
      advance();
      Expr exponent = power();
      if (!exponent) return nullptr;
      base = built(
          op, [&] { return make_binary(BinaryOp::Pow, std::move(base), std::move(exponent)); });
    }
    --nesting_;
    return base;
  }

  Expr primary() {
    if (!enter(current_)) return nullptr;
    Expr result;
    const Position at = current_;
    switch (current_.kind) {
      case TokenKind::Number:
        result = make_literal(current_.value);
        advance();
        break;
      case TokenKind::Identifier: {
        const std::string_view name = current_.text;  // a view into the text itself
        advance();
        result = current_.kind == TokenKind::LeftParen ? call(name, at) : variable(name);
        break;
      }
      case TokenKind::LeftParen:
        advance();
        result = sum();
        if (result && !expect(TokenKind::RightParen, "`)` to close the parentheses"))
          return nullptr;
        break;
      case TokenKind::Minus: {
        advance();
        Expr operand = primary();
        if (!operand) return nullptr;
        result = built(
            at, [&] { return make_binary(BinaryOp::Sub, make_literal(0), std::move(operand)); });
        break;
      }
      default:
        fail_at(current_, [&] {
          std::string message = "expected a value or `(`, found " + token_description(current_);
          if (const char* hint = reserved_word_hint(current_.kind))
            message += std::string("; ") + hint;
          return message;
        });
        return nullptr;
    }
    --nesting_;
    return result;
  }

  [[gnu::noinline]] static Expr variable(std::string_view name) {
    return make_variable(std::string(name));
  }

  [[gnu::noinline]] Expr call(std::string_view name, Position at) {
    advance();  // the "("
    std::vector<Expr> arguments;
    if (current_.kind == TokenKind::RightParen) {
      advance();
    } else {
      do {
        Expr argument = sum();
        if (!argument) return nullptr;
        arguments.push_back(std::move(argument));
      } while (current_.kind == TokenKind::Comma && (advance(), true));
      if (!expect(TokenKind::RightParen, "`)` to close the argument list")) return nullptr;
    }
    return built(at, [&] { return make_call(std::string(name), std::move(arguments)); });
  }

  // One bound of an interval; absent for `inf`.
  [[gnu::noinline]] bool bound(std::optional<double>& value) {
    switch (current_.kind) {
      case TokenKind::Number:
        value = current_.value;
        advance();
        return true;
      case TokenKind::Inf:
        value.reset();
        advance();
        return true;
      case TokenKind::Minus: {
        advance();
        double magnitude;
        if (!number("an interval bound", magnitude)) return false;
        value = -magnitude;
        return true;
      }
      default:
        fail_at(current_,
                [&] { return "expected a number or `inf`, found " + token_description(current_); });
        return false;
    }
  }

  [[gnu::noinline]] bool interval_bound(Interval& interval) {
    if (current_.kind != TokenKind::LeftBracket) return true;
    const Position open = current_;
    advance();
    std::optional<double> lower, upper;
    if (!bound(lower) || !expect(TokenKind::Comma, "`,` between the interval bounds") ||
        !bound(upper) || !expect(TokenKind::RightBracket, "`]` to close the interval"))
      return false;
    if (!lower) {
      fail_at(open, [] { return std::string("an interval's lower bound cannot be `inf`"); });
      return false;
    }
    if (*lower < 0) {
      fail_at(open, [&] {
        return "an interval's lower bound must be at least 0, found " + number_text(*lower);
      });
      return false;
    }
    interval = built(open, [&] { return validate_interval(*lower, upper); });
    return !failure_;
  }

  FormulaLexer lexer_;
  Token current_, next_;
  std::vector<bool> opens_term_;
  std::size_t parens_passed_ = 0;  // the "(" tokens up to the current one
  std::size_t nesting_ = 0;
  std::optional<EngineError> failure_;
};

}  // namespace

Result<Formula> parse_formula(std::string_view text) {
  std::vector<bool> opens_term = TRY(scan_parentheses(text));
  return Parser(text, std::move(opens_term)).run();
}

}  // namespace tolvar
