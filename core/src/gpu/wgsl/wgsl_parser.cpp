/*
 * Turns WGSL text into a Module in two passes. tokenize splits the text into name, number and
 * symbol tokens, each tagged with its line and column, and ends the list with a single End token.
 * Parser then reads that list by recursive descent with at_ as its only cursor, building structs,
 * globals and functions in source order and recording each declared name. The first error becomes
 * a Fault at the offending token and stops everything through TRY. parse_wgsl formats that fault
 * as text, and after a successful parse runs name resolution, which can still reject the module.
 */
#include "gpu/wgsl/wgsl_parser.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <utility>

#include "gpu/wgsl/wgsl_fault.hpp"
#include "gpu/wgsl/wgsl_names.hpp"

namespace tolvar::gpu::wgsl {
namespace {

enum class TokenKind : std::uint8_t { Name, Int, Float, Symbol, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  Place place;
};

bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Longest symbols first, so that `>>=` is not read as `>` `>=`.
constexpr std::array<std::string_view, 37> kSymbols = {
    ">>=", "<<=", "->", "&&", "||", "==", "!=", "<=", ">=", "<<", ">>", "+=", "-=",
    "*=",  "/=",  "%=", "&=", "|=", "^=", "++", "--", "(",  ")",  "{",  "}",  "[",
    "]",   "<",   ">",  ";",  ":",  ",",  ".",  "@",  "=",  "+",  "-"};
// These characters only ever form one-character tokens. They are tried after kSymbols fails, so
// `*=` is still one token rather than `*` and `=`.
constexpr std::string_view kSingleSymbols = "*/%&|^!~";

Checked<std::vector<Token>> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  Place place;
  std::size_t at = 0;
  // Moves the cursor by count characters and keeps place in step: a newline bumps the line and
  // resets the column to 1, and any other character bumps the column. Every cursor move goes
  // through here so token places stay exact.
  auto advance = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, ++at) {
      if (text[at] == '\n') {
        ++place.line;
        place.column = 1;
      } else {
        ++place.column;
      }
    }
  };
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      advance(1);
      continue;
    }
    // A line comment stops before its newline, which the whitespace branch then counts as a new
    // line.
    if (text.substr(at, 2) == "//") {
      while (at < text.size() && text[at] != '\n') advance(1);
      continue;
    }
    if (text.substr(at, 2) == "/*") {
      const std::size_t end = text.find("*/", at + 2);
      if (end == text.npos) return fault(place, "unterminated comment");
      advance(end + 2 - at);
      continue;
    }
    Token token{.place = place};
    std::size_t length = 0;
    if (is_name_start(c)) {
      while (at + length < text.size() && is_name_char(text[at + length])) ++length;
      token.kind = TokenKind::Name;
    } else if (is_digit(c) || (c == '.' && at + 1 < text.size() && is_digit(text[at + 1]))) {
      token.kind = TokenKind::Int;
      // Letters a to f are digits here, so in `0x1f` the `f` belongs to the value and is not taken
      // as a float suffix. Hex literals never take a fraction or exponent.
      if (text.substr(at, 2) == "0x" || text.substr(at, 2) == "0X") {
        length = 2;
        while (at + length < text.size() && is_hex(text[at + length])) ++length;
        if (length == 2) return fault(place, "hexadecimal literal without digits");
      } else {
        while (at + length < text.size() && is_digit(text[at + length])) ++length;
        if (at + length < text.size() && text[at + length] == '.') {
          token.kind = TokenKind::Float;
          ++length;
          while (at + length < text.size() && is_digit(text[at + length])) ++length;
        }
        // Example: for `1e-3` the cursor takes `1`, then `e`, the sign `-` and the digit `3`,
        // giving length 4 and a Float token. `1e` or `1e+` with no digits after them faults.
        if (at + length < text.size() && (text[at + length] == 'e' || text[at + length] == 'E')) {
          token.kind = TokenKind::Float;
          ++length;
          if (at + length < text.size() && (text[at + length] == '+' || text[at + length] == '-'))
            ++length;
          const std::size_t digits = length;
          while (at + length < text.size() && is_digit(text[at + length])) ++length;
          if (length == digits) return fault(place, "exponent without digits");
        }
      }
      // A `u` or `i` suffix is allowed only on an integer, so `1.5u` faults. An `f` or `h` suffix
      // turns even `1` into a Float token.
      if (at + length < text.size()) {
        const char suffix = text[at + length];
        if (suffix == 'u' || suffix == 'i') {
          if (token.kind == TokenKind::Float)
            return fault(place, "integer suffix on a float literal");
          ++length;
        } else if (suffix == 'f' || suffix == 'h') {
          token.kind = TokenKind::Float;
          ++length;
        }
      }
      // A name character stuck to the literal, as in `12abc` or `1uu`, rejects the whole token
      // rather than splitting it in two.
      if (at + length < text.size() && is_name_char(text[at + length]))
        return fault(place, "malformed number");
    } else {
      // Because the table is ordered longest first, the first match wins. `<<=` becomes one token,
      // not `<<` and `=`.
      for (std::string_view symbol : kSymbols)
        if (text.substr(at, symbol.size()) == symbol) {
          length = symbol.size();
          break;
        }
      if (length == 0 && kSingleSymbols.find(c) != kSingleSymbols.npos) length = 1;
      if (length == 0) return fault(place, fmt::format("unexpected character `{}`", c));
      token.kind = TokenKind::Symbol;
    }
    token.text = std::string(text.substr(at, length));
    tokens.push_back(std::move(token));
    advance(length);
  }
  // The End token carries the position just past the text, so a fault at the end still names a
  // real line and column.
  tokens.push_back(Token{.kind = TokenKind::End, .place = place});
  return tokens;
}

