/*
 * Writes the data file through a descriptor and a fixed-size buffer, and makes unnamed scratch
 * files whose bytes are later copied onto the end of another sink. Create makes or truncates a
 * named file; Scratch opens an anonymous one beside the target or in the temporary folder. write
 * batches small pieces and sends large ones straight on. written_ counts the bytes that reached
 * the descriptor, which append uses as the scratch file's length. The destructor closes without
 * flushing, so buffered bytes reach the file only through flush, append or close.
 */
#include "export_data/data_file_sink.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/errors.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {
namespace {

[[noreturn]] void writeFailed() { throw IOError("Writing the data file failed."); }

// An unnamed file in `folder`: O_TMPFILE where the file system has it, else a named one that is
// unlinked at once. -1 when the folder takes neither.
int openScratchIn(const std::filesystem::path& folder) {
#ifdef O_TMPFILE
  // O_TMPFILE makes a file in the folder that never has a name; mode 0600.
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = (folder / ".ifc2vexl_data_XXXXXX").string();
  // mkostemp fills in the XXXXXX of name in place. The immediate unlink leaves the descriptor as
  // the only reference, so the file goes away when it is closed.
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

}  // namespace

DataFileSink::DataFileSink(int fd) : fd_(fd), buffer_(new char[kBufferSize]) {}

// The moved-from sink gets descriptor -1, so its destructor closes nothing.
DataFileSink::DataFileSink(DataFileSink&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)),
      written_(std::exchange(other.written_, 0)) {}

DataFileSink::~DataFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

DataFileSink DataFileSink::Create(const std::string& path) {
  // The access a read-write stream that truncates asks for; others may read the file meanwhile.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw IOError(fmt::format("Could not create the data file \"{}\": {}.", path, std::strerror(errno)));
  }
  return DataFileSink(fd);
}

DataFileSink DataFileSink::Scratch(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent, which here means the current folder.
  if (folder.empty()) folder = ".";
  int fd = openScratchIn(folder);
  if (fd < 0) {
    std::error_code ignored;
    fd = openScratchIn(std::filesystem::temp_directory_path(ignored));
  }
  if (fd < 0) throw IOError(fmt::format("Could not create a scratch file for the data file: {}.", std::strerror(errno)));
  return DataFileSink(fd);
}

void DataFileSink::writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd_, data, size);
    // Interrupted writes are retried; a zero return or any other error throws IOError.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) writeFailed();
    data += done;
    size -= static_cast<std::size_t>(done);
    written_ += static_cast<std::size_t>(done);
  }
}

void DataFileSink::write(const char* data, std::size_t size) {
  // A piece that does not fit first flushes what is buffered, keeping byte order. A piece of a
  // whole buffer or more then goes straight to the descriptor, and a smaller one is copied into
  // the emptied buffer.
  if (used_ + size > kBufferSize) {
    flush();
    if (size >= kBufferSize) return writeAll(data, size);
  }
  std::memcpy(buffer_.get() + used_, data, size);
  used_ += size;
}

void DataFileSink::flush() {
  if (used_ == 0) return;
  // used_ is cleared before the write, so after a throw the buffer counts as empty.
  const std::size_t size = std::exchange(used_, 0);
  writeAll(buffer_.get(), size);
}

void DataFileSink::append(DataFileSink& scratch) {
  // Both flushes are needed: this file must hold all of its own bytes first, and the scratch
  // file's written_ must count all of its bytes.
  flush();
  scratch.flush();
  off_t from = 0;
  std::size_t left = scratch.written_;
  // Inside the kernel where it can (no copy through user space), by reading and writing where
  // the two files do not allow that.
  while (left > 0) {
    // from advances with each copy. A null output offset writes at fd_'s file position, after the
    // bytes writeAll wrote. A failure or a zero return breaks out to the read loop below, which
    // resumes at the same from.
    const ssize_t done = ::copy_file_range(scratch.fd_, &from, fd_, nullptr, left, 0);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) break;
    left -= static_cast<std::size_t>(done);
    written_ += static_cast<std::size_t>(done);
  }
  while (left > 0) {
    // Reuses this sink's buffer, which the flush above left empty.
    const ssize_t got = ::pread(scratch.fd_, buffer_.get(), std::min(left, kBufferSize), from);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) writeFailed();
    from += got;
    left -= static_cast<std::size_t>(got);
    writeAll(buffer_.get(), static_cast<std::size_t>(got));
  }
}

bool DataFileSink::close() {
  flush();
  // fd_ becomes -1 before closing, so the destructor will not close it again; a second close()
  // returns false.
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0;
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
