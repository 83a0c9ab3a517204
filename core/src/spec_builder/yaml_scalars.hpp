#pragma once
// How the YAML template reader reads a scalar's text: as a float, as a count, as null, or, for
// the untyped values of noise entries, as the YAML core schema resolves it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "spec_builder/spec_template.hpp"

namespace tolvar::yaml_scalars {

// The core schema's tags, as libyaml resolves "!!null" and the others.
inline constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";
inline constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";
inline constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
inline constexpr std::string_view kFloatTag = "tag:yaml.org,2002:float";
inline constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";
inline constexpr std::string_view kSeqTag = "tag:yaml.org,2002:seq";
inline constexpr std::string_view kMapTag = "tag:yaml.org,2002:map";

// "~", "null", "Null" or "NULL".
bool is_null_word(std::string_view text);

// One optional leading "+" (not before another sign), then ".inf" and its capitalised forms,
// "-.inf" and its forms, ".nan" and its forms, or a decimal number whose value is finite (a
// value below the smallest subnormal reads as zero).
std::optional<double> read_float(std::string_view text);

// One optional leading "+" (not before another sign), then "0x", "0o" or "0b" and digits of
// that radix, or decimal digits without a leading zero; at most 2^64 - 1.
std::optional<std::uint64_t> read_count(std::string_view text);

// An integer with an optional sign, in decimal without a leading zero or after "0x", "0o" or
// "0b", that fits a signed or an unsigned 64-bit integer (signed preferred).
std::optional<UntypedValue> read_integer(std::string_view text);

// A plain scalar without a tag, as the core schema resolves it: null, a boolean, an integer, a
// float (null when not finite), or the text itself. Digits after a leading zero ("007") are
// text. A decimal integer beyond 64 bits is read as a float.
UntypedValue resolve_plain(std::string_view text);

}  // namespace tolvar::yaml_scalars
