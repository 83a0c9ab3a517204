/*
 * Creates the module's four exception classes on first use and maps engine errors onto them. Each
 * class is made once and kept in its own cell, and making one first makes its base through the
 * base function, so ParseError, SemanticError and EvaluationError all derive from TolvarError,
 * which derives from Exception. raise_engine_error takes the class from the error kind's row and
 * raises it with the formatted error text.
 */
#include "errors/errors_binding.hpp"

#include "runtime/once.hpp"
#include "util/engine_error_rows.hpp"

namespace tolvar::py {
namespace {

OnceCell tolvar_error_cell, parse_error_cell, semantic_error_cell, evaluation_error_cell;

PyObject* exception_class(OnceCell& cell, const char* name, const char* doc, PyObject* (*base)()) {
  return cell.get_or_init([&]() -> PyObject* {
    PyObject* base_class = base();
    // A null base is passed back as null, leaving the base's pending Python error for checked to
    // raise.
    if (!base_class) return nullptr;
    PyObject* made = PyErr_NewExceptionWithDoc(name, doc, base_class, nullptr);
    if (!made) {
      PyErr_Clear();
      throw InternalFailure("Failed to initialize new exception type.");
    }
    return made;
  });
}

PyObject* exception_base() { return PyExc_Exception; }

// Turns a class that could not be made into the pending Python error, thrown.
PyObject* checked(PyObject* type) {
  if (!type) throw_python_error();
  return type;
}

}  // namespace

PyObject* tolvar_error_type() {
  return exception_class(tolvar_error_cell, "_tolvar.TolvarError", "Base class for TOLVAR errors.",
                         &exception_base);
}
PyObject* parse_error_type() {
  return exception_class(parse_error_cell, "_tolvar.ParseError", "A formula failed to parse.",
                         &tolvar_error_type);
}
PyObject* semantic_error_type() {
  return exception_class(semantic_error_cell, "_tolvar.SemanticError",
                         "A well-formed formula means something invalid.", &tolvar_error_type);
}
PyObject* evaluation_error_type() {
  return exception_class(evaluation_error_cell, "_tolvar.EvaluationError",
                         "An evaluation, data, or fit error.", &tolvar_error_type);
}

void raise_engine_error(const EngineError& error) {
  switch (error_row(error.kind()).raised_as) {
    case ExceptionClass::ParseError:
      raise(checked(parse_error_type()), fmt_engine_error(error));
    case ExceptionClass::SemanticError:
      raise(checked(semantic_error_type()), fmt_engine_error(error));
    case ExceptionClass::EvaluationError:
      raise(checked(evaluation_error_type()), fmt_engine_error(error));
    case ExceptionClass::RaisedByStopCheck:
      throw_python_error();  // what the stop check raised is pending (KeyboardInterrupt)
  }
  // Reached only when the row names a class that none of the cases above handles.
  throw InternalFailure("an engine error of no known kind");
}

void raise_evaluation_error(std::string_view message) {
  raise(checked(evaluation_error_type()), message);
}

}  // namespace tolvar::py
