// Backs tcmalloc's heap with transparent huge pages where the system offers them on request
// (the "madvise" setting of /sys/kernel/mm/transparent_hugepage/enabled, the usual default).
//
// Why: a large model's conversion touches some 500 MB of fresh heap; with 4 KiB pages that is
// about 140,000 page faults, a large share of the main thread's time on virtual machines, where
// each fault is dear. With 2 MiB pages the same run takes about 12,000. tcmalloc asks the system
// for memory in large runs through its system allocator; this one forwards to the default and
// marks each run it gets for huge pages. Where huge pages are off or unavailable the advice is
// ignored, and nothing else changes.
#include <sys/mman.h>

#include <cstdint>

#include <gperftools/malloc_extension.h>

namespace {

class HugePageSysAllocator final : public SysAllocator {
 public:
  explicit HugePageSysAllocator(SysAllocator* fallback) : fallback_(fallback) {}

  void* Alloc(size_t size, size_t* actual_size, size_t alignment) override {
    void* memory = fallback_->Alloc(size, actual_size, alignment);
    if (memory != nullptr) {
      const size_t length = actual_size != nullptr ? *actual_size : size;
      // The whole run, also when it is smaller than a huge page: neighbouring runs join one
      // mapping with the same advice, and each 2 MiB extent of it that lies wholly inside
      // becomes a huge page when first touched.
      constexpr std::uintptr_t kPage = 4096;
      const auto begin = reinterpret_cast<std::uintptr_t>(memory) & ~(kPage - 1);
      const auto end = (reinterpret_cast<std::uintptr_t>(memory) + length + kPage - 1) & ~(kPage - 1);
      ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    return memory;
  }

 private:
  SysAllocator* fallback_;
};

// Installed before main, ahead of the run's large allocations. Never destroyed: tcmalloc keeps
// using it until the process ends.
const bool kInstalled = [] {
  MallocExtension* extension = MallocExtension::instance();
  SysAllocator* fallback = extension->GetSystemAllocator();
  if (fallback == nullptr) return false;
  static HugePageSysAllocator allocator(fallback);
  extension->SetSystemAllocator(&allocator);
  return true;
}();

}  // namespace
