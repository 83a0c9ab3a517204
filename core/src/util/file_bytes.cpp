/*
 * Opens files read-only with close-on-exec and reads their bytes into a string, turning each
 * system failure into its description and error number. open_for_reading first refuses a path
 * holding a zero byte, through path_string, then retries open while it is interrupted. The
 * descriptor is wrapped in OpenFile, so it is closed however the read ends. read_open_file grows
 * its buffer until read reports the end, and FileFailure's flag records whether the failure came
 * after opening. read_file_start instead makes one read request.
 */
#include "util/file_bytes.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvar {

namespace {

// For error 2 the text ends in "(os error 2)", after the description strerror gives.
std::string system_error_text(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

// An open file descriptor, closed on every path out.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  // Copying is deleted so that two objects can never close the same descriptor.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    // A negative descriptor means nothing was opened, so there is nothing to close.
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

Outcome<int, std::string> open_for_reading(std::string_view path, int extra_flags = 0) {
  auto c_path = path_string(path);
  if (!c_path) return std::unexpected(std::move(c_path).error());
  int fd;
  // EINTR means the call was interrupted before anything was opened, so it is retried; any other
  // failure ends the attempt.
  do fd = ::open(c_path->c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  return fd;
}

}  // namespace

Outcome<std::string, std::string> path_string(std::string_view path) {
  // The path must go to open as a zero-terminated string, which an inner zero byte would cut
  // short. For "a\0b" the error names position 1.
  const auto zero = path.find('\0');
  if (zero != std::string_view::npos)
    return std::unexpected(fmt::format("nul byte found in provided data at position: {}", zero));
  return std::string(path);
}

namespace {

Outcome<std::string, FileFailure> read_open_file(const OpenFile& file, bool regular_only) {
  std::string bytes;
  struct stat info;
  const bool known = ::fstat(file.fd(), &info) == 0;
  // When fstat itself fails, the kind is unknown, so a regular-only read refuses the file as well.
  if (regular_only && !(known && S_ISREG(info.st_mode)))
    return std::unexpected(FileFailure{true, "not a regular file"});
  // The length is only a hint for the first buffer; the read goes on to the real end.
  if (known && info.st_size > 0)
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  else
    bytes.resize(8192);
  std::size_t used = 0;
  for (;;) {
    // The buffer doubles only when it is full, for example from 8192 to 16384 bytes.
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = ::read(file.fd(), bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FileFailure{true, system_error_text(errno)});
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  // Drops the unused tail, so the string holds exactly the bytes read.
  bytes.resize(used);
  return bytes;
}

}  // namespace

Outcome<std::string, FileFailure> read_whole_file(std::string_view path) {
  auto fd = open_for_reading(path);
  // The false flag marks a failure to open, as against a failure to read once open.
  if (!fd) return std::unexpected(FileFailure{false, std::move(fd).error()});
  // The temporary OpenFile lives until the end of this full expression, so the descriptor is
  // closed only after the read has finished.
  return read_open_file(OpenFile(*fd), false);
}

Outcome<std::string, FileFailure> read_regular_file(std::string_view path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before it could be refused; the
  // flag changes nothing for reading a regular file.
  auto fd = open_for_reading(path, O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::unexpected(FileFailure{false, std::move(fd).error()});
  return read_open_file(OpenFile(*fd), true);
}

Outcome<std::string, std::string> read_file_start(std::string_view path, std::size_t size) {
  auto fd = open_for_reading(path);
  if (!fd) return std::unexpected(std::move(fd).error());
  OpenFile file(*fd);
  // One request may return fewer than `size` bytes, for example near the end of the file, and the
  // string is shrunk to what came. A size of 0 reads nothing and gives an empty string.
  std::string bytes(size, '\0');
  ssize_t got;
  do got = ::read(file.fd(), bytes.data(), size);
  while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(system_error_text(errno));
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

}  // namespace tolvar
