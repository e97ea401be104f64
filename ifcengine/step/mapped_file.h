#pragma once
// A read-only memory mapping of a whole file. The bytes stay valid while the object lives.

#include <memory>
#include <string>
#include <string_view>

namespace ifcengine::step {

class MappedFile {
 public:
  // How much of the file the caller means to read.
  enum class Use {
    kWhole,     // every byte: the pages are read in with the mapping, in one go
    kSomePages  // a few pages (the header, the end): each is read in when first touched
  };
  // Maps the file at `path`; returns null when it cannot be opened or mapped. An empty file maps
  // to an empty view.
  static std::unique_ptr<MappedFile> open(const std::string& path, Use use = Use::kWhole);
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
