/*
 * Declares the Python-facing NoiseInteraction enum, whose members are Additive and Multiplicative,
 * and the LiftingRegistry class that wraps the engine's registry. Both become value classes
 * through TOLVAR_PY_VALUE_CLASS.
 */
#pragma once
// Lifting from Python: the enum NoiseInteraction and the class LiftingRegistry.
#include <array>

#include "noise/lifting.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::py {

struct NoiseInteractionClass : EnumClass<NoiseInteractionClass, NoiseInteraction> {
  static constexpr const char* name = "NoiseInteraction";
  static constexpr const char* doc =
      "How a noise draw combines with a sensor reading when lifting.";
  static constexpr std::array names = {"Additive", "Multiplicative"};
};
struct LiftingRegistryClass : PyClass<LiftingRegistryClass, LiftingRegistry> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(NoiseInteractionClass);
TOLVAR_PY_VALUE_CLASS(LiftingRegistryClass);

}  // namespace tolvar::py
