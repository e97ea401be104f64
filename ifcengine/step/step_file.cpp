#include "ifcengine/step/step_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ifcengine/step/parameter_parser.h"
#include "ifcengine/step/string_scan.h"

namespace ifcengine::step {
namespace {

bool isKeywordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWithAt(std::string_view bytes, std::size_t pos, std::string_view word) {
  return bytes.size() >= pos && bytes.substr(pos).starts_with(word);
}

constexpr std::string_view kSignature = "ISO-10303-21";
// How far past the leading blanks the signature is looked for. Exporters and hand edits leave a
// stray byte (a byte-order mark, an end-of-file mark) before it; a file that does not show it
// within this many bytes is taken for something else.
constexpr std::size_t kSignatureWindow = 1024;

// Position of the signature keyword near the start of the file (not the tail of an
// "END-ISO-10303-21"); npos when there is none.
std::size_t findSignature(std::string_view bytes) {
  const std::size_t from = skipSpace(bytes, 0, bytes.size());
  const std::string_view window = bytes.substr(0, from + kSignatureWindow + kSignature.size());
  for (std::size_t at = window.find(kSignature, from); at != std::string_view::npos; at = window.find(kSignature, at + 1)) {
    if (at < 4 || bytes.substr(at - 4, 4) != "END-") return at;
  }
  return std::string_view::npos;
}

// Position of the ';' that ends the statement starting at `pos`, skipping strings, binaries and
// comments; npos when the bytes end first.
// Performance: this loop touches every byte of the DATA section once; the common bytes fall
// through one table lookup.
std::size_t findStatementEnd(std::string_view bytes, std::size_t pos) {
  const char* data = bytes.data();
  const std::size_t n = bytes.size();
  while (pos < n) {
#if defined(__SSE2__)
    // Sixteen bytes at a time: most of an instance holds none of the four special bytes.
    const __m128i semicolon = _mm_set1_epi8(';');
    const __m128i quote = _mm_set1_epi8('\'');
    const __m128i dquote = _mm_set1_epi8('"');
    const __m128i slash = _mm_set1_epi8('/');
    while (pos + 16 <= n) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
      __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, semicolon), _mm_cmpeq_epi8(chunk, quote)),
                                  _mm_or_si128(_mm_cmpeq_epi8(chunk, dquote), _mm_cmpeq_epi8(chunk, slash)));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
      if (mask != 0) {
        pos += static_cast<std::size_t>(__builtin_ctz(mask));
        break;
      }
      pos += 16;
    }
#endif
    if (pos >= n) break;
    const char c = data[pos];
    if (c == ';') return pos;
    if (c == '\'') {
      pos = findStringEnd(bytes, pos + 1);
      if (pos == std::string_view::npos) return pos;
      ++pos;
      continue;
    }
    if (c == '"') {
      const void* q = std::memchr(data + pos + 1, c, n - pos - 1);
      if (!q) return std::string_view::npos;
      pos = static_cast<std::size_t>(static_cast<const char*>(q) - data) + 1;
      continue;
    }
    if (c == '/' && pos + 1 < n && data[pos + 1] == '*') {
      std::size_t close = bytes.find("*/", pos + 2);
      if (close == std::string_view::npos) return std::string_view::npos;
      pos = close + 2;
      continue;
    }
    ++pos;
  }
  return std::string_view::npos;
}

