/*
 * Wraps libyaml so that read_first turns the first document into a flat event list. Scalar texts
 * and tags are copied into one string store and referred to by offset. Each sequence or mapping
 * start records the index of its end, and each alias records the index of its anchored node's
 * first event. A stack of open containers pairs ends with starts and registers a container's
 * anchor only at its end, so an alias inside that node cannot refer to it. YamlCursor then walks
 * the list with a stack of ranges, counting nesting depth and replayed events against limits.
 * check_no_second continues on the same parser from where read_first stopped.
 */
#include "spec_builder/yaml_events.hpp"

#include <fmt/format.h>
#include <yaml.h>

#include <unordered_map>

#include "spec_builder/keyed_hash.hpp"
#include "util/limits.hpp"

namespace tolvar {

namespace {

TextPosition position_of(const yaml_mark_t& mark) { return {mark.line + 1, mark.column + 1}; }

std::string nesting_message() {
  return fmt::format("mappings and sequences nest more than {} levels deep",
                     limits::kMaxTemplateNesting);
}

YamlStyle style_of(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
      return YamlStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      return YamlStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE:
      return YamlStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE:
      return YamlStyle::Folded;
    default:
      return YamlStyle::Plain;
  }
}

// One event of libyaml, released when it goes out of scope.
struct OwnedEvent {
  // Value-initialised, so the destructor meets a zeroed event when parsing fails before filling
  // it.
  yaml_event_t event{};
  ~OwnedEvent() { yaml_event_delete(&event); }
};

}  // namespace

struct YamlDocument::Parser {
  yaml_parser_t parser{};
  std::string_view text;
  // The view is kept so that problem() can count lines up to a reader error's offset. libyaml
  // reads from text.data(), so the caller's buffer must outlive the parser.
  explicit Parser(std::string_view input) : text(input) {
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~Parser() { yaml_parser_delete(&parser); }

  // libyaml's words for its failure, with the places it names.
  YamlProblem problem() const {
    const char* what = parser.problem ? parser.problem : "unknown YAML error";
    if (parser.error == YAML_READER_ERROR) {
      // A decoding error names a byte offset, not a mark.
      TextPosition at;
      // Newlines up to the offset advance the line and reset the column to 1, and other bytes
      // advance the column; the walk stops at the text's end if the offset lies past it.
      for (std::size_t i = 0; i < parser.problem_offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
          ++at.line;
          at.column = 1;
        } else {
          ++at.column;
        }
      }
      return {fmt::format("{} at line {} column {}", what, at.line, at.column), at};
    }
    const TextPosition at = position_of(parser.problem_mark);
    std::string message = fmt::format("{} at line {} column {}", what, at.line, at.column);
    // Some errors also name the construct being parsed and where it began; that place is appended
    // after the problem's own place.
    if (parser.context) {
      const TextPosition context = position_of(parser.context_mark);
      message +=
          fmt::format(", {} at line {} column {}", parser.context, context.line, context.column);
    }
    return {std::move(message), at};
  }

  // False when libyaml reports an error; the event then holds nothing to read.
  bool next(OwnedEvent& event) { return yaml_parser_parse(&parser, &event.event) != 0; }
};

YamlDocument::YamlDocument(std::string_view text) : parser_(std::make_unique<Parser>(text)) {}
YamlDocument::~YamlDocument() = default;

Outcome<void, YamlProblem> YamlDocument::read_first() {
  // The index of a container's start event and its anchor, held until its end so the anchor is
  // registered only once the node is complete.
  struct Open {
    std::size_t start;
    std::string anchor;
  };
  std::vector<Open> open;
  // Maps an anchor name to its node's first event. A later node with the same anchor replaces the
  // earlier one, so an alias refers to the most recent complete node.
  std::unordered_map<std::string, std::size_t, KeyedStringHash, std::equal_to<>> anchors;
  auto append = [&](std::string_view text) {
    const std::size_t begin = store_.size();
    store_.append(text);
    return begin;
  };
  // A missing anchor or tag is a null pointer and becomes an empty view.
  auto chars = [](const yaml_char_t* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
  };
  bool in_document = false;
  for (;;) {
    OwnedEvent owned;
    if (!parser_->next(owned)) return parser_->problem();
    const yaml_event_t& e = owned.event;
    YamlEvent event;
    event.at = position_of(e.start_mark);
    std::string_view anchor, tag;
    switch (e.type) {
      case YAML_DOCUMENT_START_EVENT:
        // A document start adds no event; it only records that a document was seen.
        in_document = true;
        continue;
      case YAML_DOCUMENT_END_EVENT:
        // Reading stops at the first document's end, so check_no_second's next event follows it.
        return {};
      case YAML_STREAM_END_EVENT:
        // A stream without a document gets one default event, whose kind is Nothing, so the cursor
        // still finds a value to read.
        if (!in_document) events_.push_back(event);  // no document: nothing
        return {};
      case YAML_SCALAR_EVENT:
        event.kind = YamlEvent::Kind::Scalar;
        event.style = style_of(e.data.scalar.style);
        // The text is copied because libyaml's buffer is freed when `owned` is destroyed at the
        // end of this iteration.
        event.text_begin = append(std::string_view(
            reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length));
        event.text_size = e.data.scalar.length;
        anchor = chars(e.data.scalar.anchor);
        tag = chars(e.data.scalar.tag);
        break;
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        const bool sequence = e.type == YAML_SEQUENCE_START_EVENT;
        event.kind = sequence ? YamlEvent::Kind::SequenceStart : YamlEvent::Kind::MappingStart;
        anchor = chars(sequence ? e.data.sequence_start.anchor : e.data.mapping_start.anchor);
        tag = chars(sequence ? e.data.sequence_start.tag : e.data.mapping_start.tag);
        // Checked before the start is pushed, so no more than kMaxTemplateNesting containers are
        // ever open at once.
        if (open.size() >= limits::kMaxTemplateNesting)
          return YamlProblem{nesting_message(), event.at};
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        event.kind = YamlEvent::Kind::End;
        const Open node = std::move(open.back());
        open.pop_back();
        // The end's index is the list's size before it is pushed; the start's `match` then leads
        // the cursor straight to its end.
        events_[node.start].match = events_.size();
        if (!node.anchor.empty()) anchors.insert_or_assign(node.anchor, node.start);
        events_.push_back(event);
        continue;
      }
      case YAML_ALIAS_EVENT: {
        event.kind = YamlEvent::Kind::Alias;
        const std::string_view name = chars(e.data.alias.anchor);
        auto target = anchors.find(name);
        // Fails both for a name never anchored and for an anchor whose container is still open.
        if (target == anchors.end())
          return YamlProblem{fmt::format("unknown anchor `{}` at line {} column {}", name,
                                         event.at.line, event.at.column),
                             event.at};
        event.match = target->second;
        events_.push_back(event);
        continue;
      }
      // Stream starts and any other events add nothing to the list.
      default:
        continue;
    }
    // Only scalars and starts reach this point. The tag is stored even when it is empty, giving
    // tag_size 0.
    event.tag_begin = append(tag);
    event.tag_size = tag.size();
    // The index is taken before the push, so a scalar's anchor maps to its own event and a start
    // goes onto the stack under its own index.
    const std::size_t index = events_.size();
    events_.push_back(event);
    if (event.kind == YamlEvent::Kind::Scalar) {
      // A scalar is complete at once, so its anchor is usable immediately.
      if (!anchor.empty()) anchors.insert_or_assign(std::string(anchor), index);
    } else {
      open.push_back({index, std::string(anchor)});
    }
  }
}

