#pragma once
// The RingBuffer class: a window over the latest samples of one signal, with rolling statistics.
#include "runtime/runtime.hpp"
#include "signal/buffer.hpp"

namespace tolvar::py {

struct RingBufferClass : PyClass<RingBufferClass, RingBuffer> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(RingBufferClass);

}  // namespace tolvar::py
