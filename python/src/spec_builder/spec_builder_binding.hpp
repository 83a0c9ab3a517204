#pragma once
// The SpecBuilder class: premade specifications from the template library, customised by
// variant and parameter.
#include "runtime/runtime.hpp"
#include "spec_builder/builder_replay.hpp"

namespace tolvar::py {

// Never changes after creation: customising returns a new builder.
struct SpecBuilderClass : PyClass<SpecBuilderClass, SpecBuilderState, ClassKind::Frozen> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(SpecBuilderClass);

}  // namespace tolvar::py