// Keywords of the parts of a complex instance "(A(...)B(...))" in [begin, end).
bool complexKeywords(std::string_view bytes, std::size_t begin, std::size_t end,
                     std::vector<std::string_view>& keywords) {
  keywords.clear();
  std::size_t pos = skipSpace(bytes, begin, end);
  if (pos >= end || bytes[pos] != '(') return false;
  ++pos;
  while (true) {
    pos = skipSpace(bytes, pos, end);
    if (pos >= end) return false;
    if (bytes[pos] == ')') return !keywords.empty();
    std::size_t start = pos;
    while (pos < end && isKeywordChar(bytes[pos])) ++pos;
    if (pos == start) return false;
    keywords.push_back(bytes.substr(start, pos - start));
    pos = skipSpace(bytes, pos, end);
    if (pos >= end || bytes[pos] != '(') return false;
    // Skip the balanced parameter list.
    int depth = 0;
    while (pos < end) {
      char c = bytes[pos];
      if (c == '\'' || c == '"') {
        std::size_t q = c == '"' ? bytes.find(c, pos + 1) : findStringEnd(bytes.substr(0, end), pos + 1);
        if (q == std::string_view::npos || q >= end) return false;
        pos = q + 1;
        continue;
      }
      ++pos;
      if (c == '(') ++depth;
      else if (c == ')' && --depth == 0) break;
    }
    if (depth != 0) return false;
  }
}

}  // namespace

std::unique_ptr<StepFile> StepFile::open(std::unique_ptr<MappedFile> file, TypeResolver* resolver,
                                         OpenError* error) {
  OpenError local = OpenError::kNone;
  if (!error) error = &local;
  *error = OpenError::kNone;
  if (!file) {
    *error = OpenError::kNotFound;
    return nullptr;
  }
  std::unique_ptr<StepFile> step(new StepFile());
  step->file_ = std::move(file);
  if (!step->readHeader(error)) return nullptr;
  if (resolver) {
    if (!step->indexData(*resolver, error)) return nullptr;
  } else if (!step->checkDataPresent(error)) {
    return nullptr;
  }
  return step;
}

