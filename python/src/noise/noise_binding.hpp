#pragma once
// The NoiseModel class: noise distributions declared in Python, with their moments.
#include "noise/noise_model.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::py {

struct NoiseModelClass : PyClass<NoiseModelClass, NoiseModel> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(NoiseModelClass);

}  // namespace tolvar::py
