// The FormulaBank class: named formulas evaluated together over one trace.
#include <fmt/format.h>

#include "errors/errors_binding.hpp"
#include "formula/formula_binding.hpp"
#include "signal/signal_binding.hpp"

namespace tolvar::py {
namespace {

// The object is made of the type the interpreter passes in, with no entries; formulas are only
// added afterwards through add.
Ref bank_new(PyTypeObject* type) { return new_object_of<FormulaBankClass>(type, {}); }

// The formula is read by the body: text is parsed, a Formula shared.
constexpr Signature kAdd{arg<std::string>("id"), arg<PyObject*>("formula")};
// Ids are not checked for repeats, so adding "a" twice keeps both entries; the formula is resolved
// before the push, so text that fails to parse leaves the bank unchanged.
void bank_add(PyObject* self, Args<kAdd>& a) {
  auto bank = borrow_mut<FormulaBankClass>(self);
  std::string id = a.get<0>();
  Formula formula = formula_argument(a.get<1>(), FormulaRefusal::CastError);
  bank->entries.push_back({std::move(id), std::move(formula)});
}

// Ids are copied out in entry order, one per entry, so the list's length always equals len(bank).
std::vector<std::string> bank_ids(PyObject* self) {
  auto bank = borrow<FormulaBankClass>(self);
  std::vector<std::string> ids;
  ids.reserve(bank->entries.size());
  for (const BankEntry& entry : bank->entries) ids.push_back(entry.id);
  return ids;
}

// Every entry is evaluated; the first failure in entry order is the one raised.
constexpr Signature kTrace{arg<Shared<TraceClass>>("trace")};
template <TimeSemantics Semantics>
IdMap<double> bank_evaluate(PyObject* self, Args<kTrace>& a) {
  auto bank = borrow<FormulaBankClass>(self);
  auto trace = a.get<0>();
  IdMap<double> out;
  std::vector<Result<double>> results = or_raise(bank_robustness(*bank, *trace, Semantics));
  out.entries.reserve(results.size());
  for (std::size_t i = 0; i < results.size(); ++i)
    out.entries.emplace_back(bank->entries[i].id, or_raise(std::move(results[i])));
  return out;
}

// For a bank with three adds, len gives 3 and the repr below reads "FormulaBank(formulas=3)".
std::size_t bank_length(PyObject* self) { return borrow<FormulaBankClass>(self)->entries.size(); }

std::string bank_repr(PyObject* self) {
  return fmt::format("FormulaBank(formulas={})", bank_length(self));
}

}  // namespace

const ClassDecl FormulaBankClass::decl{
    "FormulaBank",
    "A batch of named formulas evaluated together over one trace.",
    {
        constructor<bank_new>(),
        method<"add", bank_add>(""),
        getter<"ids", bank_ids>(
            "The ids of the formulas in the order they were added, repeats included."),
        method<"robustness", bank_evaluate<TimeSemantics::Discrete>>(
            "The robustness of every formula over `trace`, keyed by id."),
        method<"robustness_dense", bank_evaluate<TimeSemantics::Dense>>(""),
        slot<Py_mp_length, bank_length>(),
        slot<Py_tp_repr, bank_repr>(),
    }};

}  // namespace tolvar::py
