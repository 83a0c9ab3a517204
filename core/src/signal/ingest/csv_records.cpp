#include "signal/ingest/csv_records.hpp"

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

bool CsvRecordReader::next() {
  const std::size_t n = text_.size();
  // Reading a record begins right after the previous one, so the empty lines skipped ahead of
  // it lie within its position.
  const RecordPosition start{records_, line_, pos_};
  while (pos_ < n && at_terminator()) consume_terminator();
  if (pos_ >= n) return false;
  position_ = start;
  ++records_;
  fields_.clear();
  scratch_.clear();
  scratch_fields_.clear();
  for (;;) {
    if (pos_ < n && text_[pos_] == '"')
      read_quoted_field();
    else
      read_unquoted_field();
    if (pos_ >= n) break;
    if (text_[pos_] == delimiter_) {
      ++pos_;
      continue;
    }
    consume_terminator();
    break;
  }
  for (const auto& [index, span] : scratch_fields_)
    fields_[index] = std::string_view(scratch_).substr(span.first, span.second);
  return true;
}

std::size_t CsvRecordReader::unquoted_end(std::size_t from) const {
  const char* const begin = text_.data() + from;
  const char* const end = text_.data() + text_.size();
  const char* p = begin;
  const char delimiter = delimiter_;
  while (p != end && *p != delimiter && *p != '\n' && *p != '\r') ++p;
  return from + static_cast<std::size_t>(p - begin);
}

void CsvRecordReader::read_unquoted_field() {
  const std::size_t end = unquoted_end(pos_);
  fields_.emplace_back(text_.data() + pos_, end - pos_);
  pos_ = end;
}

void CsvRecordReader::read_quoted_field() {
  const std::size_t n = text_.size();
  ++pos_;                      // the opening quote
  std::size_t segment = pos_;  // the start of the content not yet copied
  bool unescaped = false;      // whether the field is being built in scratch_
  const std::size_t scratch_begin = scratch_.size();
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
  if (!unescaped && tail_end == pos_) {
    fields_.push_back(text_.substr(segment, content_end - segment));
    return;
  }
  scratch_.append(text_.substr(segment, content_end - segment));
  scratch_.append(text_.substr(pos_, tail_end - pos_));
  pos_ = tail_end;
  scratch_fields_.push_back({fields_.size(), {scratch_begin, scratch_.size() - scratch_begin}});
  fields_.emplace_back();
}

}  // namespace tolvar
