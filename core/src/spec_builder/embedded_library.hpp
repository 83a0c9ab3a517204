#pragma once
// The template library built into the module: the files of the specs folder, keyed by their
// path relative to it with '/' separators, in ascending byte order of the paths. The table is
// constant data, so every lookup reads it without a lock.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar {

struct EmbeddedFile {
  std::string_view path;      // e.g. "controls/overshoot.toml"
  std::string_view contents;  // the file's bytes
};

// The whole table, sorted by path (generated from the specs folder at build time).
std::span<const EmbeddedFile> embedded_library();

// The entry whose path equals `key` once every backslash in it is read as '/'; nothing else of
// the key is normalised ("./a", "a//b" and a missing extension find nothing). No copy of the
// contents is made.
const EmbeddedFile* embedded_spec(std::string_view key);

// The name a library path is listed under: the path up to its last '.', when the last component
// has the extension "toml", "yaml" or "json" (byte for byte); nothing for any other path.
std::optional<std::string> library_name_of(std::string_view path);

// One step of the walk over the table that lists the templates: from `cursor` on, the next path
// that has a name; `cursor` moves past every path examined. Nothing when the table is exhausted.
std::optional<std::string> next_library_name(std::size_t& cursor);

// Every name the walk yields, sorted by bytes: the templates a program can ask for by name.
std::vector<std::string> library_template_names();

}  // namespace tolvar
