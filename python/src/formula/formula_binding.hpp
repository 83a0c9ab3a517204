#pragma once
// The term, formula and formula-bank classes: Expr, Formula, FormulaBank.
#include <cstdint>

#include "expr/expr.hpp"
#include "formula/formula.hpp"
#include "runtime/runtime.hpp"
#include "semantics/formula_bank.hpp"

namespace tolvar::py {

struct ExprClass : PyClass<ExprClass, Expr> {
  static const ClassDecl decl;
};
struct FormulaClass : PyClass<FormulaClass, Formula> {
  static const ClassDecl decl;
};
struct FormulaBankClass : PyClass<FormulaBankClass, FormulaBank> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(ExprClass);
TOLVAR_PY_VALUE_CLASS(FormulaClass);
TOLVAR_PY_VALUE_CLASS(FormulaBankClass);

// How a formula argument that is neither text nor a Formula is refused: with the cast TypeError
// naming Formula, as an argument declared a Formula is, or with TypeError "expected a Formula or
// its string".
enum class FormulaRefusal : std::uint8_t { CastError, FormulaOrText };

// A formula argument given as a Formula object or as text: an object's formula is shared
// (formulas never change), text is parsed (ParseError when it does not parse). Formula takes no
// subclasses, so no object is both and the order of the two tests shows only in their cost.
// Anything else is refused as `refusal` says.
Formula formula_argument(PyObject* object, FormulaRefusal refusal);

}  // namespace tolvar::py
