#pragma once
// A read-only memory mapping of a whole file. The bytes stay valid while the object lives.

#include <memory>
#include <string>
#include <string_view>

namespace ifcengine::step {

class MappedFile {
 public:
  // Maps the file at `path`; returns null when it cannot be opened or mapped. An empty file maps
  // to an empty view.
  static std::unique_ptr<MappedFile> open(const std::string& path);
  // Wraps bytes held in memory (tests, fuzzing); the text is copied.
  static std::unique_ptr<MappedFile> fromText(std::string_view text);

  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view bytes() const { return {data_, size_}; }

 private:
  MappedFile() = default;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  std::string owned_;
};

}  // namespace ifcengine::step
