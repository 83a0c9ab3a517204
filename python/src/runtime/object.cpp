/*
 * Turns a class declaration into a heap type object, sets its class attributes once, and supplies
 * the allocation, freeing and borrow-error helpers that object.hpp's templates call.
 * create_or_finish_type publishes one type per TypeCell by compare-and-swap, then stores the class
 * attributes under the cell's mutex and marks it ready. Objects record the creating thread's token
 * and are checked against the caller's on use and on free.
 */
#include "runtime/object.hpp"

#include <structmember.h>

#include <algorithm>
#include <deque>
#include <string>

#include "runtime/entry.hpp"
#include "runtime/members.hpp"

namespace tolvar::py {
namespace {

// Texts and tables a type object points into; types live for the whole process, and so do these.
struct TypeStorage {
  // A deque keeps every earlier string in place as more are added, so the c_str pointers handed to
  // the tables and the spec stay valid.
  std::deque<std::string> texts;
  std::vector<PyMethodDef> methods;
  std::vector<PyGetSetDef> getsets;
  std::vector<PyMemberDef> members;
  std::vector<PyType_Slot> slots;

  const char* keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }
};

// Installed when no constructor is declared: returns NULL with TypeError naming the class, or with
// the error of a failed __module__ or __qualname__ lookup.
PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* type_object = reinterpret_cast<PyObject*>(type);
  PyObject* module = PyObject_GetAttrString(type_object, "__module__");
  PyObject* qualname = module ? PyObject_GetAttrString(type_object, "__qualname__") : nullptr;
  if (qualname) PyErr_Format(PyExc_TypeError, "cannot create '%S.%S' instances", module, qualname);
  Py_XDECREF(module);
  Py_XDECREF(qualname);
  return nullptr;
}

// Lets the interpreter's sequence protocol (iteration, `in`) reach a class's subscript.
PyObject* sequence_item_from_mapping(PyObject* self, Py_ssize_t index) {
  // The interpreter calls this with 0, 1, 2, ... and stops iterating at IndexError, so a subscript
  // body must raise that past the end for iteration to finish.
  PyObject* key = PyLong_FromSsize_t(index);
  if (!key) return nullptr;
  PyObject* item = PyObject_GetItem(self, key);
  Py_DECREF(key);
  return item;
}

// An attribute declared with an empty text has no documentation (`__doc__` None).
const char* attribute_doc(const char* doc) { return doc && *doc ? doc : nullptr; }

PyTypeObject* create_type_object(const ClassDecl& decl, TypeLayout layout) {
  auto* storage = new TypeStorage;  // never freed: see TypeStorage
  bool has_constructor = false, has_subscript = false;
  std::string class_doc = decl.doc;
  for (const Member& m : decl.members) {
    switch (m.kind) {
      case MemberKind::Method: {
        std::string doc = documentation(m.name, !(m.flags & METH_STATIC), m.parameters(), m.doc);
        storage->methods.push_back({m.name, reinterpret_cast<PyCFunction>(m.function), m.flags,
                                    storage->keep(std::move(doc))});
        break;
      }
      case MemberKind::Attribute:
        storage->getsets.push_back({m.name, reinterpret_cast<::getter>(m.function),
                                    reinterpret_cast<::setter>(m.setter), attribute_doc(m.doc),
                                    nullptr});
        break;
      case MemberKind::ObjectMember:
        storage->members.push_back({m.name, T_OBJECT_EX, m.offset, READONLY, attribute_doc(m.doc)});
        break;
      case MemberKind::ClassAttribute:
        break;  // set by the accessor once the type exists
      case MemberKind::Slot:
        if (m.flags == Py_tp_new) {
          has_constructor = true;
          class_doc = documentation(decl.name, false, m.parameters(), decl.doc);
        }
        if (m.flags == Py_mp_subscript) has_subscript = true;
        storage->slots.push_back({m.flags, m.function});
        break;
    }
  }
  // Each table ends with a zeroed sentinel, and every table is complete before its data() goes
  // into the slots below, since a later push could reallocate it.
  storage->methods.push_back({nullptr, nullptr, 0, nullptr});
  storage->getsets.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
  storage->members.push_back({nullptr, 0, 0, 0, nullptr});

  auto& slots = storage->slots;
  if (has_subscript)
    slots.push_back({Py_sq_item, reinterpret_cast<void*>(&sequence_item_from_mapping)});
  // Without its own tp_new the type would inherit object's, which would make instances whose state
  // and value were never constructed.
  if (!has_constructor) slots.push_back({Py_tp_new, reinterpret_cast<void*>(&no_constructor)});
  slots.push_back({Py_tp_base, &PyBaseObject_Type});
  slots.push_back({Py_tp_doc, const_cast<char*>(storage->keep(std::move(class_doc)))});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(layout.dealloc)});
  slots.push_back({Py_tp_methods, storage->methods.data()});
  slots.push_back({Py_tp_getset, storage->getsets.data()});
  slots.push_back({Py_tp_members, storage->members.data()});
  slots.push_back({0, nullptr});

  // The interpreter takes the text before the last dot as __module__: decl.name "TimeMode" becomes
  // builtins.TimeMode. Without Py_TPFLAGS_BASETYPE the class cannot be subclassed in Python.
  PyType_Spec spec{storage->keep(std::string("builtins.") + decl.name), int(layout.basic_size), 0,
                   Py_TPFLAGS_DEFAULT, slots.data()};
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

