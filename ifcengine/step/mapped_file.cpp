#include "ifcengine/step/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ifcengine::step {

std::unique_ptr<MappedFile> MappedFile::open(const std::string& path, Use use) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<MappedFile> file(new MappedFile());
  if (info.st_size > 0) {
    // Populating a mapping that is read only at its two ends would set up a page-table entry for
    // every page of the file (some 25,000 for a 100 MB model) for nothing.
    const int flags = use == Use::kWhole ? MAP_PRIVATE | MAP_POPULATE : MAP_PRIVATE;
    void* data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, flags, fd, 0);
    if (data == MAP_FAILED) {
      ::close(fd);
      return nullptr;
    }
    file->data_ = static_cast<const char*>(data);
    file->size_ = static_cast<std::size_t>(info.st_size);
    file->mapped_ = true;
  }
  ::close(fd);
  return file;
}

std::unique_ptr<MappedFile> MappedFile::fromText(std::string_view text) {
  std::unique_ptr<MappedFile> file(new MappedFile());
  file->owned_.assign(text);
  file->data_ = file->owned_.data();
  file->size_ = file->owned_.size();
  return file;
}

MappedFile::~MappedFile() {
  if (mapped_) ::munmap(const_cast<char*>(data_), size_);
}

}  // namespace ifcengine::step
