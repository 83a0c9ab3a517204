#include "signal/ingest/csv_records.hpp"

#include <algorithm>
#include <cstring>

namespace tolvar {

CsvRecordReader::CsvRecordReader(std::string_view text, char delimiter)
    : text_(text), delimiter_(delimiter) {
  if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

void CsvRecordReader::consume_terminator() {
  if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
  ++pos_;
  ++line_;
}

void CsvRecordReader::count_line_breaks(std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text_[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) ++line_;
  }
}

bool CsvRecordReader::next_record() {
  for (std::string_view rest; fields_left_;) next_field(rest);
  const std::size_t n = text_.size();
  // Reading a record begins right after the previous one, so the empty lines skipped ahead of
  // it lie within its position.
  const RecordPosition start{records_, line_, pos_};
  while (pos_ < n && at_terminator()) consume_terminator();
  if (pos_ >= n) return false;
  position_ = start;
  ++records_;
  fields_left_ = true;
  return true;
}

std::size_t CsvRecordReader::skip_fields() {
  if (!fields_left_) return 0;
  // A record on one line without quotes or a lone CR: its delimiters are counted over the line
  // that memchr finds. Counting the records of a file of numbers this way adds 3 percent to
  // reading it; field by field it added 14.
  const std::size_t n = text_.size();
  const void* found = std::memchr(text_.data() + pos_, '\n', n - pos_);
  const std::size_t line_end =
      found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) : n;
  std::size_t end = line_end;
  if (end > pos_ && text_[end - 1] == '\r' && end < n) --end;  // CRLF
  const std::string_view line = text_.substr(pos_, end - pos_);
  if (!std::memchr(line.data(), '"', line.size()) && !std::memchr(line.data(), '\r', line.size())) {
    pos_ = end;
    if (pos_ < n) consume_terminator();
    fields_left_ = false;
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), delimiter_)) + 1;
  }
  std::size_t fields = 0;
  for (std::string_view field; next_field(field);) ++fields;
  return fields;
}

std::string_view CsvRecordReader::read_quoted_field() {
  const std::size_t n = text_.size();
  ++pos_;                      // the opening quote
  std::size_t segment = pos_;  // the start of the content not yet copied
  bool unescaped = false;      // whether the field is being built in scratch_
  scratch_.clear();
  std::size_t content_end;
  for (;;) {
    const void* found = std::memchr(text_.data() + pos_, '"', n - pos_);
    const std::size_t quote =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) : n;
    count_line_breaks(pos_, quote);
    if (quote + 1 < n && text_[quote + 1] == '"') {
      // A doubled quote stands for one: keep the text up to and including the first.
      scratch_.append(text_.substr(segment, quote + 1 - segment));
      unescaped = true;
      pos_ = segment = quote + 2;
      continue;
    }
    // The closing quote, or the end of the text for a field left open.
    content_end = quote;
    pos_ = quote < n ? quote + 1 : n;
    break;
  }
  // Text between the closing quote and the end of the field belongs to it as written.
  const std::size_t tail_end = unquoted_end(pos_);
  if (!unescaped && tail_end == pos_) return text_.substr(segment, content_end - segment);
  scratch_.append(text_.substr(segment, content_end - segment));
  scratch_.append(text_.substr(pos_, tail_end - pos_));
  pos_ = tail_end;
  return scratch_;
}

}  // namespace tolvar
