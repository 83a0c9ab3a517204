#pragma once
// Splits delimited text into records: the double quote quotes (a doubled one stands for one),
// CR, LF or CRLF end a record, and empty lines are no records. A record's fields are read one at
// a time, so that nothing is kept per field: a record may hold millions of them. Fields are views
// into the text, or into the reader's own buffer for quoted fields that had to be unescaped.
#include <cstdint>
#include <string>
#include <string_view>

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

  // Moves to the next record, past what is left of the current one; false at the end of the
  // text.
  bool next_record();
  // Reads the current record's next field; false when the record has no more. The field stays
  // valid until the next call.
  bool next_field(std::string_view& field);
  // Counts the current record's fields that are left, without reading them, and moves past it.
  std::size_t skip_fields();
  const RecordPosition& position() const { return position_; }

 private:
  std::string_view read_quoted_field();
  std::string_view read_unquoted_field();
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
  bool fields_left_ = false;  // whether the current record has fields not read yet
  std::string scratch_;       // the last quoted field that had to be unescaped
};

// Defined here so that a loop over fields compiles into one piece: a call per field took about
// a tenth of the time of reading a file of numbers.
inline bool CsvRecordReader::next_field(std::string_view& field) {
  if (!fields_left_) return false;
  const std::size_t n = text_.size();
  field = pos_ < n && text_[pos_] == '"' ? read_quoted_field() : read_unquoted_field();
  if (pos_ >= n) {
    fields_left_ = false;
  } else if (text_[pos_] == delimiter_) {
    ++pos_;  // a delimiter at the very end still leaves an empty field to read
  } else {
    consume_terminator();
    fields_left_ = false;
  }
  return true;
}

inline std::size_t CsvRecordReader::unquoted_end(std::size_t from) const {
  const char* const begin = text_.data() + from;
  const char* const end = text_.data() + text_.size();
  const char* p = begin;
  const char delimiter = delimiter_;
  while (p != end && *p != delimiter && *p != '\n' && *p != '\r') ++p;
  return from + static_cast<std::size_t>(p - begin);
}

inline std::string_view CsvRecordReader::read_unquoted_field() {
  const std::size_t begin = pos_;
  pos_ = unquoted_end(pos_);
  return text_.substr(begin, pos_ - begin);
}

}  // namespace tolvar
