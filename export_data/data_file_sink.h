#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "export_data/json_text_writer.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// A file written through a 1 MiB buffer, so that the data file goes out in few large writes
// whatever the size of the pieces it is handed. Owns its descriptor. Write failures raise
// IOError "Writing the data file failed.".
class DataFileSink final : public ByteSink {
 public:
  static constexpr std::size_t kBufferSize = 1 << 20;

  // Creates (or truncates) the file at `path` for reading and writing; throws IOError
  // "Could not create the data file ..." with the system's reason when that fails.
  static DataFileSink Create(const std::string& path);
  // An unnamed scratch file in the folder of `path` (same file system, so that copying it into
  // the data file stays inside the kernel), or in the temporary folder when that folder does not
  // take one. It disappears when closed. Throws IOError when neither place takes it.
  static DataFileSink Scratch(const std::string& path);

  DataFileSink(DataFileSink&& other) noexcept;
  DataFileSink& operator=(DataFileSink&&) = delete;
  ~DataFileSink();

  void write(const char* data, std::size_t size) override;
  // Hands the buffered bytes to the file.
  void flush();
  // Appends every byte written to `scratch` so far to this file (both are flushed first).
  void append(DataFileSink& scratch);
  // Flushes and closes the file; false when closing fails.
  bool close();

 private:
  explicit DataFileSink(int fd);
  void writeAll(const char* data, std::size_t size);

  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::size_t written_ = 0;  // bytes in the file
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
