#pragma once
// The validator's walk over a parsed module and what it knows on the way: the module's structs,
// globals and function signatures, the scopes of the function being checked and the calls each
// function makes. Its work is split by job: wgsl_declarations.cpp (types, module-scope
// declarations, entry points, recursion), wgsl_statements.cpp, wgsl_expressions.cpp and
// wgsl_builtins.cpp (type constructors, bitcast and the table of built-in functions).
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/wgsl/wgsl_ast.hpp"
#include "gpu/wgsl/wgsl_fault.hpp"
#include "gpu/wgsl/wgsl_types.hpp"

namespace tolvar::gpu::wgsl {

// What an expression yields: a value, or a reference to memory (a variable or part of one).
struct Value {
  TypePtr type;
  bool reference = false;
  bool writable = false;
  std::string address_space;  // of a reference
  std::optional<Constant> constant;
};

struct Binding {
  Value value;
  bool is_type = false;  // a struct name
};

struct FunctionSignature {
  const Function* function = nullptr;
  std::vector<TypePtr> params;
  TypePtr result;
};

class Checker {
 public:
  using Status = CheckedStatus;

  explicit Checker(const Module& module) : module_(module) {}

  // Declarations, then each function's body, then the call graph.
  CheckedStatus run();

  // The statement hooks of StatementWalk (wgsl_statements.cpp).
  void open_scope();
  void close_scope();
  CheckedStatus declaration(const StmtNode& s);
  CheckedStatus assignment(const StmtNode& s);
  CheckedStatus call(const StmtNode& s);
  CheckedStatus condition(const ExprPtr& e);
  CheckedStatus jump(const StmtNode& s, bool in_loop);
  CheckedStatus return_statement(const StmtNode& s);

 private:
  // Declarations and entry points (wgsl_declarations.cpp).
  Checked<TypePtr> resolve(const TypeTextPtr& text);
  Checked<TypePtr> resolve_array(const TypeText& text);
  Checked<TypePtr> resolve_pointer(const TypeText& text);
  std::optional<Constant> named_constant(const TypeTextPtr& text);
  CheckedStatus declare_struct(const Struct& s);
  Checked<std::optional<std::int64_t>> attribute_integer(const std::vector<Attribute>& attributes,
                                                         std::string_view name);
  CheckedStatus declare_global(const Global& g);
  CheckedStatus declare_function(const Function& f);
  CheckedStatus check_entry_point(const Function& f);
  CheckedStatus check_recursion();

  // Function bodies and scopes (wgsl_statements.cpp).
  CheckedStatus check_function(const Function& f);
  CheckedStatus bind(const std::string& name, Binding b, Place place);
  const Binding* lookup(const std::string& name) const;

  // Expressions (wgsl_expressions.cpp).
  Checked<Value> expression(const ExprPtr& ep, bool statement = false);
  Checked<Value> convert_to(const Value& v, const TypePtr& to, Place place);
  Checked<Value> concretized(const Value& v, Place place);
  // The constant value of an expression that may read module-scope names only.
  Checked<std::optional<Constant>> constant_of(const ExprPtr& e);
  Checked<Value> literal(const ExprNode& e);
  Checked<Value> unary(const ExprNode& e);
  Checked<Value> binary(const std::string& op, Value l, Value r, Place place);
  Checked<Constant> fold_arithmetic(const std::string& op, Constant a, const Constant& b,
                                    Place place);
  Checked<Value> member(const ExprNode& e);
  Checked<Value> index(const ExprNode& e);
  // User functions, type constructors, bitcast and the built-in functions.
  Checked<Value> call_expression(const ExprNode& e, bool statement);

  // Built-ins (wgsl_builtins.cpp).
  Checked<Value> bitcast(const ExprNode& e, const std::vector<Value>& args);
  Checked<Value> construct(const ExprNode& e, const std::vector<Value>& args);
  Checked<Value> builtin(const ExprNode& e, const std::vector<Value>& args, bool statement);

  const Module& module_;
  std::map<std::string, TypePtr, std::less<>> structs_;
  std::map<std::string, std::map<std::string, TypePtr, std::less<>>, std::less<>> struct_members_;
  std::map<std::string, Binding, std::less<>> globals_;
  std::map<std::string, FunctionSignature, std::less<>> functions_;
  std::set<std::pair<std::int64_t, std::int64_t>> bindings_;
  std::map<std::string, std::set<std::string>> calls_;
  std::vector<std::map<std::string, Binding, std::less<>>> scopes_;
  const FunctionSignature* current_ = nullptr;
  std::string current_name_;
};

// A value of type t, not a reference and not constant.
inline Value value_of(TypePtr t) {
  Value v;
  v.type = std::move(t);
  return v;
}

// The value a reference holds: no longer a reference.
inline Value load(Value v) {
  v.reference = false;
  v.writable = false;
  return v;
}

}  // namespace tolvar::gpu::wgsl