Outcome<void, YamlProblem> YamlDocument::check_no_second() {
  OwnedEvent owned;
  if (!parser_->next(owned)) return parser_->problem();
  // Anything but a new document start passes, whether it is the stream's end or another event.
  if (owned.event.type != YAML_DOCUMENT_START_EVENT) return {};
  const TextPosition at = position_of(owned.event.start_mark);
  return YamlProblem{fmt::format("a template is one YAML document, but another begins at line "
                                 "{} column {}",
                                 at.line, at.column),
                     at};
}

// ---- cursor ----

YamlCursor::YamlCursor(const YamlDocument& document) : document_(document) {
  // The document's whole range, which drop_finished never removes, so peek reports the end instead
  // of meeting an empty stack.
  ranges_.push_back({0, document.events().size()});
}

// Pops every alias range that has been fully read, so nested aliases that finish together all
// return to the enclosing range at once.
void YamlCursor::drop_finished() {
  while (ranges_.size() > 1 && ranges_.back().next == ranges_.back().end) ranges_.pop_back();
}

Outcome<const YamlEvent*, YamlProblem> YamlCursor::peek() {
  const auto& events = document_.events();
  Range& range = ranges_.back();
  // The records read a value only where the events hold one; past the end is our fault.
  if (range.next == range.end)
    return std::unexpected(YamlProblem{"unexpected end of the document's events", {}});
  const YamlEvent* event = &events[range.next];
  if (event->kind == YamlEvent::Kind::Alias) {
    const std::size_t begin = event->match;
    const YamlEvent& target = events[begin];
    // A scalar node is one event, and a container runs from its start through its end. An anchored
    // mapping at index 4 whose end is at 9 replays [4, 10), adding 6 to the count.
    const std::size_t end = target.kind == YamlEvent::Kind::Scalar ? begin + 1 : target.match + 1;
    // The alias is passed and its range pushed, so a second peek before advance returns the node's
    // first event without counting it again.
    replayed_ += end - begin;
    if (replayed_ > limits::kMaxYamlAliasEvents)
      return std::unexpected(YamlProblem{
          fmt::format("aliases replay more than {} events", limits::kMaxYamlAliasEvents),
          event->at});
    ++range.next;  // the alias is done once its node has been replayed
    ranges_.push_back({begin, end});
    event = &events[begin];
  }
  const bool opens =
      event->kind == YamlEvent::Kind::SequenceStart || event->kind == YamlEvent::Kind::MappingStart;
  // depth_ counts containers entered through advance across all replays, so an alias cannot place
  // a deep node past the limit.
  if (opens && depth_ >= limits::kMaxTemplateNesting)
    return std::unexpected(YamlProblem{nesting_message(), event->at});
  return event;
}

// Moves within the innermost range. After an alias's last event, drop_finished returns to the
// range that held the alias.
void YamlCursor::advance() {
  const YamlEvent& event = document_.events()[ranges_.back().next++];
  if (event.kind == YamlEvent::Kind::SequenceStart || event.kind == YamlEvent::Kind::MappingStart)
    ++depth_;
  else if (event.kind == YamlEvent::Kind::End)
    --depth_;
  drop_finished();
}

void YamlCursor::skip() {
  Range& range = ranges_.back();
  const YamlEvent& event = document_.events()[range.next];
  const bool opens =
      event.kind == YamlEvent::Kind::SequenceStart || event.kind == YamlEvent::Kind::MappingStart;
  // A start jumps past its matching end and any other event moves one step, so a skipped alias is
  // neither replayed nor counted. depth_ is unchanged because the whole node is passed.
  range.next = opens ? event.match + 1 : range.next + 1;
  drop_finished();
}

}  // namespace tolvar
