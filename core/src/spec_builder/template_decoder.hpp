#pragma once
// The one decoder of template records, driven by a format's reader (its "source"). The decoder
// owns the rules every format shares: fields matched by name, a field given twice, required
// fields reported missing in declared order, the array form read field by field, and the noise
// entry that keeps its other keys. The source owns what differs: the syntax, which values stand
// for an absent field, how scalars read as texts and numbers, and where errors are positioned.
//
// A source provides, with Result<T> its result type and Error its error value:
//   record(expectation, length, from_array, from_map)  a record in map form (entries pulled
//       with next_key) or array form (elements pulled with next_element); `length` is the
//       expectation text of the array form's invalid-length error. The callables read the
//       content into its place and return Result<void>, as do the three below.
//   map_only_record(expectation, from_map)             a record with no array form
//   name_map(entries), sequence(expectation, elements) a map of names, a list
//   next_key(key_expectation), next_element()          the next entry's key, or whether an
//       element follows; a key is read before its value
//   end_of_elements(count, length)                     after `count` elements were read
//   absent()           true, having consumed it, when the value stands for an absent field
//   text(), float64(), count(kind), untyped(), skip_value()
//   missing_field(name), duplicate_field(name), invalid_length(length, expectation)
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "spec_builder/spec_template.hpp"
#include "spec_builder/template_schema.hpp"
#include "util/result.hpp"

namespace tolvar {

template <class Source>
class TemplateDecoder {
  template <class T>
  using Result = typename Source::template Result<T>;
  using Status = Result<void>;

 public:
  explicit TemplateDecoder(Source& source) : s_(source) {}

  Result<SpecTemplate> document() {
    SpecTemplate read;
    TRY_STATUS(record(read));
    return read;
  }

 private:
  // Every value is read into its place rather than returned: g++ 12 warns falsely
  // (free-nonheap-object) when a result holding a hash map is destroyed.
  template <class T>
  struct IsNameMap : std::false_type {};
  template <class R>
  struct IsNameMap<NameMap<R>> : std::true_type {};
  template <class T>
  struct IsOptional : std::false_type {};
  template <class T>
  struct IsOptional<std::optional<T>> : std::true_type {};

  template <class R>
  using Fields = std::remove_const_t<decltype(template_schema::Schema<R>::kFields)>;
  template <class R>
  static constexpr std::size_t kFieldCount = std::tuple_size_v<Fields<R>>;

  template <class R>
  Status record(R& out) {
    if constexpr (std::is_same_v<R, NoiseDef>) {
      return noise_def(out);
    } else {
      using S = template_schema::Schema<R>;
      constexpr auto indices = std::make_index_sequence<kFieldCount<R>>();
      auto from_map = [&]() -> Status {
        std::array<bool, kFieldCount<R>> given{};
        while (auto key = TRY(s_.next_key(template_schema::kFieldIdentifier))) {
          if (!TRY(read_named(*key, out, given, indices))) TRY_STATUS(s_.skip_value());
        }
        return check_required(out, given, indices);
      };
      auto from_array = [&]() -> Status {
        TRY_STATUS(read_positional(out, indices));
        return s_.end_of_elements(kFieldCount<R>, S::kLength);
      };
      return s_.record(S::kExpectation, S::kLength, from_array, from_map);
    }
  }

  // Reads the field named `key`, if the record has one; false when it has none.
  template <class R, std::size_t... I>
  Result<bool> read_named(std::string_view key, R& out, std::array<bool, sizeof...(I)>& given,
                          std::index_sequence<I...>) {
    constexpr auto& fields = template_schema::Schema<R>::kFields;
    Result<bool> matched = false;
    (void)((key == std::get<I>(fields).name ? (matched = read_given<R, I>(out, given), true)
                                            : false) ||
           ...);
    return matched;
  }

  template <class R, std::size_t I>
  Result<bool> read_given(R& out, std::array<bool, kFieldCount<R>>& given) {
    const auto& field = std::get<I>(template_schema::Schema<R>::kFields);
    if (given[I]) return s_.duplicate_field(field.name);
    given[I] = true;
    TRY_STATUS(read_field(field, member<R, I>(out)));
    return true;
  }

  template <class R, std::size_t... I>
  Status check_required(R& out, const std::array<bool, sizeof...(I)>& given,
                        std::index_sequence<I...>) {
    Status status;
    (void)((given[I] || IsOptional<std::remove_cvref_t<decltype(member<R, I>(out))>>::value ||
            (status = s_.missing_field(std::get<I>(template_schema::Schema<R>::kFields).name),
             false)) &&
           ...);
    return status;
  }

