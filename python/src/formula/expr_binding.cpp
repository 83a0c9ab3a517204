// The Expr class: arithmetic terms built in Python and compared into predicates. Terms are
// immutable and shared, so every operation is O(1) in the size of its operands.
#include <fmt/format.h>

#include "errors/errors_binding.hpp"
#include "formula/formula_binding.hpp"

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

constexpr Signature kName{arg<std::string>("name")};
Expr expr_var(Args<kName>& a) { return make_variable(a.get<0>()); }

constexpr Signature kValue{arg<double>("value")};
Expr expr_constant(Args<kValue>& a) { return make_literal(a.get<0>()); }

Ref expr_call(PyObject* self, Args<kName>& a) {
  Expr term = *borrow<ExprClass>(self);
  return wrap(make_call(a.get<0>(), {std::move(term)}));
}

template <MemberName Name>
Ref expr_function(PyObject* self) {
  return wrap(make_call(Name.text, {*borrow<ExprClass>(self)}));
}

// The other operand is coerced by the body, as the operators coerce theirs.
constexpr Signature kOther{arg<PyObject*>("other")};
template <MemberName Name>
Ref expr_extremum(PyObject* self, Args<kOther>& a) {
  Expr term = *borrow<ExprClass>(self);
  return wrap(make_call(Name.text, {std::move(term), coerce_operand(a.get<0>())}));
}

}  // namespace

const ClassDecl ExprClass::decl{
    "Expr",
    "A term in a predicate.",
    {
        static_method<"var", expr_var>("A reference to a trace variable."),
        static_method<"constant", expr_constant>("A constant value."),
        method<"call", expr_call>(""),
        method<"sin", expr_function<"sin">>(""),
        method<"cos", expr_function<"cos">>(""),
        method<"tan", expr_function<"tan">>(""),
        method<"sqrt", expr_function<"sqrt">>(""),
        method<"exp", expr_function<"exp">>(""),
        method<"log", expr_function<"log">>(""),
        method<"ln", expr_function<"ln">>(""),
        method<"floor", expr_function<"floor">>(""),
        method<"ceil", expr_function<"ceil">>(""),
        method<"min", expr_extremum<"min">>("The smaller of this term and another."),
        method<"max", expr_extremum<"max">>("The larger of this term and another."),
        slot<Py_nb_add, expr_binary<BinaryOp::Add>>(),
        slot<Py_nb_subtract, expr_binary<BinaryOp::Sub>>(),
        slot<Py_nb_multiply, expr_binary<BinaryOp::Mul>>(),
        slot<Py_nb_true_divide, expr_binary<BinaryOp::Div>>(),
        slot<Py_nb_remainder, expr_binary<BinaryOp::Mod>>(),
        slot<Py_nb_power, expr_power>(),
        slot<Py_nb_negative, expr_negative>(),
        slot<Py_nb_absolute, expr_function<"abs">>(),
        slot<Py_tp_richcompare, expr_compare>(),
        slot<Py_tp_repr, expr_repr>(),
    }};

}  // namespace tolvar::py
