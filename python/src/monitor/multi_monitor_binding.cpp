// The MultiMonitor class. Bodies unpack, call the engine's multi-formula monitor and turn each
// verdict into a Robustness.
#include "monitor/multi_monitor_binding.hpp"

#include <fmt/format.h>

#include "errors/errors_binding.hpp"
#include "formula/formula_binding.hpp"
#include "monitor/config_binding.hpp"
#include "monitor/probabilistic_monitor.hpp"
#include "monitor/stream_sample_binding.hpp"
#include "noise/lifting_binding.hpp"
#include "probability/settings_binding.hpp"

namespace tolvar::py {
namespace {

// A new MultiMonitor has no entries; formulas are added one at a time with add or
// add_probabilistic.
Ref multi_new(PyTypeObject* type) { return new_object_of<MultiMonitorClass>(type, {}); }

constexpr Signature kAdd{arg<std::string>("id"), arg<PyObject*>("formula")};
void multi_add(PyObject* self, Args<kAdd>& a) {
  auto multi = borrow_mut<MultiMonitorClass>(self);
  std::string id = a.get<0>();
  // A plain formula uses the CastError refusal, whereas add_probabilistic and the monitor
  // constructors use FormulaOrText.
  StreamMonitor monitor =
      or_raise(compile_stream_monitor(formula_argument(a.get<1>(), FormulaRefusal::CastError)));
  // Ids are not checked for uniqueness here. Adding an id a second time appends a second entry,
  // which is why ids can list repeats.
  multi->entries.push_back({std::move(id), std::move(monitor)});
}

// The settings are checked before the formula, as the engine checks them before compiling.
constexpr Signature kAddProbabilistic{arg<std::string>("id"), arg<PyObject*>("formula"),
                                      arg<Shared<LiftingRegistryClass>>("lifting"),
                                      arg<Shared<SmcConfigClass>>("config", none)};
void multi_add_probabilistic(PyObject* self, Args<kAddProbabilistic>& a) {
  auto multi = borrow_mut<MultiMonitorClass>(self);
  std::string id = a.get<0>();
  auto lifting = a.get<2>();
  SmcConfig config;
  // Without a config, a default-constructed SmcConfig is used.
  if (const auto given = a.get<3>()) config = **given;
  const Formula formula = formula_argument(a.get<1>(), FormulaRefusal::FormulaOrText);
  // Build errors raise before push_back, so a failed add leaves the entries unchanged.
  StreamMonitor monitor = or_raise(build_probabilistic_monitor(formula, *lifting, config));
  multi->entries.push_back({std::move(id), std::move(monitor)});
}

constexpr Signature kId{arg<std::string_view>("id")};
bool multi_remove(PyObject* self, Args<kId>& a) {
  auto multi = borrow_mut<MultiMonitorClass>(self);
  return remove_monitor(*multi, a.get<0>());
}

void multi_reset(PyObject* self) { reset_multi_monitor(*borrow_mut<MultiMonitorClass>(self)); }

constexpr Signature kUpdate{arg<double>("time"), arg<Dict>("values")};
IdMap<RobustnessValue> multi_update(PyObject* self, Args<kUpdate>& a) {
  auto multi = borrow_mut<MultiMonitorClass>(self);
  const double time = a.get<0>();
  const NamedSample sample(a.get<1>());
  const std::vector<StreamVerdict> verdicts =
      or_raise(push_multi_sample(*multi, sample.pairs(), time));
  IdMap<RobustnessValue> out;
  // IdMap holds a list of pairs rather than keyed slots, so repeated ids each keep their own
  // verdict in the result.
  out.entries.reserve(verdicts.size());
  // Pairs verdicts[i] with entries[i]. This relies on push_multi_sample answering in entry order
  // with no more verdicts than entries. For example, entries "a","b" and verdicts v0,v1 give
  // [("a",v0),("b",v1)].
  for (std::size_t i = 0; i < verdicts.size(); ++i)
    out.entries.emplace_back(multi->entries[i].id, robustness_fields(verdicts[i]));
  return out;
}

std::optional<double> multi_probability(PyObject* self, Args<kId>& a) {
  auto multi = borrow<MultiMonitorClass>(self);
  return monitor_probability(*multi, a.get<0>());
}

IdMap<std::optional<double>> multi_probabilities(PyObject* self) {
  auto multi = borrow<MultiMonitorClass>(self);
  IdMap<std::optional<double>> out;
  out.entries.reserve(multi->entries.size());
  for (const MultiMonitorEntry& entry : multi->entries)
    out.entries.emplace_back(entry.id, entry.monitor.root->last_probability());
  return out;
}

std::vector<std::string> multi_ids(PyObject* self) {
  auto multi = borrow<MultiMonitorClass>(self);
  std::vector<std::string> ids;
  ids.reserve(multi->entries.size());
  // Ids are copied out in entry order, which is the order in which they were added.
  for (const MultiMonitorEntry& entry : multi->entries) ids.push_back(entry.id);
  return ids;
}

// Also backs len() through Py_mp_length, and supplies the formula count in the repr.
std::size_t multi_length(PyObject* self) { return borrow<MultiMonitorClass>(self)->entries.size(); }

std::string multi_repr(PyObject* self) {
  return fmt::format("MultiMonitor(formulas={})", multi_length(self));
}

}  // namespace

const ClassDecl MultiMonitorClass::decl{
    "MultiMonitor",
    "Several streaming formulas under one clock.",
    {
        constructor<multi_new>(),
        method<"add", multi_add>(""),
        method<"add_probabilistic", multi_add_probabilistic>(
            "Add a P~p(phi) formula tracked through a lifted particle ensemble."),
        method<"remove", multi_remove>(""),
        method<"reset", multi_reset>(""),
        method<"update", multi_update>(
            "Advance every formula to `time` and return each verdict keyed by id."),
        method<"probability", multi_probability>(
            "The last satisfaction probability for the formula with this id."),
        method<"probabilities", multi_probabilities>(
            "Each formula's last probability keyed by id."),
        getter<"ids", multi_ids>(
            "The ids of the formulas in the order they were added, repeats included."),
        slot<Py_mp_length, multi_length>(),
        slot<Py_tp_repr, multi_repr>(),
    },
    "_tolvar::monitor::MultiMonitor"};

}  // namespace tolvar::py
