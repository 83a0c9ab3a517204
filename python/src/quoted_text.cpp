#include "quoted_text.hpp"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "util/quoted_text.hpp"

namespace tolvar::py {
namespace {

// The Unicode category of a code point above ASCII, from the interpreter's own tables. Reprs
// are a rare path, so asking unicodedata is cheap enough.
std::string unicode_category(char32_t c) {
  static PyObject* category = [] {
    PyObject* module = PyImport_ImportModule("unicodedata");
    PyObject* fn = module ? PyObject_GetAttrString(module, "category") : nullptr;
    Py_XDECREF(module);
    return fn;
  }();
  std::string out;
  if (!category) {
    PyErr_Clear();
    return out;
  }
  PyObject* ch = PyUnicode_FromOrdinal(static_cast<int>(c));
  PyObject* result = ch ? PyObject_CallOneArg(category, ch) : nullptr;
  Py_XDECREF(ch);
  if (result && PyUnicode_Check(result)) out = PyUnicode_AsUTF8(result);
  Py_XDECREF(result);
  if (PyErr_Occurred()) PyErr_Clear();
  return out;
}

bool printable_above_ascii(char32_t c) {
  const std::string cat = unicode_category(c);
  // Not printable: controls, formats, surrogates, private use, unassigned, separators other
  // than the plain space; combining marks would attach to the quote or escape before them.
  return !(cat.empty() || cat == "Cc" || cat == "Cf" || cat == "Cs" || cat == "Co" || cat == "Cn" ||
           cat == "Zl" || cat == "Zp" || cat == "Zs" || cat == "Mn" || cat == "Me");
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  append_quoted_text(out, text, printable_above_ascii);
}

void append_quoted_list(std::string& out, std::span<const std::string> names) {
  out.push_back('[');
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted(out, names[i]);
  }
  out.push_back(']');
}

}  // namespace tolvar::py
