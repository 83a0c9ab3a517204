#pragma once
// The syntax tree of the WGSL that this system generates: structs, module-scope variables and
// constants, functions with attributes, the statements and expressions they use.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvar::gpu::wgsl {

// Where something stands in the text, for messages.
struct Place {
  std::uint32_t line = 1, column = 1;
};

// A type as written: a name with template arguments (types or counts), e.g. array<f32, 16>.
struct TypeText;
using TypeTextPtr = std::shared_ptr<const TypeText>;
struct ExprNode;
using ExprPtr = std::shared_ptr<const ExprNode>;

struct TemplateArg {
  TypeTextPtr type;  // either a type or, for array counts, an expression
  ExprPtr value;
};

struct TypeText {
  Place place;
  std::string name;
  std::vector<TemplateArg> args;
};

enum class ExprKind : std::uint8_t {
  IntLiteral,    // text: digits with an optional suffix
  FloatLiteral,  // text: digits with an optional suffix
  BoolLiteral,   // text: true or false
  Name,          // text
  Call,          // text: the callee (a function, a builtin or a type); type: a templated callee
  Member,        // operands[0].text
  Index,         // operands[0][operands[1]]
  Unary,         // text: -, !, ~, &, *
  Binary,        // text: the operator
};

struct ExprNode {
  ExprKind kind = ExprKind::Name;
  Place place;
  std::string text;
  TypeTextPtr type;  // Call of a templated type or bitcast<T>
  std::vector<ExprPtr> operands;
};

struct Attribute {
  Place place;
  std::string name;
  std::vector<ExprPtr> args;
};

struct StmtNode;
using StmtPtr = std::shared_ptr<const StmtNode>;

enum class StmtKind : std::uint8_t {
  Block,   // body
  Let,     // name, type (optional), value
  Var,     // name, type (optional), value (optional)
  Const,   // name, type (optional), value
  Assign,  // target, text (=, +=, ...), value
  Call,    // value: the call
  If,      // value: condition, body: then (a Block), otherwise: else (a Block or an If)
  For,     // init, value: condition, update, body
  Loop,    // body
  While,   // value: condition, body
  Break,
  Continue,
  Return,  // value (optional)
};

struct StmtNode {
  StmtKind kind = StmtKind::Block;
  Place place;
  std::string name;
  std::string text;
  TypeTextPtr type;
  ExprPtr target;
  ExprPtr value;
  StmtPtr init, update, otherwise;
  std::vector<StmtPtr> body;
};

struct Param {
  Place place;
  std::vector<Attribute> attributes;
  std::string name;
  TypeTextPtr type;
};

struct Function {
  Place place;
  std::vector<Attribute> attributes;
  std::string name;
  std::vector<Param> params;
  TypeTextPtr result;  // null: no result
  std::vector<StmtPtr> body;
};

struct StructMember {
  Place place;
  std::string name;
  TypeTextPtr type;
};

struct Struct {
  Place place;
  std::string name;
  std::vector<StructMember> members;
};

// A module-scope `var` (with its address space and access mode) or `const`.
struct Global {
  Place place;
  std::vector<Attribute> attributes;
  bool is_const = false;
  std::string address_space;  // var: function, private, workgroup, uniform, storage
  std::string access;         // storage: read or read_write
  std::string name;
  TypeTextPtr type;
  ExprPtr value;
};

struct Module {
  std::vector<Struct> structs;
  std::vector<Global> globals;
  std::vector<Function> functions;
  // Declaration order across the three lists, for names used before their declaration.
  std::vector<std::string> declared_names;
};

}  // namespace tolvar::gpu::wgsl
