#pragma once
// Class declarations, object layout, borrowing and thread binding. The class template that
// ties them together, PyClass, is in py_class.hpp.
//
// Every object of an own class holds a state word (borrow counter, owner thread) and one engine
// value. Shared borrows count readers, an exclusive borrow excludes everyone; a conflict can only
// come from Python code re-entering the same object while a body holds it (a __float__ or
// __iter__ that calls back), and is refused with RuntimeError instead of corrupting the value.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/convert.hpp"
#include "runtime/ref.hpp"

namespace tolvar::py {

enum class ClassKind : std::uint8_t {
  Plain,        // shared and exclusive borrows
  Frozen,       // never changes after creation: read without a borrow
  ThreadBound,  // usable and destructible only on the thread that created it
};

enum class MemberKind : std::uint8_t { Method, Attribute, ObjectMember, ClassAttribute, Slot };

// One entry of a class's declaration table; made by the builders of members.hpp.
struct Member {
  MemberKind kind;
  const char* name = nullptr;
  void* function = nullptr;               // the entry the interpreter calls; an attribute's getter
  void* setter = nullptr;                 // attributes that can be set
  int flags = 0;                          // METH_* of a method; the type slot number of a slot
  std::string (*parameters)() = nullptr;  // methods and constructors: "a, b=1.0"
  const char* doc = nullptr;
  Py_ssize_t offset = 0;  // object members: offset of the PyObject* field in the object
};

struct ClassDecl {
  const char* name;
  const char* doc;
  std::vector<Member> members;
  const char* thread_name = nullptr;  // thread-bound classes: the type name of their messages
};

// The calling thread's identity for thread binding: unique for the life of the process, unlike
// std::thread::id, which the system hands on to a new thread once the old one has ended.
std::uint64_t current_thread_token();

struct ObjectState {
  std::atomic<std::int64_t> borrow_flag{0};  // 0 free, n > 0 readers, -1 one writer
  std::uint64_t owner = current_thread_token();
};

struct TypeCell {
  std::atomic<PyTypeObject*> type{nullptr};
  std::atomic<bool> ready{false};             // type created and class attributes set
  std::mutex mutex;                           // guards `initialising` and the attribute store
  std::vector<std::thread::id> initialising;  // threads building the class attributes now
};

struct TypeLayout {
  Py_ssize_t basic_size;
  destructor dealloc;
};

// The accessor's slow path: creates the type (and its class attributes) or returns NULL with
// RuntimeError "An error occurred while initializing class {}" set.
PyTypeObject* create_or_finish_type(TypeCell& cell, const ClassDecl& decl, TypeLayout layout);
// For uses after import: a type that cannot be made is reported and becomes an internal failure.
[[noreturn]] void fail_type_object(const char* class_name);

[[noreturn]] void raise_already_borrowed();
[[noreturn]] void raise_already_mutably_borrowed();
// Thread-bound objects: an internal failure when used on another thread.
void check_owner_thread(const ObjectState& state, const char* thread_name);

PyObject* allocate_object(PyTypeObject* type);  // throws PythonError
// Releases the object's memory; `destroy_value` runs unless the object is thread-bound and
// dropped on another thread, where the value is leaked and an unraisable error reported.
void free_object(PyObject* object, ObjectState& state, const char* thread_name,
                 void (*destroy_value)(PyObject*));

// Maps an engine value type to the class that holds it (for enum arguments and results).
template <class V>
struct class_of {
  using type = void;
};
template <class V>
inline constexpr bool has_class = !std::is_void_v<typename class_of<V>::type>;
#define TOLVAR_PY_VALUE_CLASS(Binding) \
  template <>                          \
  struct class_of<Binding::Value> {    \
    using type = Binding;              \
  }

template <class C>
bool is_instance(PyObject* object) {
  PyTypeObject* type = C::type_or_fail();
  return Py_TYPE(object) == type || PyType_IsSubtype(Py_TYPE(object), type);
}

template <class C>
typename C::Object* downcast(PyObject* object) {
  if (!is_instance<C>(object)) raise_cast_error(object, C::decl.name);
  return C::cast(object);
}

// A borrow of an object's value that ends with the holder; it keeps the object alive too.
template <class C, bool Exclusive>
class Borrow {
 public:
  using Value = typename C::Value;
  using Access = std::conditional_t<Exclusive, Value&, const Value&>;

  explicit Borrow(PyObject* object) : object_(downcast<C>(object)) {
    ObjectState& state = object_->state;
    if constexpr (C::kind == ClassKind::ThreadBound) check_owner_thread(state, C::decl.thread_name);
    if constexpr (Exclusive) {
      std::int64_t expected = 0;
      if (!state.borrow_flag.compare_exchange_strong(expected, -1)) raise_already_borrowed();
    } else if constexpr (C::kind != ClassKind::Frozen) {
      std::int64_t seen = state.borrow_flag.load();
      do {
        if (seen < 0) raise_already_mutably_borrowed();
      } while (!state.borrow_flag.compare_exchange_weak(seen, seen + 1));
    }
    Py_INCREF(object);
  }
  Borrow(Borrow&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Borrow& operator=(Borrow&&) = delete;
  ~Borrow() {
    if (!object_) return;
    if constexpr (Exclusive) {
      object_->state.borrow_flag.store(0, std::memory_order_release);
    } else if constexpr (C::kind != ClassKind::Frozen) {
      object_->state.borrow_flag.fetch_sub(1);
    }
    Py_DECREF(reinterpret_cast<PyObject*>(object_));
  }

  Access operator*() const { return object_->value; }
  std::remove_reference_t<Access>* operator->() const { return &object_->value; }
  PyObject* object() const { return reinterpret_cast<PyObject*>(object_); }

 private:
  typename C::Object* object_;
};

template <class C>
using Shared = Borrow<C, false>;
template <class C>
using Exclusive = Borrow<C, true>;

template <class C>
Shared<C> borrow(PyObject* object) {
  return Shared<C>(object);
}
template <class C>
Exclusive<C> borrow_mut(PyObject* object) {
  return Exclusive<C>(object);
}

// A new object of `type` (the class or, for constructors, the type the caller asked for) that
// takes over `value`.
template <class C>
Ref new_object_of(PyTypeObject* type, typename C::Value value) {
  PyObject* raw = allocate_object(type);
  auto* object = C::cast(raw);
  std::construct_at(&object->state);
  std::construct_at(&object->value, std::move(value));
  return Ref::steal(raw);
}
template <class C>
Ref new_object(typename C::Value value) {
  return new_object_of<C>(C::type_or_fail(), std::move(value));
}

// Enum-valued arguments: a copy of the member, taken under a momentary shared borrow.
template <class E>
struct Convert<E, std::enable_if_t<std::is_enum_v<E> && has_class<E>>> {
  static E from(PyObject* object) { return *borrow<typename class_of<E>::type>(object); }
};

// Arguments of own classes borrowed for the rest of the call: arg<Shared<TraceClass>>("trace").
template <class C, bool E>
struct Convert<Borrow<C, E>> {
  static Borrow<C, E> from(PyObject* object) { return Borrow<C, E>(object); }
};

// An object of class C passed along as the object itself, after the type check alone (items of
// sequences that the receiving operation borrows and copies later).
template <class C>
struct Held {
  Ref object;
};
template <class C>
struct Convert<Held<C>> {
  static Held<C> from(PyObject* object) {
    downcast<C>(object);
    return {Ref::borrow(object)};
  }
};

}  // namespace tolvar::py
