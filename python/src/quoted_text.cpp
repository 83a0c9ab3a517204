#include "quoted_text.hpp"

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <fmt/format.h>

#include "util/utf8_text.hpp"

namespace tolvar::py {
namespace {

// Decodes one code point at text[i], advancing i; a malformed byte reads as itself, so the
// caller escapes it rather than copying a broken sequence.
char32_t next_code_point(std::string_view text, std::size_t& i, bool& valid) {
  std::size_t length;
  const char32_t c = decode_utf8_at(text, i, length);
  valid = c != kInvalidCodePoint;
  if (!valid) return static_cast<unsigned char>(text[i++]);
  i += length;
  return c;
}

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

bool shown_as_is(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  const std::string cat = unicode_category(c);
  // Not printable: controls, formats, surrogates, private use, unassigned, separators other
  // than the plain space; combining marks would attach to the quote or escape before them.
  return !(cat.empty() || cat == "Cc" || cat == "Cf" || cat == "Cs" || cat == "Co" || cat == "Cn" ||
           cat == "Zl" || cat == "Zp" || cat == "Zs" || cat == "Mn" || cat == "Me");
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    bool valid = true;
    const char32_t c = next_code_point(text, i, valid);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (valid && shown_as_is(c))
      out.append(text.substr(start, i - start));
    else
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  }
  out.push_back('"');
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