bool StepFile::readHeader(OpenError* error) {
  std::string_view bytes = file_->bytes();
  std::size_t pos = findSignature(bytes);
  if (pos == std::string_view::npos) {
    *error = OpenError::kNotStep;
    return false;
  }
  // A signature written twice (files glued to a copied head) is read as one.
  while (startsWithAt(bytes, pos, kSignature)) {
    pos = skipSpace(bytes, pos + kSignature.size(), bytes.size());
    if (!startsWithAt(bytes, pos, ";")) {
      *error = pos >= bytes.size() ? OpenError::kTruncated : OpenError::kNotStep;
      return false;
    }
    pos = skipSpace(bytes, pos + 1, bytes.size());
  }
  if (!startsWithAt(bytes, pos, "HEADER")) {
    *error = OpenError::kNotStep;
    return false;
  }
  pos = skipSpace(bytes, pos + 6, bytes.size());
  if (!startsWithAt(bytes, pos, ";")) {
    *error = OpenError::kNotStep;
    return false;
  }
  ++pos;
  while (true) {
    pos = skipSpace(bytes, pos, bytes.size());
    if (pos >= bytes.size()) {
      *error = OpenError::kTruncated;
      return false;
    }
    std::size_t start = pos;
    while (pos < bytes.size() && isKeywordChar(bytes[pos])) ++pos;
    std::string_view keyword = bytes.substr(start, pos - start);
    if (keyword.empty()) {
      *error = OpenError::kNotStep;
      return false;
    }
    std::size_t end = findStatementEnd(bytes, pos);
    if (end == std::string_view::npos) {
      *error = OpenError::kTruncated;
      return false;
    }
    if (keyword == "ENDSEC") {
      pos = end + 1;
      break;
    }
    HeaderEntity entity;
    entity.keyword.assign(keyword);
    std::transform(entity.keyword.begin(), entity.keyword.end(), entity.keyword.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
    entity.begin = pos;
    entity.end = end;
    header_.push_back(std::move(entity));
    pos = end + 1;
  }
  pos = skipSpace(bytes, pos, bytes.size());
  if (!startsWithAt(bytes, pos, "DATA")) {
    *error = pos >= bytes.size() ? OpenError::kTruncated : OpenError::kNoData;
    return false;
  }
  data_begin_ = pos + 4;
  return true;
}

bool StepFile::checkDataPresent(OpenError* error) {
  // The header-only opening does not read the DATA section, but a file cut short is still
  // refused: its last statement must be the end keyword.
  std::string_view bytes = file_->bytes();
  std::size_t end = bytes.size();
  while (end > data_begin_ && (bytes[end - 1] == ' ' || bytes[end - 1] == '\n' || bytes[end - 1] == '\r' ||
                               bytes[end - 1] == '\t' || bytes[end - 1] == '\0' || bytes[end - 1] == '\x1a'))
    --end;
  std::string_view tail = bytes.substr(data_begin_, end - data_begin_);
  std::size_t mark = tail.rfind("END-ISO-10303-21");
  if (mark == std::string_view::npos) {
    *error = OpenError::kTruncated;
    return false;
  }
  std::size_t after = skipSpace(tail, mark + 16, tail.size());
  if (after >= tail.size() || tail[after] != ';') {
    *error = OpenError::kTruncated;
    return false;
  }
  return true;
}

namespace {

// What one scan over a run of statements found.
struct ScanResult {
  enum class Stop { kLimit, kEndSection, kTruncated } stop = Stop::kLimit;
  std::size_t pos = 0;  // the start of the first statement not scanned
  std::size_t unreadable = 0;
  std::size_t first_unreadable = std::string_view::npos;
  std::size_t repaired = 0;
};

// Reads the head "#id =" of the statement in [pos, end) and returns where its body begins (the
// keyword, or the '(' of a complex instance); npos when the statement is no instance. A head
// that lacks only its '#' or only its '=' ("#12 IFCWALL(", "12=IFCWALL(") can mean nothing else
// and is read all the same, counted in `repaired`.
std::size_t readHead(std::string_view bytes, std::size_t pos, std::size_t end, std::uint64_t& id,
                     std::size_t& repaired) {
  bool whole = bytes[pos] == '#';
  if (whole) ++pos;
  const std::size_t digits = pos;
  id = 0;
  while (pos < end && isDigit(bytes[pos]) && pos - digits < 19) id = id * 10 + static_cast<std::uint64_t>(bytes[pos++] - '0');
  if (pos == digits || (pos < end && isDigit(bytes[pos]))) return std::string_view::npos;
  pos = skipSpace(bytes, pos, end);
  if (pos < end && bytes[pos] == '=') {
    pos = skipSpace(bytes, pos + 1, end);
  } else if (whole) {
    whole = false;
  } else {
    return std::string_view::npos;
  }
  if (pos >= end || !(isLetter(bytes[pos]) || bytes[pos] == '(')) return std::string_view::npos;
  if (!whole) ++repaired;
  return pos;
}

// Indexes the instance statements from `pos` until a statement would start at or after `limit`,
// or ENDSEC is met, or the bytes end inside a statement. A statement that is no readable
// instance is counted and passed over up to its ';'.
ScanResult scanStatements(std::string_view bytes, std::size_t pos, std::size_t limit, TypeResolver& resolver,
                          std::vector<InstanceRecord>& records, std::vector<std::uint64_t>& ids) {
  const std::size_t n = bytes.size();
  ScanResult result;
  std::vector<std::string_view> keywords;
  while (true) {
    pos = skipSpace(bytes, pos, n);
    if (pos >= limit) {
      result.stop = pos >= n ? ScanResult::Stop::kTruncated : ScanResult::Stop::kLimit;
      break;
    }
    const char c = bytes[pos];
    if (c != '#' && !isDigit(c) && startsWithAt(bytes, pos, "ENDSEC")) {
      result.stop = ScanResult::Stop::kEndSection;
      break;
    }
    const std::size_t begin = pos;
    const std::size_t end = findStatementEnd(bytes, pos);
    if (end == std::string_view::npos) {
      result.stop = ScanResult::Stop::kTruncated;
      break;
    }
    pos = end + 1;
    std::uint64_t id = 0;
    const std::size_t body = c == '#' || isDigit(c) ? readHead(bytes, begin, end, id, result.repaired)
                                                    : std::string_view::npos;
    bool sound = body != std::string_view::npos && end - begin <= 0xFFFFFFFFu;
    std::uint32_t type = kTypeMask;
    if (sound && bytes[body] == '(') {
      sound = complexKeywords(bytes, body, end, keywords);
      if (sound) type = resolver.resolveComplex(keywords) | kComplexFlag;
    } else if (sound) {
      std::size_t k = body;
      while (k < end && isKeywordChar(bytes[k])) ++k;
      const std::size_t open = skipSpace(bytes, k, end);
      sound = open < end && bytes[open] == '(';
      if (sound) type = resolver.resolve(bytes.substr(body, k - body));
    }
    if (sound) {
      records.push_back(InstanceRecord{begin, static_cast<std::uint32_t>(end - begin), type});
      ids.push_back(id);
    } else {
      if (result.unreadable++ == 0) result.first_unreadable = begin;
    }
  }
  result.pos = pos;
  return result;
}

// Adds what a scan left out and repaired to the file's totals. Scans are added in file order.
void account(const ScanResult& scan, StepFile::Skipped& skipped, std::size_t& repaired) {
  if (skipped.first == std::string_view::npos) skipped.first = scan.first_unreadable;
  skipped.unreadable += scan.unreadable;
  repaired += scan.repaired;
}

// The start of an instance statement at or after `pos`: a '#' first on its line, after a line
// that ends with ';'. Such a place could still lie inside a string; the caller checks that the
// scan before it ends exactly there. npos when none is found before `limit`.
std::size_t findStatementStart(std::string_view bytes, std::size_t pos, std::size_t limit) {
  while (pos < limit) {
    std::size_t hash = bytes.find("\n#", pos);
    if (hash == std::string_view::npos || hash >= limit) return std::string_view::npos;
    std::size_t before = hash;
    while (before > 0 && (bytes[before - 1] == '\r' || bytes[before - 1] == ' ' || bytes[before - 1] == '\t')) --before;
    if (before > 0 && bytes[before - 1] == ';') return hash + 1;
    pos = hash + 2;
  }
  return std::string_view::npos;
}

constexpr std::size_t kParallelMinBytes = 16u << 20;  // below this, threads cost more than they save
constexpr std::size_t kMaxIndexThreads = 4;

}  // namespace

bool StepFile::indexData(TypeResolver& resolver, OpenError* error) {
  std::string_view bytes = file_->bytes();
  const std::size_t n = bytes.size();
  // The section header "DATA" may carry parameters (edition 3): skip to its ';'.
  std::size_t pos = findStatementEnd(bytes, data_begin_);
  if (pos == std::string_view::npos) {
    *error = OpenError::kTruncated;
    return false;
  }
  ++pos;
  std::vector<std::uint64_t> ids;
  if (!indexInParallel(resolver, pos, ids)) {
    records_.clear();
    ids.clear();
    skipped_ = {};
    repaired_ = 0;
    // Room for more instances than any real file holds per byte: the pages that stay untouched
    // cost address space only, and the vectors never move while they fill.
    records_.reserve((n - pos) / 24 + 16);
    ids.reserve((n - pos) / 24 + 16);
    ScanResult scan = scanStatements(bytes, pos, n, resolver, records_, ids);
    account(scan, skipped_, repaired_);
    pos = scan.pos;
    if (scan.stop != ScanResult::Stop::kEndSection) {
      *error = OpenError::kTruncated;
      return false;
    }
  } else {
    pos = parallel_end_;
  }
  // ENDSEC; then another DATA section or the end.
  while (true) {
    pos = skipSpace(bytes, pos + 6, n);
    if (pos >= n || bytes[pos] != ';') {
      *error = OpenError::kTruncated;
      return false;
    }
    pos = skipSpace(bytes, pos + 1, n);
    if (startsWithAt(bytes, pos, "DATA")) {
      pos = findStatementEnd(bytes, pos);
      if (pos == std::string_view::npos) {
        *error = OpenError::kTruncated;
        return false;
      }
      ScanResult scan = scanStatements(bytes, pos + 1, n, resolver, records_, ids);
      account(scan, skipped_, repaired_);
      pos = scan.pos;
      if (scan.stop != ScanResult::Stop::kEndSection) {
        *error = OpenError::kTruncated;
        return false;
      }
      continue;
    }
    if (startsWithAt(bytes, pos, "END-ISO-10303-21")) {
      pos = skipSpace(bytes, pos + 16, n);
      if (pos >= n || bytes[pos] != ';') {
        *error = OpenError::kTruncated;
        return false;
      }
      break;
    }
    *error = pos >= n ? OpenError::kTruncated : OpenError::kNotStep;
    return false;
  }
  dense_ids_.reserve(records_.size() + 1024);
  for (std::size_t slot = 0; slot < ids.size(); ++slot) addId(slot, ids[slot]);
  finishIds();
  return true;
}

// Splits the first DATA section into runs that threads index at once, then joins them in file
// order. Returns false (and leaves the work to one thread) when the file is small, a resolver
// cannot be copied, or a split point turns out not to start a statement.
bool StepFile::indexInParallel(TypeResolver& resolver, std::size_t begin, std::vector<std::uint64_t>& ids) {
  std::string_view bytes = file_->bytes();
  const std::size_t n = bytes.size();
  const std::size_t threads = std::min<std::size_t>(kMaxIndexThreads, std::thread::hardware_concurrency());
  if (n - begin < kParallelMinBytes || threads < 2) return false;
  std::vector<std::unique_ptr<TypeResolver>> resolvers;
  for (std::size_t i = 1; i < threads; ++i) {
    resolvers.push_back(resolver.clone());
    if (!resolvers.back()) return false;
  }
  std::vector<std::size_t> starts{begin};
  for (std::size_t i = 1; i < threads; ++i) {
    std::size_t guess = begin + (n - begin) / threads * i;
    std::size_t start = findStatementStart(bytes, std::max(guess, starts.back()), n);
    if (start == std::string_view::npos) break;
    starts.push_back(start);
  }
  const std::size_t parts = starts.size();
  if (parts < 2) return false;
  struct Part {
    std::vector<InstanceRecord> records;
    std::vector<std::uint64_t> ids;
    ScanResult scan;
  };
  std::vector<Part> results(parts);
  auto work = [&](std::size_t i) {
    const std::size_t limit = i + 1 < parts ? starts[i + 1] : n;
    results[i].records.reserve((limit - starts[i]) / 24 + 16);
    results[i].ids.reserve((limit - starts[i]) / 24 + 16);
    TypeResolver& own = i == 0 ? resolver : *resolvers[i - 1];
    results[i].scan = scanStatements(bytes, starts[i], limit, own, results[i].records, results[i].ids);
  };
  {
    std::vector<std::thread> pool;
    for (std::size_t i = 1; i < parts; ++i) pool.emplace_back(work, i);
    work(0);
    for (std::thread& thread : pool) thread.join();
  }
  // Every run but the last must end exactly where the next begins; the last at ENDSEC. A run
  // that ends past the next one's start shows that this start lay inside a string: the next
  // run is indexed again from where this one really ended.
  for (std::size_t i = 0; i + 1 < parts; ++i) {
    if (results[i].scan.stop != ScanResult::Stop::kLimit) return false;
    if (results[i].scan.pos == starts[i + 1]) continue;
    starts[i + 1] = results[i].scan.pos;
    Part& next = results[i + 1];
    next.records.clear();
    next.ids.clear();
    const std::size_t limit = i + 2 < parts ? std::max(starts[i + 2], starts[i + 1]) : n;
    next.scan = scanStatements(bytes, starts[i + 1], limit, resolver, next.records, next.ids);
  }
  if (results.back().scan.stop != ScanResult::Stop::kEndSection) return false;
  index_threads_ = parts;
  std::size_t total = 0;
  for (const Part& part : results) total += part.records.size();
  records_.reserve(total + total / 8 + 16);  // room for further DATA sections
  ids.reserve(total + total / 8 + 16);
  for (Part& part : results) {
    records_.insert(records_.end(), part.records.begin(), part.records.end());
    ids.insert(ids.end(), part.ids.begin(), part.ids.end());
    account(part.scan, skipped_, repaired_);
    std::vector<InstanceRecord>().swap(part.records);
    std::vector<std::uint64_t>().swap(part.ids);
  }
  parallel_end_ = results.back().scan.pos;
  return true;
}

// Ids go into a table indexed by id while they are dense enough (at most about four table
// entries per instance); a file with far larger ids switches to a sorted list.
void StepFile::addId(std::size_t slot_index, std::uint64_t id) {
  const std::uint32_t slot = static_cast<std::uint32_t>(slot_index);
  if (!sparse_mode_) {
    const std::uint64_t limit = 4 * static_cast<std::uint64_t>(records_.size()) + (1u << 20);
    // (records_ is complete here, so the limit is fixed for the whole file.)
    if (id < dense_ids_.size()) {
      if (dense_ids_[id] == 0) {
        dense_ids_[id] = slot + 1;
      } else {
        dropRepeated(slot);  // the first instance keeps the id
      }
      return;
    }
    if (id < limit) {
      dense_ids_.resize(static_cast<std::size_t>(id) + 1, 0);
      dense_ids_[id] = slot + 1;
      return;
    }
    sparse_mode_ = true;
    for (std::size_t k = 0; k < dense_ids_.size(); ++k)
      if (dense_ids_[k] != 0) sparse_ids_.emplace_back(k, dense_ids_[k] - 1);
    std::vector<std::uint32_t>().swap(dense_ids_);
  }
  sparse_ids_.emplace_back(id, slot);
}

void StepFile::finishIds() {
  if (!sparse_mode_) return;
  std::stable_sort(sparse_ids_.begin(), sparse_ids_.end(),
                   [](const auto& l, const auto& r) { return l.first < r.first; });
  // Keep the first instance (lowest slot) of a repeated id.
  auto last = std::unique(sparse_ids_.begin(), sparse_ids_.end(),
                          [](const auto& l, const auto& r) { return l.first == r.first; });
  for (auto it = last; it != sparse_ids_.end(); ++it) dropRepeated(it->second);
  sparse_ids_.erase(last, sparse_ids_.end());
  sparse_ids_.shrink_to_fit();
}

void StepFile::dropRepeated(std::size_t slot) {
  ++skipped_.repeated;
  records_[slot].type = kRepeatedType;
  skipped_.first = std::min(skipped_.first, static_cast<std::size_t>(records_[slot].begin));
}

std::int64_t StepFile::findSparse(std::uint64_t id) const {
  auto it = std::lower_bound(sparse_ids_.begin(), sparse_ids_.end(), id,
                             [](const auto& entry, std::uint64_t value) { return entry.first < value; });
  if (it == sparse_ids_.end() || it->first != id) return -1;
  return it->second;
}

std::uint64_t StepFile::idOf(std::size_t slot) const {
  return slot < records_.size() ? idAt(records_[slot].begin) : 0;
}

std::uint64_t StepFile::idAt(std::size_t offset) const {
  std::string_view bytes = file_->bytes();
  std::size_t pos = offset < bytes.size() && bytes[offset] == '#' ? offset + 1 : offset;
  std::uint64_t id = 0;
  for (std::size_t digits = 0; pos < bytes.size() && isDigit(bytes[pos]) && digits < 19; ++digits)
    id = id * 10 + static_cast<std::uint64_t>(bytes[pos++] - '0');
  return id;
}

std::size_t StepFile::bodyBegin(std::size_t slot) const {
  if (slot >= records_.size()) return 0;
  std::string_view bytes = file_->bytes();
  const InstanceRecord& record = records_[slot];
  const std::size_t end = record.begin + record.length;
  std::size_t pos = record.begin;
  if (bytes[pos] == '#') ++pos;
  while (pos < end && isDigit(bytes[pos])) ++pos;
  pos = skipSpace(bytes, pos, end);
  if (pos < end && bytes[pos] == '=') pos = skipSpace(bytes, pos + 1, end);
  return pos;
}

std::size_t StepFile::lineOf(std::size_t offset) const {
  std::string_view bytes = file_->bytes().substr(0, offset);
  return 1 + static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

}  // namespace ifcengine::step
