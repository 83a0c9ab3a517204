#pragma once
// A scan of TOML text, before toml++ reads it, for nesting past the template limit. toml++
// bounds the nesting of inline values but not the depth of dotted keys and table headers
// ("a.a.a.a... = 1" builds one table per segment), and destroys its trees recursively, also
// when it fails half-way; so the depth must be known to be small before the tree is built.
#include <optional>
#include <string_view>

#include "spec_builder/template_error.hpp"

namespace tolvar {

// Where the nesting first passes `limit` levels, counting each key segment of a table header
// or key and each open bracket or brace; nothing when it never does. The count bounds the depth
// of toml++'s tree: at most two tree levels per counted level (an array of tables and its
// table). Malformed text is scanned without complaint: toml++ refuses it afterwards.
std::optional<TextPosition> toml_nesting_past(std::string_view text, std::size_t limit);

}  // namespace tolvar
