#include "signal/ingest/mat_decode.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "util/limits.hpp"
#include "util/utf8_text.hpp"

namespace tolvar {

const char* mat_failure_text(MatFailure failure) {
  switch (failure) {
    case MatFailure::Io:
      return "An I/O error occurred";
    case MatFailure::Parse:
      return "An error occurred while parsing the file";
    case MatFailure::Conversion:
      return "An error occurred while converting number formats";
    case MatFailure::Internal:
      break;
  }
  return "An internal error occurred, this is a bug";
}

namespace {

using Bytes = std::span<const unsigned char>;
using Failure = std::unexpected<MatFailure>;
constexpr Failure kParseError{MatFailure::Parse};

// Data element types.
enum : std::uint32_t {
  kInt8 = 1,
  kUInt8 = 2,
  kInt16 = 3,
  kUInt16 = 4,
  kInt32 = 5,
  kUInt32 = 6,
  kSingle = 7,
  kDouble = 9,
  kInt64 = 12,
  kUInt64 = 13,
  kMatrix = 14,
  kCompressed = 15,
  kUtf8 = 16,
  kUtf16 = 17,
  kUtf32 = 18,
};

// Array classes of a matrix.
enum : std::uint32_t {
  kClassDouble = 6,
  kClassSingle = 7,
  kClassInt8 = 8,
  kClassUInt8 = 9,
  kClassInt16 = 10,
  kClassUInt16 = 11,
  kClassInt32 = 12,
  kClassUInt32 = 13,
  kClassInt64 = 14,
  kClassUInt64 = 15,
};

constexpr std::uint32_t kComplexFlag = 0x0800;
constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kInflateChunk = 64 * 1024;

const char* element_type_name(std::uint32_t type) {
  switch (type) {
    case kInt8:
      return "Int8";
    case kUInt8:
      return "UInt8";
    case kInt16:
      return "Int16";
    case kUInt16:
      return "UInt16";
    case kInt32:
      return "Int32";
    case kUInt32:
      return "UInt32";
    case kSingle:
      return "Single";
    case kDouble:
      return "Double";
    case kInt64:
      return "Int64";
    case kUInt64:
      return "UInt64";
    case kMatrix:
      return "Matrix";
    case kCompressed:
      return "Compressed";
    case kUtf8:
      return "Utf8";
    case kUtf16:
      return "Utf16";
    case kUtf32:
      return "Utf32";
    default:
      return nullptr;
  }
}

// Bytes per element of a numeric data type; 0 for the others.
std::size_t numeric_type_size(std::uint32_t type) {
  switch (type) {
    case kInt8:
    case kUInt8:
      return 1;
    case kInt16:
    case kUInt16:
      return 2;
    case kInt32:
    case kUInt32:
    case kSingle:
      return 4;
    case kDouble:
    case kInt64:
    case kUInt64:
      return 8;
    default:
      return 0;
  }
}

bool is_numeric_class(std::uint32_t array_class) {
  return array_class >= kClassDouble && array_class <= kClassUInt64;
}

// One line per skipped element, written whole to file descriptor 1 under the lock of the C
// standard output stream (flushed first, so the line keeps its place among text written through
// that stream); a failed write is ignored and the read goes on.
void report_skipped_element(std::uint32_t type) {
  std::string line = "Unsupported variable type: ";
  line += element_type_name(type);
  line += " (must be Matrix or Compressed)\n";
  flockfile(stdout);
  std::fflush(stdout);
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(1, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  funlockfile(stdout);
}

std::size_t padded8(std::size_t size) { return (size + 7) & ~std::size_t{7}; }

struct ByteOrder {
  bool swap;
  template <class T>
  T read(const unsigned char* p) const {
    T value;
    std::memcpy(&value, p, sizeof value);
    return swap ? std::byteswap(value) : value;
  }
  std::uint32_t u32(const unsigned char* p) const { return read<std::uint32_t>(p); }
};

// A data element tag, in its full (8-byte) or small (4-byte, data inside the tag) form.
struct Tag {
  std::uint32_t type;
  std::uint32_t size;
  std::size_t data_offset;  // from the start of the tag
  std::size_t length;       // tag, data and padding
};

// The tag at the start of `bytes` (at least 8 available, or a parse error).
MatResult<Tag> read_tag(Bytes bytes, const ByteOrder& order) {
  if (bytes.size() < 8) return kParseError;
  const std::uint32_t first = order.u32(bytes.data());
  if (first >> 16) {
    const std::uint32_t size = first >> 16;
    if (size > 4) return kParseError;
    return Tag{first & 0xFFFF, size, 4, 8};
  }
  const std::uint32_t size = order.u32(bytes.data() + 4);
  return Tag{first, size, 8, 8 + padded8(size)};
}

// The sub-element at `offset` of a matrix's content; its data must lie inside the content, its
// padding may be cut off by the content's end. Moves `offset` past it.
struct SubElement {
  std::uint32_t type;
  Bytes data;
};
MatResult<SubElement> read_sub_element(Bytes content, std::size_t& offset, const ByteOrder& order) {
  if (offset > content.size()) return kParseError;
  const auto tag = read_tag(content.subspan(offset), order);
  if (!tag) return Failure(tag.error());
  const std::size_t remaining = content.size() - offset;
  if (tag->size > remaining - tag->data_offset) return kParseError;
  SubElement sub{tag->type, content.subspan(offset + tag->data_offset, tag->size)};
  offset += std::min(tag->length, remaining);
  return sub;
}

// What precedes a matrix's data: array flags, dimensions, name.
struct MatrixHeader {
  std::uint32_t array_class = 0;
  bool complex = false;
  std::uint64_t count = 0;  // the product of the dimensions
  std::string name;
  std::size_t end = 0;  // the offset of the real part
};

// Stops after the flags for a class that is not numeric.
MatResult<MatrixHeader> read_matrix_header(Bytes content, const ByteOrder& order) {
  MatrixHeader header;
  std::size_t offset = 0;
  const auto flags = read_sub_element(content, offset, order);
  if (!flags) return Failure(flags.error());
  if (flags->type != kUInt32 || flags->data.size() != 8) return kParseError;
  const std::uint32_t word = order.u32(flags->data.data());
  header.array_class = word & 0xFF;
  header.complex = (word & kComplexFlag) != 0;
  if (!is_numeric_class(header.array_class)) return header;

  const auto dims = read_sub_element(content, offset, order);
  if (!dims) return Failure(dims.error());
  if (dims->type != kInt32 || dims->data.empty() || dims->data.size() % 4 != 0) return kParseError;
  header.count = 1;
  for (std::size_t i = 0; i < dims->data.size(); i += 4) {
    const auto dim = order.read<std::int32_t>(dims->data.data() + i);
    if (dim < 0) return kParseError;
    if (__builtin_mul_overflow(header.count, static_cast<std::uint64_t>(dim), &header.count))
      return kParseError;
  }

  const auto name = read_sub_element(content, offset, order);
  if (!name) return Failure(name.error());
  if (name->type != kInt8 && name->type != kUInt8 && name->type != kUtf8) return kParseError;
  header.name.assign(reinterpret_cast<const char*>(name->data.data()), name->data.size());
  if (!is_valid_utf8(header.name)) return kParseError;
  header.end = offset;
  return header;
}

// The most content a numeric matrix with this header can need: its real and imaginary parts at
// the widest element type. Saturates instead of overflowing.
std::uint64_t numeric_matrix_bound(const MatrixHeader& header) {
  constexpr std::uint64_t kHuge = std::uint64_t{1} << 62;
  if (header.count >= kHuge / 16) return kHuge;
  return header.end + 2 * (8 + padded8(header.count * 8));
}

template <class T>
T read_value(const unsigned char* p, const ByteOrder& order) {
  if constexpr (std::is_floating_point_v<T>) {
    using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
    return std::bit_cast<T>(order.read<Bits>(p));
  } else {
    return order.read<T>(p);
  }
}

// A stored value as a value of the array's class, widened to double; none when the class
// cannot hold it (out of range, or not a whole number for an integer class).
template <class Class, class Stored>
std::optional<double> through_class(Stored value) {
  if constexpr (std::is_floating_point_v<Class>) {
    return static_cast<double>(static_cast<Class>(value));
  } else if constexpr (std::is_integral_v<Stored>) {
    if (!std::in_range<Class>(value)) return std::nullopt;
    return static_cast<double>(static_cast<Class>(value));
  } else {
    // 64-bit extended precision holds every 64-bit integer exactly, so the bounds are exact.
    const long double wide = value;
    if (!std::isfinite(wide) || std::trunc(wide) != wide) return std::nullopt;
    if (wide < static_cast<long double>(std::numeric_limits<Class>::min()) ||
        wide > static_cast<long double>(std::numeric_limits<Class>::max()))
      return std::nullopt;
    return static_cast<double>(static_cast<Class>(wide));
  }
}

template <class Stored>
std::optional<double> convert_value(Stored value, std::uint32_t array_class) {
  switch (array_class) {
    case kClassDouble:
      return through_class<double>(value);
    case kClassSingle:
      return through_class<float>(value);
    case kClassInt8:
      return through_class<std::int8_t>(value);
    case kClassUInt8:
      return through_class<std::uint8_t>(value);
    case kClassInt16:
      return through_class<std::int16_t>(value);
    case kClassUInt16:
      return through_class<std::uint16_t>(value);
    case kClassInt32:
      return through_class<std::int32_t>(value);
    case kClassUInt32:
      return through_class<std::uint32_t>(value);
    case kClassInt64:
      return through_class<std::int64_t>(value);
    case kClassUInt64:
      return through_class<std::uint64_t>(value);
    default:
      return std::nullopt;
  }
}

template <class Stored>
bool convert_all(Bytes data, const ByteOrder& order, std::uint32_t array_class, double* out) {
  const std::size_t n = data.size() / sizeof(Stored);
  if (n == 0) return true;
  if (std::is_same_v<Stored, double> && array_class == kClassDouble && !order.swap) {
    std::memcpy(out, data.data(), n * sizeof(double));
    return true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto value =
        convert_value(read_value<Stored>(data.data() + i * sizeof(Stored), order), array_class);
    if (!value) return false;
    out[i] = *value;
  }
  return true;
}

// The real or imaginary part: a numeric data type holding exactly `count` elements.
MatResult<std::vector<double>> read_part(const SubElement& part, std::uint64_t count,
                                         std::uint32_t array_class, const ByteOrder& order) {
  // A valid element type that holds no numbers cannot become the class; an invalid one is no
  // well-formed element at all.
  if (!element_type_name(part.type)) return kParseError;
  const std::size_t width = numeric_type_size(part.type);
  if (width == 0) return Failure(MatFailure::Conversion);
  if (part.data.size() % width != 0 || part.data.size() / width != count) return kParseError;
  std::vector<double> values(part.data.size() / width);
  bool converted = false;
  switch (part.type) {
    case kInt8:
      converted = convert_all<std::int8_t>(part.data, order, array_class, values.data());
      break;
    case kUInt8:
      converted = convert_all<std::uint8_t>(part.data, order, array_class, values.data());
      break;
    case kInt16:
      converted = convert_all<std::int16_t>(part.data, order, array_class, values.data());
      break;
    case kUInt16:
      converted = convert_all<std::uint16_t>(part.data, order, array_class, values.data());
      break;
    case kInt32:
      converted = convert_all<std::int32_t>(part.data, order, array_class, values.data());
      break;
    case kUInt32:
      converted = convert_all<std::uint32_t>(part.data, order, array_class, values.data());
      break;
    case kInt64:
      converted = convert_all<std::int64_t>(part.data, order, array_class, values.data());
      break;
    case kUInt64:
      converted = convert_all<std::uint64_t>(part.data, order, array_class, values.data());
      break;
    case kSingle:
      converted = convert_all<float>(part.data, order, array_class, values.data());
      break;
    case kDouble:
      converted = convert_all<double>(part.data, order, array_class, values.data());
      break;
    default:
      return Failure(MatFailure::Internal);
  }
  if (!converted) return Failure(MatFailure::Conversion);
  return values;
}

// A numeric matrix's content, all of it in memory.
MatResult<MatArray> decode_numeric_matrix(Bytes content, const ByteOrder& order) {
  auto header = read_matrix_header(content, order);
  if (!header) return Failure(header.error());
  if (!is_numeric_class(header->array_class)) return Failure(MatFailure::Internal);
  std::size_t offset = header->end;
  const auto real = read_sub_element(content, offset, order);
  if (!real) return Failure(real.error());
  auto values = read_part(*real, header->count, header->array_class, order);
  if (!values) return Failure(values.error());
  if (header->complex) {
    const auto imaginary = read_sub_element(content, offset, order);
    if (!imaginary) return Failure(imaginary.error());
    const auto checked = read_part(*imaginary, header->count, header->array_class, order);
    if (!checked) return Failure(checked.error());
  }
  return MatArray{std::move(header->name), std::move(*values)};
}

// The bytes of a run of data elements: the file after its header, or the inflated content of
// a compressed element, which grows only as far as the reader asks.
class ElementSource {
 public:
  struct Inflated {};  // selects the inflating source

  explicit ElementSource(Bytes memory) : memory_(memory) {}
  ElementSource(Bytes compressed, Inflated) : inflating_(true) {
    stream_.next_in = const_cast<unsigned char*>(compressed.data());
    stream_.avail_in = static_cast<uInt>(compressed.size());
    if (compressed.size() > std::numeric_limits<uInt>::max() || inflateInit(&stream_) != Z_OK)
      failed_ = true;
    else
      initialised_ = true;
  }
  ElementSource(const ElementSource&) = delete;
  ElementSource& operator=(const ElementSource&) = delete;
  ~ElementSource() {
    if (initialised_) inflateEnd(&stream_);
  }

  bool inflating() const { return inflating_; }
  // Whether the content ended cleanly (a compressed stream must reach its proper end).
  bool ended_cleanly() const { return !failed_ && (!inflating_ || stream_ended_); }

  Bytes available() const {
    if (!inflating_) return memory_;
    return Bytes(buffer_).subspan(begin_);
  }

  // Makes at least n bytes available; false when the content ends (or breaks) first.
  bool fill(std::size_t n) {
    if (available().size() >= n) return true;
    if (!inflating_) return false;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(begin_));
    begin_ = 0;
    while (buffer_.size() < n && !stream_ended_ && !failed_) {
      // Grow with what actually arrives, never straight to n.
      const std::size_t old = buffer_.size();
      const std::size_t room = std::min(
          {n - old, std::max(kInflateChunk, old), std::size_t{std::numeric_limits<uInt>::max()}});
      buffer_.resize(old + room);
      stream_.next_out = buffer_.data() + old;
      stream_.avail_out = static_cast<uInt>(room);
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      buffer_.resize(old + (room - stream_.avail_out));
      if (rc == Z_STREAM_END)
        stream_ended_ = true;
      else if (rc != Z_OK || (buffer_.size() == old && stream_.avail_in == 0))
        failed_ = true;  // corrupt, or cut short
    }
    return buffer_.size() >= n;
  }

  void consume(std::size_t n) {
    if (!inflating_)
      memory_ = memory_.subspan(n);
    else
      begin_ += n;
  }

  // Passes over n bytes without keeping them; false when the content ends first.
  bool skip(std::size_t n) {
    while (n > 0) {
      if (available().empty() && !fill(std::min(n, kInflateChunk))) {
        if (available().empty()) return false;
      }
      const std::size_t step = std::min(n, available().size());
      consume(step);
      n -= step;
    }
    return true;
  }

  // Padding after an element; the content may end inside it.
  void skip_padding(std::size_t n) {
    fill(n);
    consume(std::min(n, available().size()));
  }

 private:
  Bytes memory_;
  bool inflating_ = false;
  z_stream stream_{};
  bool initialised_ = false;
  bool stream_ended_ = false;
  bool failed_ = false;
  std::vector<unsigned char> buffer_;
  std::size_t begin_ = 0;
};

// Reads a matrix element's header from a growing prefix of its content: enough to know its
// class and, for a numeric array, how much content its dimensions can justify.
MatResult<MatrixHeader> read_header_of(ElementSource& source, const Tag& tag,
                                       const ByteOrder& order) {
  std::size_t prefix = std::min<std::size_t>(tag.size, 256);
  for (;;) {
    if (!source.fill(8 + prefix)) return kParseError;
    auto header = read_matrix_header(source.available().subspan(8, prefix), order);
    if (header || prefix == tag.size || prefix >= limits::kMaxMatHeaderBytes) return header;
    prefix = std::min<std::size_t>({tag.size, prefix * 2, limits::kMaxMatHeaderBytes});
  }
}

using Step = MatResult<void>;

Step decode_elements(ElementSource& source, const ByteOrder& order, std::vector<MatArray>& arrays);

Step decode_matrix_element(ElementSource& source, const Tag& tag, const ByteOrder& order,
                           std::vector<MatArray>& arrays) {
  const std::size_t total = 8 + std::size_t{tag.size};
  const auto header = read_header_of(source, tag, order);
  if (!header) return Failure(header.error());
  if (!is_numeric_class(header->array_class)) {
    if (!source.skip(total)) return kParseError;
  } else {
    if (source.inflating() && tag.size > numeric_matrix_bound(*header)) return kParseError;
    if (!source.fill(total)) return kParseError;
    auto array = decode_numeric_matrix(source.available().subspan(8, tag.size), order);
    if (!array) return Failure(array.error());
    arrays.push_back(std::move(*array));
    source.consume(total);
  }
  source.skip_padding(tag.length - total);
  return {};
}

Step decode_compressed_element(ElementSource& source, const Tag& tag, const ByteOrder& order,
                               std::vector<MatArray>& arrays) {
  // Compressed elements hold one level of content; nesting them serves no writer.
  if (source.inflating()) return kParseError;
  const std::size_t total = 8 + std::size_t{tag.size};
  if (!source.fill(total)) return kParseError;
  ElementSource inner(source.available().subspan(8, tag.size), ElementSource::Inflated{});
  const Step step = decode_elements(inner, order, arrays);
  if (!step) return step;
  source.consume(total);  // compressed data is not padded
  return {};
}

Step decode_elements(ElementSource& source, const ByteOrder& order, std::vector<MatArray>& arrays) {
  for (;;) {
    if (!source.fill(1)) {
      if (!source.ended_cleanly()) return kParseError;
      return {};
    }
    if (!source.fill(8)) return kParseError;
    const auto tag = read_tag(source.available(), order);
    if (!tag) return Failure(tag.error());
    const bool full_tag = tag->data_offset == 8;
    Step step;
    if (tag->type == kMatrix && full_tag) {
      step = decode_matrix_element(source, *tag, order, arrays);
    } else if (tag->type == kCompressed && full_tag) {
      step = decode_compressed_element(source, *tag, order, arrays);
    } else if (tag->type != kMatrix && tag->type != kCompressed && element_type_name(tag->type)) {
      report_skipped_element(tag->type);
      if (!source.skip(tag->data_offset + tag->size)) return kParseError;
      source.skip_padding(tag->length - tag->data_offset - tag->size);
    } else {
      return kParseError;
    }
    if (!step) return step;
  }
}

}  // namespace

MatResult<std::vector<MatArray>> decode_mat(Bytes file) {
  if (file.size() < kHeaderBytes) return kParseError;
  // A zero among the first bytes marks a Level 4 file; Level 5 headers begin with text.
  for (std::size_t i = 0; i < 4; ++i)
    if (file[i] == 0) return kParseError;
  bool little_endian_file;
  if (file[126] == 'I' && file[127] == 'M')
    little_endian_file = true;
  else if (file[126] == 'M' && file[127] == 'I')
    little_endian_file = false;
  else
    return kParseError;
  const ByteOrder order{little_endian_file != (std::endian::native == std::endian::little)};
  if (order.read<std::uint16_t>(file.data() + 124) != 0x0100) return kParseError;
  std::vector<MatArray> arrays;
  ElementSource source(file.subspan(kHeaderBytes));
  const Step step = decode_elements(source, order, arrays);
  if (!step) return Failure(step.error());
  return arrays;
}

}  // namespace tolvar
