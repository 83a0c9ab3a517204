#pragma once
// The class machinery of the module. How to declare a class:
//
// 1. In the class's header, bind the engine value to a class (Frozen for result classes,
//    ThreadBound for objects that must stay on their creating thread, which then also set
//    decl.thread_name), and register the value type so results and enum arguments find it:
//
//      struct IntervalClass : PyClass<IntervalClass, IntervalValue, ClassKind::Frozen> {
//        static const ClassDecl decl;
//      };
//      TOLVAR_PY_VALUE_CLASS(IntervalClass);   // inside namespace tolvar::py
//
// 2. In the .cpp, one declaration per member plus its body. Bodies return plain C++ values
//    (converted by to_py), throw through the helpers (raise, or_raise, converters), and never
//    touch reference counts or the error indicator themselves:
//
//      constexpr Signature kShift{"Interval", "shifted", {{"offset"}, {"scale", "1.0"}}};
//      IntervalValue shifted(PyObject* self, Args& a) {
//        auto span = borrow<IntervalClass>(self);         // self first, then the arguments
//        double offset = a.get<double>(0), scale = a.get<double>(1);  // 1.0 when absent
//        return {span->start * scale + offset, span->end * scale + offset};
//      }
//      const Member kIntervalMembers[] = {
//          method<kShift, shifted>("The span moved by `offset`."),
//          field<IntervalClass, &IntervalValue::start>("start"),
//          slot<Py_tp_repr, interval_repr>(),
//      };
//      const ClassDecl IntervalClass::decl{"Interval", "A time span ...", kIntervalMembers};
//
//    Builders: method / method_noargs / static_method / static_method_noargs, constructor
//    (its signature heads the class docstring), getter / setter, field / field_setter,
//    object_member, class_attribute, slot<Py_...>. Enum classes derive from EnumClass
//    (enums.hpp) and declare only their names.
//
// 3. Add one line to the registration table in module.cpp.
//
// Arguments: a.get<T>(i) converts (defaults from the signature's literal), a.get_or<T>(i, v)
// for defaults written "...", a.optional<T>(i) for defaults of None, a.borrow<C>(i) /
// a.borrow_mut<C>(i) for objects of own classes. Engine results go through or_raise(...).
// Methods another file adds to a class go in a MethodBlock registered with add_method_block.
#include "runtime/args.hpp"
#include "runtime/convert.hpp"
#include "runtime/entry.hpp"
#include "runtime/enums.hpp"
#include "runtime/members.hpp"
#include "runtime/object.hpp"
#include "runtime/ref.hpp"
#include "runtime/registration.hpp"
#include "runtime/results.hpp"
#include "runtime/signature.hpp"
