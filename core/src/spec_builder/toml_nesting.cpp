#include "spec_builder/toml_nesting.hpp"

#include <cstddef>
#include <vector>

namespace tolvar {

namespace {

class NestingScan {
 public:
  NestingScan(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}

  std::optional<TextPosition> run() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\n') {
        newline();
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') {
        ++at_;
        continue;
      }
      if (c == '#') {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
        continue;
      }
      if (c == '"' || c == '\'') {
        skip_string();
        continue;
      }
      if (expecting_key_) {
        if (c == '[' && open_.empty() && line_start_) {
          if (!header()) return where();
          continue;
        }
        if (!key()) return where();
        continue;
      }
      line_start_ = false;
      if (c == '[' || c == '{') {
        if (!open(c)) return where();
      } else if (c == ']' || c == '}') {
        if (!open_.empty()) open_.pop_back();
        ++at_;
      } else if (c == ',') {
        expecting_key_ = !open_.empty() && open_.back().brace;
        ++at_;
      } else {
        ++at_;
      }
    }
    return std::nullopt;
  }

 private:
  struct Open {
    bool brace;         // an inline table, else an array
    std::size_t depth;  // levels counted up to and including this bracket
  };

  void newline() {
    ++at_;
    ++line_;
    line_begin_ = at_;
    // Keys begin each line at the top level; inside brackets a line break changes nothing.
    if (open_.empty()) {
      expecting_key_ = true;
      line_start_ = true;
    }
  }

  // A table header at the start of a line: its key segments set the depth of the lines below.
  bool header() {
    ++at_;
    if (at_ < text_.size() && text_[at_] == '[') ++at_;
    std::size_t segments = 1;
    while (at_ < text_.size() && text_[at_] != ']' && text_[at_] != '\n') {
      if (text_[at_] == '"' || text_[at_] == '\'') {
        skip_string();
        continue;
      }
      if (text_[at_] == '.') {
        if (++segments > limit_) return false;
      }
      ++at_;
    }
    table_depth_ = segments;
    while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '#') ++at_;
    expecting_key_ = false;
    line_start_ = false;
    return true;
  }

  // A key up to its '='; its segments nest below the table or inline table that holds it.
  bool key() {
    line_start_ = false;
    std::size_t depth = (open_.empty() ? table_depth_ : open_.back().depth) + 1;
    while (at_ < text_.size() && text_[at_] != '=' && text_[at_] != '\n' && text_[at_] != '}') {
      if (text_[at_] == '"' || text_[at_] == '\'') {
        skip_string();
        continue;
      }
      if (text_[at_] == '.' && ++depth > limit_) return false;
      ++at_;
    }
    if (depth > limit_) return false;
    if (at_ < text_.size() && text_[at_] == '=') ++at_;
    value_depth_ = depth;
    expecting_key_ = false;
    return true;
  }

  bool open(char bracket) {
    const std::size_t outer =
        !open_.empty() && !open_.back().brace ? open_.back().depth : value_depth_;
    if (outer + 1 > limit_) return false;
    open_.push_back({bracket == '{', outer + 1});
    expecting_key_ = bracket == '{';
    ++at_;
    return true;
  }

  // Any of the four string forms, escapes and line breaks included.
  void skip_string() {
    const char quote = text_[at_];
    const std::string_view triple = quote == '"' ? "\"\"\"" : "'''";
    const bool multiline = text_.substr(at_, 3) == triple;
    at_ += multiline ? 3 : 1;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\\' && quote == '"') {
        at_ += 2;
        continue;
      }
      if (c == '\n') {
        if (!multiline) return;  // unterminated; toml++ reports it
        ++line_;
        line_begin_ = ++at_;
        continue;
      }
      if (c == quote) {
        if (!multiline) {
          ++at_;
          return;
        }
        if (text_.substr(at_, 3) == triple) {
          at_ += 3;
          while (at_ < text_.size() && text_[at_] == quote) ++at_;  // up to two quotes more
          return;
        }
      }
      ++at_;
    }
  }

  TextPosition where() const {
    std::uint64_t column = 1;
    for (std::size_t i = line_begin_; i < at_ && i < text_.size(); ++i)
      if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
    return {line_, column};
  }

  std::string_view text_;
  std::size_t limit_;
  std::size_t at_ = 0;
  std::uint64_t line_ = 1;
  std::size_t line_begin_ = 0;
  bool expecting_key_ = true;
  bool line_start_ = true;
  std::size_t table_depth_ = 0;  // levels of the last table header
  std::size_t value_depth_ = 0;  // levels of the key whose value is being scanned
  std::vector<Open> open_;
};

}  // namespace

std::optional<TextPosition> toml_nesting_past(std::string_view text, std::size_t limit) {
  return NestingScan(text, limit).run();
}

}  // namespace tolvar
