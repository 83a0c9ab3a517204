// The Expr class: arithmetic terms built in Python and compared into predicates. Terms are
// immutable and shared, so every operation is O(1) in the size of its operands.
#include <fmt/format.h>

#include "errors.hpp"
#include "formula.hpp"

namespace tolvar::py {
namespace {

// An Expr gives its term; anything the float conversion takes becomes a literal.
Expr coerce_operand(PyObject* object) {
  if (is_instance<ExprClass>(object)) return *borrow<ExprClass>(object);
  const double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    raise(PyExc_TypeError, "expected an expression or a number");
  }
  return make_literal(value);
}

Ref wrap(Result<Expr> term) { return new_object<ExprClass>(or_raise(std::move(term))); }

// One handler serves both operand orders; the number keeps its side.
template <BinaryOp Op>
Ref expr_binary(PyObject* left, PyObject* right) {
  if (is_instance<ExprClass>(left)) {
    Expr term = *borrow<ExprClass>(left);
    return wrap(make_binary(Op, std::move(term), coerce_operand(right)));
  }
  if (is_instance<ExprClass>(right)) {
    Expr coerced = coerce_operand(left);
    return wrap(make_binary(Op, std::move(coerced), *borrow<ExprClass>(right)));
  }
  return Ref::borrow(Py_NotImplemented);
}

// pow(x, y, m): a modulus has no meaning for real-valued terms, so it is refused as float's
// own pow refuses it rather than silently dropped.
Ref expr_power(PyObject* base, PyObject* exponent, PyObject* modulus) {
  if (modulus != Py_None && (is_instance<ExprClass>(base) || is_instance<ExprClass>(exponent)))
    raise(PyExc_TypeError, "pow() 3rd argument not allowed unless all arguments are integers");
  return expr_binary<BinaryOp::Pow>(base, exponent);
}

Ref expr_negative(PyObject* self) {
  Expr term = *borrow<ExprClass>(self);
  return wrap(make_binary(BinaryOp::Sub, make_literal(0.0), std::move(term)));
}

constexpr Comparison kComparisonOfOp[] = {
    Comparison::Less,     Comparison::LessEqual, Comparison::Equal,
    Comparison::NotEqual, Comparison::Greater,   Comparison::GreaterEqual,
};

// A number on the left reaches here mirrored by the interpreter, so the term stays on the left.
Ref expr_compare(PyObject* self, PyObject* other, int op) {
  if (!is_instance<ExprClass>(self) || op < Py_LT || op > Py_GE)
    return Ref::borrow(Py_NotImplemented);
  Expr lhs = *borrow<ExprClass>(self);
  Expr rhs = coerce_operand(other);
  return new_object<FormulaClass>(
      or_raise(make_predicate(std::move(lhs), kComparisonOfOp[op], std::move(rhs))));
}

std::string expr_repr(PyObject* self) {
  std::string out = "Expr(";
  fmt_expr(out, **borrow<ExprClass>(self));
  out.push_back(')');
  return out;
}

constexpr Signature kVar{"Expr", "var", {{"name"}}};
Expr expr_var(Args& a) { return make_variable(a.get<std::string>(0)); }

constexpr Signature kConstant{"Expr", "constant", {{"value"}}};
Expr expr_constant(Args& a) { return make_literal(a.get<double>(0)); }

constexpr Signature kCall{"Expr", "call", {{"name"}}};
Ref expr_call(PyObject* self, Args& a) {
  Expr term = *borrow<ExprClass>(self);
  return wrap(make_call(a.get<std::string>(0), {std::move(term)}));
}

template <const char* Name>
Ref expr_function(PyObject* self) {
  return wrap(make_call(Name, {*borrow<ExprClass>(self)}));
}

constexpr Signature kMin{"Expr", "min", {{"other"}}};
constexpr Signature kMax{"Expr", "max", {{"other"}}};
template <const Signature& S>
Ref expr_extremum(PyObject* self, Args& a) {
  Expr term = *borrow<ExprClass>(self);
  return wrap(make_call(S.name, {std::move(term), coerce_operand(a.object(0))}));
}

constexpr char kSin[] = "sin", kCos[] = "cos", kTan[] = "tan", kSqrt[] = "sqrt", kExp[] = "exp",
               kLog[] = "log", kLn[] = "ln", kFloor[] = "floor", kCeil[] = "ceil", kAbs[] = "abs";

const Member kExprMembers[] = {
    static_method<kVar, expr_var>("A reference to a trace variable."),
    static_method<kConstant, expr_constant>("A constant value."),
    method<kCall, expr_call>(""),
    method_noargs<expr_function<kSin>>(kSin, ""),
    method_noargs<expr_function<kCos>>(kCos, ""),
    method_noargs<expr_function<kTan>>(kTan, ""),
    method_noargs<expr_function<kSqrt>>(kSqrt, ""),
    method_noargs<expr_function<kExp>>(kExp, ""),
    method_noargs<expr_function<kLog>>(kLog, ""),
    method_noargs<expr_function<kLn>>(kLn, ""),
    method_noargs<expr_function<kFloor>>(kFloor, ""),
    method_noargs<expr_function<kCeil>>(kCeil, ""),
    method<kMin, expr_extremum<kMin>>("The smaller of this term and another."),
    method<kMax, expr_extremum<kMax>>("The larger of this term and another."),
    slot<Py_nb_add, expr_binary<BinaryOp::Add>>(),
    slot<Py_nb_subtract, expr_binary<BinaryOp::Sub>>(),
    slot<Py_nb_multiply, expr_binary<BinaryOp::Mul>>(),
    slot<Py_nb_true_divide, expr_binary<BinaryOp::Div>>(),
    slot<Py_nb_remainder, expr_binary<BinaryOp::Mod>>(),
    slot<Py_nb_power, expr_power>(),
    slot<Py_nb_negative, expr_negative>(),
    slot<Py_nb_absolute, expr_function<kAbs>>(),
    slot<Py_tp_richcompare, expr_compare>(),
    slot<Py_tp_repr, expr_repr>(),
};

}  // namespace

const ClassDecl ExprClass::decl{"Expr", "A term in a predicate.", kExprMembers};

}  // namespace tolvar::py
