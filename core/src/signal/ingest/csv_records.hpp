#pragma once
// Splits delimited text into records: the double quote quotes (a doubled one stands for one),
// CR, LF or CRLF end a record, and empty lines are no records. Fields are views into the text,
// or into the reader's own buffer for quoted fields that had to be unescaped.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar {

// Where reading a record began (right after the previous record, before any empty lines
// skipped): its index among all records (the header is 0), its 1-based line and its 0-based
// byte offset in the text.
struct RecordPosition {
  std::uint64_t index = 0;
  std::uint64_t line = 1;
  std::uint64_t byte = 0;
};

class CsvRecordReader {
 public:
  // A leading UTF-8 byte-order mark is skipped; offsets still count it.
  CsvRecordReader(std::string_view text, char delimiter);

  // Reads the next record; false at the end of the text. The fields of the previous record
  // are no longer valid afterwards.
  bool next();
  std::span<const std::string_view> fields() const { return fields_; }
  const RecordPosition& position() const { return position_; }

 private:
  void read_quoted_field();
  void read_unquoted_field();
  // Where a field's unquoted text that begins at `from` ends: the next delimiter or line
  // break, or the end of the text.
  std::size_t unquoted_end(std::size_t from) const;
  void count_line_breaks(std::size_t begin, std::size_t end);
  bool at_terminator() const { return text_[pos_] == '\n' || text_[pos_] == '\r'; }
  void consume_terminator();

  std::string_view text_;
  char delimiter_;
  std::size_t pos_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t records_ = 0;
  RecordPosition position_;
  std::vector<std::string_view> fields_;
  // Unescaped quoted fields: (field index, offset, length) into scratch_, made views at the end
  // of the record because scratch_ may move while it grows.
  std::string scratch_;
  std::vector<std::pair<std::size_t, std::pair<std::size_t, std::size_t>>> scratch_fields_;
};

}  // namespace tolvar
