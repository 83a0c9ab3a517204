#pragma once
// The receding-horizon controller class, Controller. It keeps its plan between calls and stays on
// its creating thread.
#include "runtime/runtime.hpp"
#include "synthesis/controller/controller.hpp"

namespace tolvar::py {

struct ControllerClass : PyClass<ControllerClass, Controller, ClassKind::ThreadBound> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(ControllerClass);

}  // namespace tolvar::py
