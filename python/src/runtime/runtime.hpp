#pragma once
// The class machinery of the module. How to declare a class:
//
// 1. In the group's header, bind the engine value to a class (Frozen for result classes,
//    ThreadBound for objects that must stay on their creating thread, which then also give
//    decl.thread_name), and register the value type so results and arguments find the class:
//
//      struct IntervalClass : PyClass<IntervalClass, IntervalValue, ClassKind::Frozen> {
//        static const ClassDecl decl;
//      };
//      TOLVAR_PY_VALUE_CLASS(IntervalClass);   // inside namespace tolvar::py
//
// 2. In the .cpp, the bodies and then the class's declaration. A body's parameters are a
//    Signature of typed parameters (signature.hpp); it reads them with a.get<I>(), which
//    converts argument I to its declared type (the default, or std::nullopt, when absent).
//    Bodies return plain C++ values (converted by to_py), fail through the helpers (raise,
//    or_raise, converters), and never touch reference counts or the error indicator:
//
//      constexpr Signature kShift{arg<double>("offset"), arg<double>("scale", 1.0)};
//      IntervalValue shifted(PyObject* self, Args<kShift>& a) {
//        auto span = borrow<IntervalClass>(self);          // self first, then the arguments
//        const double offset = a.get<0>(), scale = a.get<1>();
//        return {span->start * scale + offset, span->end * scale + offset};
//      }
//
//      const ClassDecl IntervalClass::decl{
//          "Interval", "A time span ...",
//          {
//              method<"shifted", shifted>("The span moved by `offset`."),
//              field<"start", &IntervalValue::start>("The first time."),
//              slot<Py_tp_repr, interval_repr>(),
//          }};
//
//    Inside `decl` the builders are named without the class (they are members of its base),
//    and each knows the class it serves. Builders (members.hpp): method and static_method (a
//    body without Args takes no arguments), constructor (its parameters head the class
//    documentation), getter, field and settable_field, object_member, slot<Py_...>. Methods,
//    functions and attributes take their documentation text; an empty text leaves a member
//    undocumented. Enum classes derive from EnumClass (enums.hpp) and declare only their names.
//
//    A class whose members come from several areas keeps each area's bodies in that area,
//    declared in a header there with their Signatures, and defines `decl` in a file of its own
//    beside module.cpp (formula_class.cpp), so that no area includes one above it.
//
// 3. Add one line to the registration table in module.cpp. The functions of a submodule are
//    declared alike, with function<"name", body>("doc"), and added with module_add_submodule.
//
// Parameter types: anything with a Convert (numbers, text, vectors, pairs, Dict, enums of own
// classes, Held<C>), Shared<C> / Exclusive<C> to borrow an object of an own class for the rest
// of the call, and PyObject* for an object the body reads in its own way. Engine results go
// through or_raise(...).
#include "runtime/args.hpp"
#include "runtime/convert.hpp"
#include "runtime/entry.hpp"
#include "runtime/enums.hpp"
#include "runtime/members.hpp"
#include "runtime/object.hpp"
#include "runtime/py_class.hpp"
#include "runtime/ref.hpp"
#include "runtime/registration.hpp"
#include "runtime/results.hpp"
#include "runtime/signature.hpp"
