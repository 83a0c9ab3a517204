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

// A formula argument given as text or as a Formula object: text is
// parsed (ParseError when it does not parse), an object's formula is shared (formulas never
// change). Anything else is refused as `refusal` says: with the cast TypeError naming Formula,
// or with TypeError "expected a Formula or its string".
enum class FormulaRefusal { CastError, FormulaOrText };
Formula formula_argument(PyObject* object, FormulaRefusal refusal);

}  // namespace tolvar::py