// Wraps the current error as RuntimeError(message) and returns NULL.
PyTypeObject* fail_with(std::string message) {
  // Only a thrown PythonError is caught; the RuntimeError left set goes out with the NULL return.
  try {
    raise_from_current(PyExc_RuntimeError, message);
  } catch (const PythonError&) {
  }
  return nullptr;
}

// Builders run before the mutex is taken, as they may run Python code or ask for this class again;
// any failure leaves the cell not ready, so the next call rebuilds all values.
bool set_class_attributes(TypeCell& cell, const ClassDecl& decl, PyTypeObject* type) {
  std::vector<std::pair<const char*, Ref>> values;
  for (const Member& m : decl.members) {
    if (m.kind != MemberKind::ClassAttribute) continue;
    PyObject* value = reinterpret_cast<PyObject* (*)()>(m.function)();
    if (!value) {
      fail_with(std::string("An error occurred while initializing `") + decl.name + "." + m.name +
                "`");
      return false;
    }
    values.emplace_back(m.name, Ref::steal(value));
  }
  std::lock_guard lock(cell.mutex);
  if (cell.ready.load()) return true;  // another thread stored its values first
  for (auto& [name, value] : values) {
    if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name, value.get()) < 0) {
      fail_with(std::string("An error occurred while initializing `") + decl.name + ".__dict__`");
      return false;
    }
  }
  cell.initialising.clear();
  cell.ready.store(true, std::memory_order_release);
  return true;
}

}  // namespace

// Two phases: the type object, published once by compare-and-swap, then the class attributes. A
// thread already building them gets the unfinished type back; other threads run their own builders
// and the first to store wins.
PyTypeObject* create_or_finish_type(TypeCell& cell, const ClassDecl& decl, TypeLayout layout) {
  const std::string failure =
      std::string("An error occurred while initializing class ") + decl.name;
  PyTypeObject* type = cell.type.load(std::memory_order_acquire);
  if (!type) {
    PyTypeObject* made = create_type_object(decl, layout);
    if (!made) return fail_with(failure);
    PyTypeObject* expected = nullptr;
    if (cell.type.compare_exchange_strong(expected, made)) {
      type = made;
    } else {  // another thread stored its type first
      Py_DECREF(made);
      type = expected;
    }
  }
  const auto me = std::this_thread::get_id();
  {
    std::lock_guard lock(cell.mutex);
    if (cell.ready.load()) return type;
    // A member builder asks for its own class while the attributes are being set.
    if (std::find(cell.initialising.begin(), cell.initialising.end(), me) !=
        cell.initialising.end())
      return type;
    cell.initialising.push_back(me);
  }
  bool ok = set_class_attributes(cell, decl, type);
  {
    std::lock_guard lock(cell.mutex);
    std::erase(cell.initialising, me);
  }
  return ok ? type : fail_with(failure);
}

// Tokens start at 1 and each thread draws one on its first call: the first two threads to ask get
// 1 and 2.
std::uint64_t current_thread_token() {
  static std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t token = next.fetch_add(1, std::memory_order_relaxed);
  return token;
}

void fail_type_object(const char* class_name) {
  PyErr_WriteUnraisable(nullptr);
  throw InternalFailure(std::string("failed to create type object for `") + class_name + "`");
}

void raise_cannot_delete() { raise(PyExc_AttributeError, "can't delete attribute"); }

void raise_already_borrowed() { raise(PyExc_RuntimeError, "Already borrowed"); }
void raise_already_mutably_borrowed() { raise(PyExc_RuntimeError, "Already mutably borrowed"); }

void check_owner_thread(const ObjectState& state, const char* thread_name) {
  if (state.owner != current_thread_token())
    throw InternalFailure(std::string(thread_name) + " is unsendable, but sent to another thread");
}

// Uses the type's tp_alloc slot when it has one, else PyType_GenericAlloc; state and value are
// constructed afterwards by new_object_of.
PyObject* allocate_object(PyTypeObject* type) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* object = (alloc ? alloc : PyType_GenericAlloc)(type, 0);
  if (!object) throw_python_error();
  return object;
}

// The pending exception is set aside because destroying the value may run Python code that sets or
// clears errors; it is restored before the memory goes.
void free_object(PyObject* object, ObjectState& state, const char* thread_name,
                 void (*destroy_value)(PyObject*)) {
  PyTypeObject* type = Py_TYPE(object);
  Ref pending = fetch_exception();  // a drop can happen while an exception propagates
  if (thread_name && state.owner != current_thread_token()) {
    // Another thread's value may hold state that is not safe to touch here: leak it.
    PyErr_SetString(PyExc_RuntimeError, (std::string(thread_name) +
                                         " is unsendable, but is being dropped on another thread")
                                            .c_str());
    PyErr_WriteUnraisable(nullptr);
  } else {
    // Deallocation cannot raise, so a failure to destroy the value is reported as unraisable.
    if (!caught([&] { destroy_value(object); })) PyErr_WriteUnraisable(nullptr);
  }
  restore_exception(std::move(pending));
  std::destroy_at(&state);
  auto free = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free(object);
  // Instances of a heap type hold a reference to it; dropping it last keeps the type alive while
  // its tp_free is used.
  Py_DECREF(type);
}

}  // namespace tolvar::py