  // Elements in declared order; where the list ends, optional fields stay absent and the first
  // required one fails with its position.
  template <class R, std::size_t... I>
  Status read_positional(R& out, std::index_sequence<I...>) {
    Status status;
    (void)((status = read_element<R, I>(out), status.has_value()) && ...);
    return status;
  }

  template <class R, std::size_t I>
  Status read_element(R& out) {
    auto& slot = member<R, I>(out);
    if (!TRY(s_.next_element())) {
      if constexpr (IsOptional<std::remove_cvref_t<decltype(slot)>>::value) return {};
      return s_.invalid_length(I, template_schema::Schema<R>::kLength);
    }
    return read_field(std::get<I>(template_schema::Schema<R>::kFields), slot);
  }

  template <class R, std::size_t I>
  static auto& member(R& out) {
    return out.*(member_pointer(std::get<I>(template_schema::Schema<R>::kFields)));
  }
  template <auto Member>
  static constexpr auto member_pointer(const template_schema::Field<Member>&) {
    return Member;
  }

  template <auto Member, class T>
  Status read_field(const template_schema::Field<Member>& field, std::optional<T>& slot) {
    if (TRY(s_.absent())) {
      slot.reset();
      return {};
    }
    T read{};
    TRY_STATUS(read_value(field, read));
    slot.emplace(std::move(read));
    return {};
  }

  template <auto Member, class T>
  Status read_field(const template_schema::Field<Member>& field, T& slot) {
    return read_value(field, slot);
  }

  template <auto Member, class T>
  Status read_value(const template_schema::Field<Member>& field, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
      out = TRY(s_.text());
    } else if constexpr (std::is_same_v<T, double>) {
      out = TRY(s_.float64());
    } else if constexpr (std::is_integral_v<T>) {
      out = static_cast<T>(TRY(s_.count(field.count)));
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      return text_list(out);
    } else if constexpr (std::is_same_v<T, ParameterRange>) {
      return bounds(out);
    } else if constexpr (IsNameMap<T>::value) {
      return name_map(out);
    } else {
      return record(out);
    }
    return {};
  }

  // The entries are held in document order until the map has closed, then the map is built at
  // its final size. Grown entry by entry it would rehash its nodes again at every doubling, a
  // walk in hash order that misses the cache at every node once the records outgrow it.
  template <class R>
  Status name_map(NameMap<R>& out) {
    std::vector<std::pair<std::string, R>> entries;
    TRY_STATUS(s_.name_map([&]() -> Status {
      while (auto key = TRY(s_.next_key(template_schema::kTextKind))) {
        auto& [name, entry] = entries.emplace_back(std::move(*key), R{});
        TRY_STATUS(record(entry));
      }
      return {};
    }));
    fill_at_final_size(out, entries);
    return {};
  }
  // The later of two equal names wins.
  template <class Map, class Entries>
  static void fill_at_final_size(Map& out, Entries& entries) {
    out.reserve(entries.size());
    for (auto& [name, value] : entries) out.insert_or_assign(std::move(name), std::move(value));
  }

  Status text_list(std::vector<std::string>& out) {
    return s_.sequence(template_schema::kTextListKind, [&]() -> Status {
      while (TRY(s_.next_element())) out.push_back(TRY(s_.text()));
      return {};
    });
  }

  Status bounds(ParameterRange& out) {
    constexpr std::string_view kind = template_schema::kBoundsKind;
    return s_.sequence(kind, [&]() -> Status {
      for (double* end : {&out.lower, &out.upper}) {
        const std::size_t position = end == &out.lower ? 0 : 1;
        if (!TRY(s_.next_element())) return s_.invalid_length(position, kind);
        *end = TRY(s_.float64());
      }
      return s_.end_of_elements(2, kind);
    });
  }

  // The other keys are held in document order until the entry has closed and both required
  // fields were found; then the later of two equal keys wins.
  Status noise_def(NoiseDef& out) {
    return s_.map_only_record(template_schema::Schema<NoiseDef>::kExpectation, [&]() -> Status {
      bool model = false, interaction = false;
      std::vector<std::pair<std::string, UntypedValue>> further;
      while (auto key = TRY(s_.next_key(template_schema::kFieldIdentifier))) {
        if (*key == "model" || *key == "interaction") {
          bool& given = *key == "model" ? model : interaction;
          if (given) return s_.duplicate_field(*key);
          given = true;
          (*key == "model" ? out.model : out.interaction) = TRY(s_.text());
        } else {
          UntypedValue value = TRY(s_.untyped());
          further.emplace_back(std::move(*key), std::move(value));
        }
      }
      if (!model) return s_.missing_field("model");
      if (!interaction) return s_.missing_field("interaction");
      fill_at_final_size(out.further, further);
      return {};
    });
  }

  Source& s_;
};

}  // namespace tolvar
