#pragma once
// Reader of ISO 10303-21 exchange structures: the HEADER section and a one-pass index of the
// DATA section(s). Parameters are not parsed here; an instance is a byte range that
// parameter_parser.h reads on demand.
//
// Safe on untrusted input: every scan is bounded by the mapped bytes; a file that is no exchange
// structure, is truncated or has no DATA section fails to open. Inside a DATA section the reader
// goes on past a broken statement: it is left out and counted (skipped()), and the statements
// after it are read as usual.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ifcengine/step/mapped_file.h"

namespace ifcengine::step {

// One indexed instance: 16 bytes. `begin` is the offset of its '#', `length` runs to (not
// including) the closing ';'. `type` is what the caller's resolver answered for its keyword;
// kComplexFlag marks a complex instance "#id=(A(...)B(...))".
struct InstanceRecord {
  std::uint64_t begin = 0;
  std::uint32_t length = 0;
  std::uint32_t type = 0;
};
static_assert(sizeof(InstanceRecord) == 16);

inline constexpr std::uint32_t kComplexFlag = 0x80000000u;
inline constexpr std::uint32_t kTypeMask = 0x7FFFFFFFu;  // also the type of a keyword not resolved
// The type of a record that repeats an earlier id. Slots are numbered in file order before the
// repeats are known, so it keeps its slot, but it is no instance: no id finds it.
inline constexpr std::uint32_t kRepeatedType = 0x7FFFFFFEu;

// Maps entity keywords to type numbers during indexing. Called once per instance (simple) or
// once per complex instance with all its part keywords; must be safe to call from one thread.
class TypeResolver {
 public:
  virtual ~TypeResolver() = default;
  virtual std::uint32_t resolve(std::string_view keyword) = 0;
  virtual std::uint32_t resolveComplex(const std::vector<std::string_view>& keywords) = 0;
  // An independent copy for another indexing thread; null when the resolver cannot be copied
  // (the file is then indexed by one thread).
  virtual std::unique_ptr<TypeResolver> clone() const { return nullptr; }
};

// The header entity instances: keyword and byte range of the parameter list.
struct HeaderEntity {
  std::string keyword;  // upper case as written
  std::size_t begin = 0;
  std::size_t end = 0;
};

enum class OpenError { kNone, kNotFound, kNotStep, kTruncated, kNoData };

class StepFile {
 public:
  // Opens a mapped file and reads its header. With `resolver` null, only the header is read
  // (and the presence of a DATA section and of the end keyword checked); otherwise every DATA
  // section is indexed.
  static std::unique_ptr<StepFile> open(std::unique_ptr<MappedFile> file, TypeResolver* resolver,
                                        OpenError* error);

  std::string_view bytes() const { return file_->bytes(); }
  const std::vector<HeaderEntity>& header() const { return header_; }
  const std::vector<InstanceRecord>& records() const { return records_; }

  // The slot of the instance with STEP id `id`, or -1.
  std::int64_t findSlot(std::uint64_t id) const {
    if (!sparse_mode_) {
      if (id >= dense_ids_.size()) return -1;
      return static_cast<std::int64_t>(dense_ids_[id]) - 1;
    }
    return findSparse(id);
  }
  // The STEP id of the instance in `slot` (read back from the file).
  std::uint64_t idOf(std::size_t slot) const;
  // How many threads indexed the file (1 for small files).
  std::size_t indexThreads() const { return index_threads_; }

  // The statements of the DATA sections left out while indexing: those that are no readable
  // instance statement ("#id=KEYWORD(...);" or a complex instance), and those that repeat an
  // earlier id (the first instance keeps it).
  struct Skipped {
    std::size_t unreadable = 0;
    std::size_t repeated = 0;
    std::size_t first = std::string_view::npos;  // byte offset of the first one in file order
  };
  const Skipped& skipped() const { return skipped_; }
  std::size_t skippedCount() const { return skipped_.unreadable + skipped_.repeated; }
  // Statements read although their head lacks the '#' or the '=' ("#12 IFCWALL(...)").
  std::size_t repairedCount() const { return repaired_; }

  // Where the body of the instance in `slot` begins: its keyword, or the '(' of a complex
  // instance (just past "#id =").
  std::size_t bodyBegin(std::size_t slot) const;
  // The STEP id written at `offset` ("#12" or, in a repaired head, "12"); 0 when there is none.
  std::uint64_t idAt(std::size_t offset) const;
  // The line (1-based) that holds byte `offset`. Counts line feeds: linear in `offset`.
  std::size_t lineOf(std::size_t offset) const;

 private:
  StepFile() = default;
  bool readHeader(OpenError* error);
  bool indexData(TypeResolver& resolver, OpenError* error);
  bool checkDataPresent(OpenError* error);
  bool indexInParallel(TypeResolver& resolver, std::size_t begin, std::vector<std::uint64_t>& ids);
  void addId(std::size_t slot, std::uint64_t id);
  void dropRepeated(std::size_t slot);
  void finishIds();
  std::int64_t findSparse(std::uint64_t id) const;

  std::unique_ptr<MappedFile> file_;
  std::vector<HeaderEntity> header_;
  std::size_t data_begin_ = 0;  // just past the first "DATA"
  std::vector<InstanceRecord> records_;
  std::vector<std::uint32_t> dense_ids_;  // id -> slot + 1
  std::vector<std::pair<std::uint64_t, std::uint32_t>> sparse_ids_;  // sorted by id
  bool sparse_mode_ = false;
  std::size_t parallel_end_ = 0;
  std::size_t index_threads_ = 1;
  Skipped skipped_;
  std::size_t repaired_ = 0;
};

}  // namespace ifcengine::step
