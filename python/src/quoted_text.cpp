#include "quoted_text.hpp"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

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

// Spacing marks and the two halfwidth kana sound marks that still extend the character before
// them (Unicode's Other_Grapheme_Extend outside the categories tested below).
bool extends_grapheme_outside_marks(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x09BE, 0x09BE},   {0x09D7, 0x09D7},   {0x0B3E, 0x0B3E},   {0x0B57, 0x0B57},
      {0x0BBE, 0x0BBE},   {0x0BD7, 0x0BD7},   {0x0CC2, 0x0CC2},   {0x0CD5, 0x0CD6},
      {0x0D3E, 0x0D3E},   {0x0D57, 0x0D57},   {0x0DCF, 0x0DCF},   {0x0DDF, 0x0DDF},
      {0x1B35, 0x1B35},   {0x302E, 0x302F},   {0xFF9E, 0xFF9F},   {0x1133E, 0x1133E},
      {0x11357, 0x11357}, {0x114B0, 0x114B0}, {0x114BD, 0x114BD}, {0x115AF, 0x115AF},
      {0x11930, 0x11930}, {0x1D165, 0x1D165}, {0x1D16E, 0x1D172},
  };
  for (const auto& [first, last] : kRanges)
    if (c >= first && c <= last) return true;
  return false;
}

bool printable_above_ascii(char32_t c) {
  if (extends_grapheme_outside_marks(c)) return false;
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
