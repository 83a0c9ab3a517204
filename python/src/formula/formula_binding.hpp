#pragma once
// The term, formula and formula-bank classes: Expr, Formula, FormulaBank.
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

// A formula argument given as text or as a Formula object, tried in that order: text is
// parsed (ParseError when it does not parse), an object's formula is shared (formulas never
// change). Anything else is refused with the cast TypeError naming Formula.
Formula formula_from_text_or_object(PyObject* object);
// The same, tried the other way round (a Formula object first); anything else is refused with
// TypeError "expected a Formula or its string".
Formula formula_from_object_or_text(PyObject* object);

}  // namespace tolvar::py