// Binary operators from loosest to tightest, C-like as the device compiler reads them.
constexpr std::array<std::array<std::string_view, 4>, 10> kBinaryLevels = {{
    {"||"},
    {"&&"},
    {"|"},
    {"^"},
    {"&"},
    {"==", "!="},
    {"<", ">", "<=", ">="},
    {"<<", ">>"},
    {"+", "-"},
    {"*", "/", "%"},
}};

// name() refuses only these words. Statement words such as `while`, `loop`, `break` and `continue`
// are recognised because statement() tries accept() on them before any name is read.
constexpr std::array<std::string_view, 9> kReserved = {"fn",   "let", "var",    "const", "if",
                                                       "else", "for", "return", "struct"};

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  // Each top-level item may start with attributes. Those in front of `struct` or a stray `;` are
  // read and then dropped. declared_names gets every struct, function and global name in source
  // order.
  Checked<Module> module() {
    Module m;
    while (!at_end()) {
      std::vector<Attribute> attributes = TRY(attribute_list());
      if (accept("struct")) {
        m.structs.push_back(TRY(struct_decl()));
        m.declared_names.push_back(m.structs.back().name);
      } else if (accept("fn")) {
        m.functions.push_back(TRY(function(std::move(attributes))));
        m.declared_names.push_back(m.functions.back().name);
      } else if (peek().text == "var" || peek().text == "const") {
        m.globals.push_back(TRY(global(std::move(attributes))));
        m.declared_names.push_back(m.globals.back().name);
      } else if (accept(";")) {
      } else {
        return syntax_fault("expected a declaration");
      }
    }
    return m;
  }

 private:
  const Token& peek(std::size_t ahead = 0) const {
    // A read past the end clamps to the final End token, so lookahead never leaves the vector.
    // This relies on tokenize always appending End.
    return tokens_[std::min(at_ + ahead, tokens_.size() - 1)];
  }
  bool at_end() const { return peek().kind == TokenKind::End; }
  // The End token never matches, whatever text is asked for.
  bool is(std::string_view text) const {
    return peek().kind != TokenKind::End && peek().text == text;
  }
  bool accept(std::string_view text) {
    if (!is(text)) return false;
    ++at_;
    return true;
  }
  // The fault at the next token: what was expected there, and what was found.
  std::unexpected<Fault> syntax_fault(std::string_view message) const {
    const Token& token = peek();
    const std::string seen =
        token.kind == TokenKind::End ? "the end" : fmt::format("`{}`", token.text);
    // Example message: "expected `;`, found `}`", or "found the end" at the End token.
    return fault(token.place, fmt::format("{}, found {}", message, seen));
  }
  CheckedStatus expect(std::string_view text) {
    if (!accept(text)) return syntax_fault(fmt::format("expected `{}`", text));
    return {};
  }
  // Fails without consuming anything when the token is not a name or is a reserved word.
  Checked<std::string> name() {
    if (peek().kind != TokenKind::Name) return syntax_fault("expected a name");
    for (std::string_view word : kReserved)
      if (peek().text == word) return syntax_fault("expected a name");
    return tokens_[at_++].text;
  }

  Checked<std::vector<Attribute>> attribute_list() {
    std::vector<Attribute> attributes;
    while (is("@")) {
      Attribute attribute{.place = peek().place};
      ++at_;
      attribute.name = TRY(name());
      if (accept("(")) {
        // An empty list `()` is accepted. A trailing comma is accepted too, as in `@a(1,)`,
        // because the comma is demanded only when `)` does not come next.
        while (!accept(")")) {
          attribute.args.push_back(TRY(expression()));
          if (!is(")")) TRY_STATUS(expect(","));
        }
      }
      attributes.push_back(std::move(attribute));
    }
    return attributes;
  }

  // A type, or a template argument that may be a count. A `>>` closing two lists is split.
  Checked<TypeTextPtr> type() {
    auto result = std::make_shared<TypeText>();
    result->place = peek().place;
    result->name = TRY(name());
    if (accept("<")) {
      while (true) {
        TemplateArg arg;
        // A name starts a nested type unless it is `true` or `false`; anything else goes through
        // primary(). So `array<f32, 4>` gets one type argument and one value argument.
        if (peek().kind == TokenKind::Name && peek().text != "true" && peek().text != "false")
          arg.type = TRY(type());
        else
          arg.value = TRY(primary());
        result->args.push_back(std::move(arg));
        // A comma followed directly by a closer ends the list, which allows a trailing comma as in
        // `vec2<f32,>`.
        if (accept(",")) {
          if (closes_template()) break;
          continue;
        }
        break;
      }
      TRY_STATUS(close_template());
    }
    return result;
  }
  bool closes_template() const { return is(">") || is(">>") || is(">=") || is(">>="); }
  CheckedStatus close_template() {
    // When the token is `>>`, `>=` or `>>=`, its first `>` is stripped in place and the cursor
    // does not move. So `array<vec2<f32>>` leaves a `>` for the outer list. The column is shifted
    // by one so a fault still points at the remaining characters.
    Token& token = tokens_[at_];
    if (token.kind == TokenKind::Symbol && token.text.size() > 1 && token.text[0] == '>') {
      token.text.erase(0, 1);  // `>>` ends two template lists
      ++token.place.column;
      return {};
    }
    return expect(">");
  }

  Checked<Struct> struct_decl() {
    Struct s{.place = peek().place};
    s.name = TRY(name());
    TRY_STATUS(expect("{"));
    while (!accept("}")) {
      StructMember member{.place = peek().place};
      TRY_STATUS(attribute_list());  // read past; no member attribute is checked
      member.name = TRY(name());
      TRY_STATUS(expect(":"));
      member.type = TRY(type());
      s.members.push_back(std::move(member));
      // The comma between members is required, but a trailing one before `}` is allowed.
      if (!is("}")) TRY_STATUS(expect(","));
    }
    return s;
  }

  Checked<Global> global(std::vector<Attribute> attributes) {
    Global g{.place = peek().place, .attributes = std::move(attributes)};
    // A const takes no `<...>` part. A var may name an address space and optionally an access
    // mode.
    if (accept("const")) {
      g.is_const = true;
    } else {
      TRY_STATUS(expect("var"));
      if (accept("<")) {
        g.address_space = TRY(name());
        if (accept(",")) g.access = TRY(name());
        TRY_STATUS(close_template());
      }
    }
    g.name = TRY(name());
    // Both the type and the value are optional at this stage; whether one is needed is left to
    // later checks.
    if (accept(":")) g.type = TRY(type());
    if (accept("=")) g.value = TRY(expression());
    TRY_STATUS(expect(";"));
    return g;
  }

  Checked<Function> function(std::vector<Attribute> attributes) {
    Function f{.place = peek().place, .attributes = std::move(attributes)};
    f.name = TRY(name());
    TRY_STATUS(expect("("));
    while (!accept(")")) {
      Param param{.place = peek().place};
      param.attributes = TRY(attribute_list());
      param.name = TRY(name());
      TRY_STATUS(expect(":"));
      param.type = TRY(type());
      f.params.push_back(std::move(param));
      // Parameters follow the same comma rule as struct members, so a trailing comma before `)` is
      // accepted.
      if (!is(")")) TRY_STATUS(expect(","));
    }
    if (accept("->")) {
      TRY_STATUS(attribute_list());  // read past; no result attribute is checked
      f.result = TRY(type());
    }
    f.body = TRY(block_body());
    return f;
  }

  Checked<std::vector<StmtPtr>> block_body() {
    TRY_STATUS(expect("{"));
    std::vector<StmtPtr> body;
    while (!accept("}")) {
      // Reports the missing `}` at the end of the text directly, instead of letting statement()
      // fail on the End token with a less direct message.
      if (at_end()) return syntax_fault("expected `}`");
      // Empty statements are skipped and leave no node.
      if (accept(";")) continue;
      body.push_back(TRY(statement()));
    }
    return body;
  }

  Checked<StmtPtr> block() {
    auto s = std::make_shared<StmtNode>();
    s->place = peek().place;
    s->body = TRY(block_body());
    return s;
  }

  Checked<StmtPtr> declaration(StmtKind kind) {
    auto s = std::make_shared<StmtNode>();
    s->kind = kind;
    s->place = peek().place;
    // Only a `var` may carry `<...>`. For let and const, a `<` after the keyword fails in name().
    if (kind == StmtKind::Var && accept("<")) {
      s->text = TRY(name());  // the address space; only `function` is allowed in a body
      TRY_STATUS(close_template());
    }
    s->name = TRY(name());
    if (accept(":")) s->type = TRY(type());
    if (accept("=")) s->value = TRY(expression());
    return s;
  }

  // A statement usable in a for header: declaration, assignment or call, without `;`.
  Checked<StmtPtr> simple_statement() {
    if (accept("let")) return declaration(StmtKind::Let);
    if (accept("var")) return declaration(StmtKind::Var);
    if (accept("const")) return declaration(StmtKind::Const);
    auto s = std::make_shared<StmtNode>();
    s->place = peek().place;
    ExprPtr target = TRY(expression());
    // A call is a statement made for its effect only when `;` follows, or `)` as the update of a
    // for header such as `for (...; ...; step())`.
    if (target->kind == ExprKind::Call && (is(";") || is(")"))) {
      s->kind = StmtKind::Call;
      s->value = std::move(target);
      return s;
    }
    static constexpr std::array<std::string_view, 11> kAssignments = {
        "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
    // Compound operators keep their text, such as `+=`. The checker later drops the trailing `=`
    // to get the binary operator.
    for (std::string_view op : kAssignments)
      if (accept(op)) {
        s->kind = StmtKind::Assign;
        s->text = std::string(op);
        s->target = std::move(target);
        s->value = TRY(expression());
        return s;
      }
    // `x++` becomes `x += 1` and `x--` becomes `x -= 1`, with a literal `1` placed at the
    // statement start. Later checks therefore see an ordinary compound assignment.
    if (is("++") || is("--")) {
      s->kind = StmtKind::Assign;
      s->text = tokens_[at_++].text == "++" ? "+=" : "-=";
      s->target = std::move(target);
      auto one = std::make_shared<ExprNode>();
      one->kind = ExprKind::IntLiteral;
      one->place = s->place;
      one->text.push_back('1');  // g++ 12 misreads a literal assignment here (-Wrestrict)
      s->value = std::move(one);
      return s;
    }
    return syntax_fault("expected an assignment or a call");
  }

  Checked<StmtPtr> statement() {
    auto s = std::make_shared<StmtNode>();
    s->place = peek().place;
    // A bare block is returned as its own node, and the node made above is dropped.
    if (is("{")) return block();
    if (accept("if")) {
      s->kind = StmtKind::If;
      s->value = TRY(expression());
      s->body.push_back(TRY(block()));
      // `else if` chains through another statement(), nesting the If in otherwise; any other else
      // must be a block.
      if (accept("else")) s->otherwise = TRY(is("if") ? statement() : block());
      return s;
    }
    if (accept("for")) {
      s->kind = StmtKind::For;
      TRY_STATUS(expect("("));
      // Each part of the header is optional, so `for (;;)` leaves init, value and update all null.
      if (!is(";")) s->init = TRY(simple_statement());
      TRY_STATUS(expect(";"));
      if (!is(";")) s->value = TRY(expression());
      TRY_STATUS(expect(";"));
      if (!is(")")) s->update = TRY(simple_statement());
      TRY_STATUS(expect(")"));
      s->body.push_back(TRY(block()));
      return s;
    }
    if (accept("while")) {
      s->kind = StmtKind::While;
      s->value = TRY(expression());
      s->body.push_back(TRY(block()));
      return s;
    }
    if (accept("loop")) {
      s->kind = StmtKind::Loop;
      s->body.push_back(TRY(block()));
      return s;
    }
    if (accept("break")) {
      s->kind = StmtKind::Break;
    } else if (accept("continue")) {
      s->kind = StmtKind::Continue;
    } else if (accept("return")) {
      s->kind = StmtKind::Return;
      // `return;` has no value. The `;` itself is checked below, as for the other simple
      // statements.
      if (!is(";")) s->value = TRY(expression());
    } else {
      // The simple statement replaces the node made above, so the shared `;` check below applies
      // to it as well.
      s = std::const_pointer_cast<StmtNode>(TRY(simple_statement()));
    }
    TRY_STATUS(expect(";"));
    return s;
  }

  // Precedence climbing over kBinaryLevels: level 0 is `||`, and past the last level comes
  // unary(). Each level folds to the left, so `a - b - c` is `(a - b) - c`. In `a + b * c` the
  // product ends up under the sum, since `*` sits on a tighter level.
  Checked<ExprPtr> expression(std::size_t level = 0) {
    if (level == kBinaryLevels.size()) return unary();
    ExprPtr left = TRY(expression(level + 1));
    while (true) {
      const Token& token = peek();
      bool matched = false;
      if (token.kind == TokenKind::Symbol)
        for (std::string_view op : kBinaryLevels[level])
          if (!op.empty() && token.text == op) matched = true;
      if (!matched) return left;
      auto node = std::make_shared<ExprNode>();
      node->kind = ExprKind::Binary;
      node->place = token.place;
      node->text = tokens_[at_++].text;
      ExprPtr right = TRY(expression(level + 1));
      node->operands = {std::move(left), std::move(right)};
      left = std::move(node);
    }
  }

  Checked<ExprPtr> unary() {
    // Prefix operators nest by recursion, so `-!x` is Unary(-, Unary(!, x)). They bind tighter
    // than any binary operator but looser than postfix access, so `-a[0]` negates `a[0]`.
    if (is("-") || is("!") || is("~") || is("&") || is("*")) {
      auto node = std::make_shared<ExprNode>();
      node->kind = ExprKind::Unary;
      node->place = peek().place;
      node->text = tokens_[at_++].text;
      node->operands = {TRY(unary())};
      return node;
    }
    return postfix(TRY(primary()));
  }

  Checked<ExprPtr> postfix(ExprPtr base) {
    while (true) {
      auto node = std::make_shared<ExprNode>();
      node->place = peek().place;
      // Member access and indexing chain from left to right, so `a.b[2]` is Index(Member(a, b),
      // 2).
      if (accept(".")) {
        node->kind = ExprKind::Member;
        node->text = TRY(name());
        node->operands = {std::move(base)};
      } else if (accept("[")) {
        node->kind = ExprKind::Index;
        ExprPtr index = TRY(expression());
        node->operands = {std::move(base), std::move(index)};
        TRY_STATUS(expect("]"));
      } else {
        return base;
      }
      base = std::move(node);
    }
  }

  Checked<ExprPtr> primary() {
    auto node = std::make_shared<ExprNode>();
    const Token& token = peek();
    node->place = token.place;
    if (token.kind == TokenKind::Int || token.kind == TokenKind::Float) {
      node->kind = token.kind == TokenKind::Int ? ExprKind::IntLiteral : ExprKind::FloatLiteral;
      node->text = tokens_[at_++].text;
      return node;
    }
    // Parentheses return the inner node itself and add no node of their own.
    if (accept("(")) {
      ExprPtr inner = TRY(expression());
      TRY_STATUS(expect(")"));
      return inner;
    }
    // `true` and `false` are caught before name(), so they never become identifiers.
    if (is("true") || is("false")) {
      node->kind = ExprKind::BoolLiteral;
      node->text = tokens_[at_++].text;
      return node;
    }
    node->text = TRY(name());
    // A templated callee: vec2<u32>(...), array<f32, 4>(...), bitcast<f32>(...).
    if (is("<") && (peek(1).kind == TokenKind::Name) &&
        (node->text == "bitcast" || node->text.starts_with("vec") || node->text == "array" ||
         node->text.starts_with("mat"))) {
      // Steps back one token so that type() rereads the callee name together with its template
      // list, as in `vec2<u32>`.
      --at_;
      node->type = TRY(type());
    }
    if (accept("(")) {
      node->kind = ExprKind::Call;
      while (!accept(")")) {
        node->operands.push_back(TRY(expression()));
        if (!is(")")) TRY_STATUS(expect(","));
      }
      return node;
    }
    // A templated name must be called, so `vec2<f32>` on its own faults here.
    if (node->type) return syntax_fault("expected `(` after a type");
    // Any other name is a plain identifier, resolved only later by first_unresolved_name.
    node->kind = ExprKind::Name;
    return node;
  }

  std::vector<Token> tokens_;
  // Index of the next unread token. It only moves forward, apart from the single step back in
  // primary().
  std::size_t at_ = 0;
};

Checked<Module> read_module(std::string_view text) {
  std::vector<Token> tokens = TRY(tokenize(text));
  return Parser(std::move(tokens)).module();
}

}  // namespace

Outcome<Module, std::string> parse_wgsl(std::string_view text) {
  auto format_fault = [](const Fault& found) {
    return fmt::format("{} at line {} column {}", found.message, found.place.line,
                       found.place.column);
  };
  Checked<Module> module = read_module(text);
  if (!module) return std::unexpected(format_fault(module.error()));
  if (const std::optional<UnresolvedName> name = first_unresolved_name(*module))
    return std::unexpected(
        format_fault({name->place, fmt::format("no definition in scope for `{}`", name->name)}));
  return std::move(*module);
}

}  // namespace tolvar::gpu::wgsl
