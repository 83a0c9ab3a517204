#pragma once
// The node events of one YAML document, read with libyaml into a flat list (scalars with their
// text, style and tag; the start and end of each sequence and mapping; aliases), and a cursor
// that replays them in document order with each alias standing for its anchored node.
//
// Aliases are replayed from the list, not copied into it, so the list stays as long as the
// document; the events replayed for aliases are counted against a limit, so that aliases of
// aliases cannot expand a small document exponentially. Nesting is bounded while the list is
// read and again while it is replayed, since an alias may put a deep node deeper still.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spec_builder/template_error.hpp"
#include "util/outcome.hpp"

namespace tolvar {

enum class YamlStyle : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

struct YamlEvent {
  enum class Kind : std::uint8_t { Scalar, SequenceStart, MappingStart, End, Alias, Nothing };
  Kind kind = Kind::Nothing;
  YamlStyle style = YamlStyle::Plain;         // scalars
  std::size_t text_begin = 0, text_size = 0;  // scalar text, in the document's text store
  std::size_t tag_begin = 0, tag_size = 0;    // tag as resolved by libyaml; empty when none
  // A start: the index of its end. An alias: the index of its anchored node's first event.
  std::size_t match = 0;
  TextPosition at;
};

// The events in blocks of a fixed size: the list grows without copying what it holds, so a
// large document's events (several times the size of its text) are written once and hold no
// more memory than they fill.
class YamlEventList {
 public:
  std::size_t size() const { return size_; }
  const YamlEvent& operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  YamlEvent& operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
  void push_back(const YamlEvent& event) {
    if (size_ % kBlock == 0) blocks_.push_back(std::make_unique<YamlEvent[]>(kBlock));
    (*this)[size_++] = event;
  }

 private:
  static constexpr std::size_t kBlock = 1024;
  std::vector<std::unique_ptr<YamlEvent[]>> blocks_;
  std::size_t size_ = 0;
};

// A failure below the records: a syntax error in libyaml's words, or a limit.
struct YamlProblem {
  std::string message;
  TextPosition at;
};

class YamlDocument {
 public:
  explicit YamlDocument(std::string_view text);
  ~YamlDocument();
  YamlDocument(const YamlDocument&) = delete;
  YamlDocument& operator=(const YamlDocument&) = delete;

  // Reads the first document's events; a text without a document holds one Nothing event.
  // Fails on a syntax error, an alias to an anchor not yet complete, or nesting past the limit.
  Outcome<void, YamlProblem> read_first();
  // After the first document: whether the text holds another (or a syntax error after it).
  Outcome<void, YamlProblem> check_no_second();

  const YamlEventList& events() const { return events_; }
  std::string_view text_of(const YamlEvent& event) const {
    return std::string_view(store_).substr(event.text_begin, event.text_size);
  }
  std::string_view tag_of(const YamlEvent& event) const {
    return std::string_view(store_).substr(event.tag_begin, event.tag_size);
  }

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
  YamlEventList events_;
  std::string store_;  // scalar texts and tags, one after another
};

// Replays a document's events. `peek` resolves an alias at the current place into the events of
// its node; `skip` passes over one whole node, an alias as one event.
class YamlCursor {
 public:
  explicit YamlCursor(const YamlDocument& document);

  // The next event; an error when replaying it would pass the nesting or replay limit.
  Outcome<const YamlEvent*, YamlProblem> peek();
  void advance();  // past the event peek gave
  void skip();     // past the next node, its aliases unresolved
  const YamlDocument& document() const { return document_; }

 private:
  struct Range {
    std::size_t next, end;
  };
  void drop_finished();

  const YamlDocument& document_;
  std::vector<Range> ranges_;  // the document, then each alias being replayed
  std::size_t depth_ = 0;
  std::size_t replayed_ = 0;
};

}  // namespace tolvar
