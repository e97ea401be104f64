/*
 * Parses the instances of a STEP file on demand and answers queries about them against an optional
 * schema. Opening reads the header items once. An instance's parameter list is parsed on its first
 * access, packed into 64-bit words, copied into an arena and published through a two-level table
 * of atomic pointers, so later reads from any thread skip the parse. Value is a view of one packed
 * node (model, words, index) and decodes it again on each accessor call. Extents,
 * reverse-reference indexes and unit factors are built once on first demand under once flags and
 * shared by all readers.
 */
#include "ifcengine/access/model.h"

#include <cmath>
#include <algorithm>
#include <cctype>
#include <array>
#include <cstring>
#include <map>
#include <shared_mutex>

#include "ifcengine/step/parameter_parser.h"
#include "ifcengine/step/string_decoder.h"

namespace ifcengine::access {
namespace {

using step::Node;
using step::NodeKind;

// Packed nodes. An instance's parsed parameters are kept as 64-bit words: one word per node of
// the parser's array in the same order (so that list and typed indexes stay as the parser gave
// them), then the wide words of values too large to fit one word. An instance whose parameters
// could not be parsed holds the single word kMalformedWord, which reads as an empty list.
//
// A node word: bits 0..3 the NodeKind, bit 4 set when the payload (bits 5..63) is the index of
// the value's wide words instead of the value itself. Inline payloads:
//   kInteger      the value, when it fits 59 bits with its sign
//   kReal         the float bits, when the double is exactly a float
//   kEnumeration, kString, kBinary
//                 file offset (35 bits), length (24 bits)
//   kReference    the instance id, below 2^59
//   kList         index of the first member (32 bits), number of members (27 bits)
//   kTyped        keyword file offset (35 bits), keyword length (8 bits), index of the list
//                 node (16 bits)
// Wide forms: kInteger, kReal, kReference one word (the 64 bits); texts two words (file
// offset, length); kList two words (first index, count); kTyped two words (keyword file
// offset, list index | keyword length << 32).
// Performance: most values fit one word, which halves the memory of parsed instances compared
// with 16-byte nodes.
constexpr std::uint64_t kWideBit = 16;
// Four kind bits plus the wide bit come before the payload, so the payload has 59 bits.
constexpr int kPayloadShift = 5;
// unpackNode tests for this word before decoding a kind from the low four bits.
constexpr std::uint64_t kMalformedWord = 15;  // a kind of its own
// A zero word returned by nodesOf for slots past the end, so callers always have a word to read.
constexpr std::uint64_t kNullWord = 0;

// Mask of the low `count` bits, e.g. bits(8) = 255. Used only with counts up to 35 here.
constexpr std::uint64_t bits(int count) { return (std::uint64_t{1} << count) - 1; }

// Packs the parser's nodes into `out`. False when the packed form would not be addressable
// (more than 2^32 words).
bool packNodes(const std::vector<Node>& nodes, std::vector<std::uint64_t>& out) {
  // One word per node first, so node i stays at word i. The wide words are appended after them, so
  // every wide index is at least nodes.size(). When `out` is reused, this resize also drops the
  // wide words of the previous call.
  out.resize(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    const std::uint64_t kind = static_cast<std::uint64_t>(n.kind);
    std::uint64_t inline_payload = 0;
    bool fits = true;
    std::uint64_t wide[2] = {0, 0};
    // Integers, reals and references need one wide word. Texts, lists and typed values set two.
    std::size_t wide_count = 1;
    switch (n.kind) {
      case NodeKind::kNull:
      case NodeKind::kDerived:
        break;
      case NodeKind::kInteger: {
        const std::int64_t v = static_cast<std::int64_t>(n.b);
        // The range is [-2^58, 2^58), which is 59 bits with sign. unpackNode restores it with an
        // arithmetic shift, so -3 shifted left by 5 and back gives -3.
        fits = v >= -(std::int64_t{1} << 58) && v < (std::int64_t{1} << 58);
        inline_payload = n.b;
        wide[0] = n.b;
        break;
      }
      case NodeKind::kReal: {
        double d;
        std::memcpy(&d, &n.b, sizeof d);
        const float f = static_cast<float>(d);
        const double back = f;
        // A bitwise round trip through float: 0.5 fits, 0.1 does not (it comes back as
        // 0.100000001490116...), so 0.1 takes a wide word. Comparing bits also keeps -0.0 apart
        // from 0.0.
        fits = std::memcmp(&back, &d, sizeof d) == 0;
        std::uint32_t f_bits;
        std::memcpy(&f_bits, &f, sizeof f_bits);
        inline_payload = f_bits;
        wide[0] = n.b;
        break;
      }
      case NodeKind::kEnumeration:
      case NodeKind::kString:
      case NodeKind::kBinary: {
        // Offset in the low 35 bits (up to 32 GiB of file) and length in the next 24 bits (up to
        // 16 MiB).
        fits = n.b <= bits(35) && n.a <= bits(24);
        inline_payload = n.b | (std::uint64_t{n.a} << 35);
        wide[0] = n.b;
        wide[1] = n.a;
        wide_count = 2;
        break;
      }
      case NodeKind::kReference:
        fits = n.b <= bits(59);
        inline_payload = n.b;
        wide[0] = n.b;
        break;
      case NodeKind::kList:
        // First member index 32 bits and count 27 bits, 59 in all.
        fits = n.b <= bits(32) && n.a <= bits(27);
        inline_payload = n.b | (std::uint64_t{n.a} << 32);
        wide[0] = n.b;
        wide[1] = n.a;
        wide_count = 2;
        break;
      case NodeKind::kTyped: {
        // The keyword offset, keyword length and index of the list node take 35 + 8 + 16 = 59
        // bits. A list node at index 65536 or beyond forces the wide form.
        fits = n.b <= bits(35) && n.name_length <= bits(8) && n.a <= bits(16);
        inline_payload = n.b | (std::uint64_t{n.name_length} << 35) | (std::uint64_t{n.a} << 43);
        wide[0] = n.b;
        wide[1] = n.a | (std::uint64_t{n.name_length} << 32);
        wide_count = 2;
        break;
      }
    }
    if (fits) {
      out[i] = kind | (inline_payload << kPayloadShift);
    } else {
      // The wide words go at the current end of `out`. out[i] is written before the insert, so a
      // reallocation does not lose it.
      const std::uint64_t index = out.size();
      out[i] = kind | kWideBit | (index << kPayloadShift);
      out.insert(out.end(), wide, wide + wide_count);
    }
  }
  // Value holds node indexes as 32 bits, so more words than bits(32) cannot all be reached.
  return out.size() <= bits(32);
}

// Unpacks node `index` of the packed words `nodes`.
Node unpackNode(const std::uint64_t* nodes, std::uint32_t index) {
  const std::uint64_t w = nodes[index];
  Node n;
  // Checked before anything else: otherwise its low bits would be read as a kind.
  if (w == kMalformedWord) {
    n.kind = NodeKind::kList;
    return n;
  }
  n.kind = static_cast<NodeKind>(w & 15);
  const std::uint64_t payload = w >> kPayloadShift;
  if (w & kWideBit) {
    const std::uint64_t* wide = nodes + payload;
    switch (n.kind) {
      case NodeKind::kInteger:
      case NodeKind::kReal:
      case NodeKind::kReference:
        n.b = wide[0];
        break;
      case NodeKind::kEnumeration:
      case NodeKind::kString:
      case NodeKind::kBinary:
      case NodeKind::kList:
        n.b = wide[0];
        // The wide count or length is stored as a full word but read back as 32 bits.
        n.a = static_cast<std::uint32_t>(wide[1]);
        break;
      case NodeKind::kTyped:
        n.b = wide[0];
        n.a = static_cast<std::uint32_t>(wide[1]);
        // Typed wide form: the list index is in the low 32 bits and the keyword length above them,
        // as packNode wrote it.
        n.name_length = static_cast<std::uint16_t>(wide[1] >> 32);
        break;
      default:
        break;
    }
    return n;
  }
  switch (n.kind) {
    case NodeKind::kInteger:
      // The whole word is shifted as signed, so bit 63 carries the sign into the top bits.
      n.b = static_cast<std::uint64_t>(static_cast<std::int64_t>(w) >> kPayloadShift);
      break;
    case NodeKind::kReal: {
      const std::uint32_t f_bits = static_cast<std::uint32_t>(payload);
      float f;
      std::memcpy(&f, &f_bits, sizeof f);
      // Widening a float is exact, and packNode inlined the value only when the double equalled
      // its float. This gives back the original bits.
      const double d = f;
      std::memcpy(&n.b, &d, sizeof d);
      break;
    }
    case NodeKind::kEnumeration:
    case NodeKind::kString:
    case NodeKind::kBinary:
      n.b = payload & bits(35);
      n.a = static_cast<std::uint32_t>(payload >> 35);
      break;
    case NodeKind::kReference:
      n.b = payload;
      break;
    case NodeKind::kList:
      n.b = payload & bits(32);
      n.a = static_cast<std::uint32_t>(payload >> 32);
      break;
    case NodeKind::kTyped:
      n.b = payload & bits(35);
      n.name_length = static_cast<std::uint16_t>((payload >> 35) & bits(8));
      n.a = static_cast<std::uint32_t>(payload >> 43);
      break;
    default:
      break;
  }
  return n;
}

// 4096 instances per chunk of the pointer table. Slot 10000 is in chunk 10000 >> 12 = 2, entry
// 10000 & 4095 = 1808.
constexpr std::uint32_t kChunkBits = 12;
constexpr std::uint32_t kChunkSize = 1u << kChunkBits;

// Resolves entity keywords to schema entities while indexing. Consecutive instances often share
// their entity (runs of IFCCARTESIANPOINT), so the last answer is kept.
class SchemaResolver final : public step::TypeResolver {
 public:
  explicit SchemaResolver(const Schema& schema) : schema_(schema) {}
  // A clone starts with an empty cache of its own. The cache has no lock, so separate instances do
  // not share state.
  std::unique_ptr<step::TypeResolver> clone() const override { return std::make_unique<SchemaResolver>(schema_); }
  // Performance: a direct-mapped cache of keywords seen (their bytes stay in the mapped file)
  // answers nearly every instance with one short compare instead of a hash-map look-up.
  std::uint32_t resolve(std::string_view keyword) override {
    const std::size_t n = keyword.size();
    // An empty keyword resolves to kTypeMask, the unresolved type, before any byte is read.
    if (n == 0) return step::kTypeMask;
    const unsigned char* k = reinterpret_cast<const unsigned char*>(keyword.data());
    // The hash mixes the length with the last, middle and fourth bytes (the first byte for
    // keywords of 3 bytes or fewer), masked to the 1024 slots.
    const std::size_t slot = (n * 131 + k[n - 1] * 31 + k[n / 2] * 7 + k[n > 3 ? 3 : 0]) & (kCacheSize - 1);
    CacheEntry& entry = cache_[slot];
    // A hit needs equal length and bytes at the cached pointer. Unresolved keywords are cached as
    // kTypeMask too. A colliding keyword simply overwrites the slot.
    if (entry.length == n && std::memcmp(entry.data, keyword.data(), n) == 0) return entry.type;
    EntityIndex entity = schema_.findEntity(keyword);
    entry.data = keyword.data();
    entry.length = n;
    entry.type = entity.valid() ? entity.value : step::kTypeMask;
    return entry.type;
  }
  // A complex instance takes the part that is a subtype of all the others, else the first part.
  std::uint32_t resolveComplex(const std::vector<std::string_view>& keywords) override {
    std::vector<EntityIndex> parts;
    for (std::string_view keyword : keywords) parts.push_back(schema_.findEntity(keyword));
    // A candidate wins when it is a kind of every valid part (itself included). With parts A and B
    // where B is a subtype of A, B is returned. Invalid parts take no part in the test.
    for (EntityIndex candidate : parts) {
      if (!candidate.valid()) continue;
      bool leaf = true;
      for (EntityIndex other : parts)
        if (other.valid() && !schema_.isKindOf(candidate, other)) leaf = false;
      if (leaf) return candidate.value;
    }
    // With no such part, the first part's entity is used, or kTypeMask if it is unknown.
    return parts.empty() || !parts[0].valid() ? step::kTypeMask : parts[0].value;
  }

 private:
  struct CacheEntry {
    const char* data = nullptr;
    std::size_t length = 0;
    std::uint32_t type = 0;
  };
  static constexpr std::size_t kCacheSize = 1024;
  const Schema& schema_;
  std::array<CacheEntry, kCacheSize> cache_{};
};

// Bump allocator of packed node arrays; blocks live as long as the model.
class NodeArena {
 public:
  std::uint64_t* allocate(std::size_t count) {
    std::lock_guard lock(mutex_);
    // Requests above a quarter block (32768 words) get their own allocation, so a large instance
    // cannot waste most of a block.
    if (count > kBlockWords / 4) {
      big_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(count));
      return big_.back().get();
    }
    // When a request does not fit, the rest of the current block stays unused and a new block
    // starts.
    if (blocks_.empty() || used_ + count > kBlockWords) {
      // The words are left uninitialised. The caller overwrites them all with memcpy.
      blocks_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(kBlockWords));
      used_ = 0;
    }
    std::uint64_t* out = blocks_.back().get() + used_;
    used_ += count;
    return out;
  }

 private:
  // 131072 words of 8 bytes each.
  static constexpr std::size_t kBlockWords = 1 << 17;  // 1 MiB blocks
  std::mutex mutex_;
  std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
  std::vector<std::unique_ptr<std::uint64_t[]>> big_;
  std::size_t used_ = 0;
};

// The (target, source) pairs are kept in two parallel arrays, so equal_range on `targets` gives a
// contiguous span of `sources`.
struct ReferenceIndex {
  std::once_flag once;
  std::vector<InstanceSlot> targets;  // sorted; parallel to `sources`
  std::vector<InstanceSlot> sources;
};

struct Extent {
  std::once_flag once;
  // Slots in record order. The vector is filled once under `once` and is not changed afterwards,
  // so spans of it stay valid.
  std::vector<InstanceSlot> slots;
};

double prefixFactor(std::string_view prefix) {
  static constexpr std::pair<std::string_view, double> kPrefixes[] = {
      {"EXA", 1e18},  {"PETA", 1e15}, {"TERA", 1e12}, {"GIGA", 1e9},   {"MEGA", 1e6},   {"KILO", 1e3},
      {"HECTO", 1e2}, {"DECA", 1e1},  {"DECI", 1e-1}, {"CENTI", 1e-2}, {"MILLI", 1e-3}, {"MICRO", 1e-6},
      {"NANO", 1e-9}, {"PICO", 1e-12}, {"FEMTO", 1e-15}, {"ATTO", 1e-18}};
  // Case-insensitive match. An unknown or empty prefix gives 1.0, e.g. "milli" gives 1e-3.
  for (const auto& [name, factor] : kPrefixes)
    if (schema::CaseInsensitiveEqual{}(name, prefix)) return factor;
  return 1.0;
}

}  // namespace

struct Model::Impl {
  std::array<std::vector<HeaderText>, kHeaderItemCount> header;

  // One pointer per chunk of 4096 slots, null until a slot in that chunk is first read. The vector
  // is sized once at open, so its elements never move.
  std::vector<std::atomic<std::atomic<const std::uint64_t*>*>> chunks;
  // Written only under chunk_mutex, at the chunk's own index.
  std::vector<std::unique_ptr<std::atomic<const std::uint64_t*>[]>> chunk_storage;  // owned by slot
  std::mutex chunk_mutex;
  NodeArena arena;

  std::vector<Extent> extents;

  std::shared_mutex reference_mutex;
  // Keyed by (source entity, explicit attribute index). The unique_ptr keeps each index, with its
  // once flag, at a fixed address while other keys are added.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::unique_ptr<ReferenceIndex>> references;

  std::once_flag units_once;
  double length_factor = 1.0;
  double angle_factor = 1.0;
};

Model::~Model() = default;

std::unique_ptr<Model> Model::open(const std::string& path, std::shared_ptr<const Schema> schema,
                                   step::OpenError* error) {
  // Without a schema only the header is read (and the end of the file checked).
  auto file = step::MappedFile::open(path, schema ? step::MappedFile::Use::kWhole : step::MappedFile::Use::kSomePages);
  if (!file) {
    if (error) *error = step::OpenError::kNotFound;
    return nullptr;
  }
  return openMapped(std::move(file), std::move(schema), error);
}

std::unique_ptr<Model> Model::openText(std::string_view text, std::shared_ptr<const Schema> schema,
                                       step::OpenError* error) {
  return openMapped(step::MappedFile::fromText(text), std::move(schema), error);
}

std::unique_ptr<Model> Model::openMapped(std::unique_ptr<step::MappedFile> file, std::shared_ptr<const Schema> schema,
                                         step::OpenError* error) {
  std::unique_ptr<Model> model(new Model());
  model->schema_ = std::move(schema);
  std::unique_ptr<SchemaResolver> resolver;
  if (model->schema_) resolver = std::make_unique<SchemaResolver>(*model->schema_);
  model->file_ = step::StepFile::open(std::move(file), resolver.get(), error);
  if (!model->file_) return nullptr;
  model->impl_ = std::make_unique<Impl>();
  Impl& impl = *model->impl_;
  const std::size_t count = model->instanceCount();
  // Rounded up: 10000 instances need 3 chunks.
  impl.chunks = std::vector<std::atomic<std::atomic<const std::uint64_t*>*>>((count + kChunkSize - 1) / kChunkSize);
  impl.chunk_storage.resize(impl.chunks.size());
  // Without a schema `extents` stays empty, and extent() returns nothing.
  if (model->schema_) impl.extents = std::vector<Extent>(model->schema_->entityCount());
  // Must come after impl_ exists, since it fills impl_->header.
  model->readHeaderValues();
  return model;
}

// FILE_DESCRIPTION holds items 0 and 1, FILE_NAME items 2 to 8, FILE_SCHEMA item 9. Parameters
// beyond an entity's own are passed over: they must not stand in for the next entity's items.
void Model::readHeaderValues() {
  struct HeaderEntityItems {
    std::string_view keyword;
    std::size_t first, count;
  };
  static constexpr HeaderEntityItems kEntities[] = {{"FILE_DESCRIPTION", 0, 2}, {"FILE_NAME", 2, 7}, {"FILE_SCHEMA", 9, 1}};
  std::vector<Node> nodes;
  std::vector<std::uint64_t> words;
  step::ParserScratch scratch;
  std::string_view bytes = file_->bytes();
  for (const step::HeaderEntity& entity : file_->header()) {
    const auto* items = std::find_if(std::begin(kEntities), std::end(kEntities),
                                     [&](const HeaderEntityItems& e) { return e.keyword == entity.keyword; });
    if (items == std::end(kEntities)) continue;
    // A header entity that cannot be parsed or packed is skipped, and its items stay as they were.
    if (!step::parseParameterList(bytes, entity.begin, entity.end, nodes, scratch)) continue;
    if (!packNodes(nodes, words)) continue;
    // `root` views the local `words`. Only copied strings leave this loop.
    Value root(this, words.data(), 0);
    const std::size_t first = items->first;
    // Parameters past the entity's own count are ignored, e.g. an eighth FILE_NAME parameter does
    // not fill item 9.
    for (std::size_t i = 0; i < root.size() && i < items->count; ++i) {
      auto& item = impl_->header[first + i];
      // A repeated header entity replaces the earlier texts instead of adding to them.
      item.clear();
      Value value = root[i];
      // Each entry is marked existing. A non-string value such as $ gives an existing entry with
      // empty text.
      auto add = [&](const Value& v) {
        HeaderText text;
        text.exists = true;
        if (v.kind() == ValueKind::kString) text.text = v.string();
        item.push_back(std::move(text));
      };
      // A list gives one entry per member, and a scalar one entry.
      if (value.kind() == ValueKind::kList) {
        for (std::size_t k = 0; k < value.size(); ++k) add(value[k]);
      } else {
        add(value);
      }
    }
  }
}

Model::HeaderText Model::headerText(HeaderItem item, std::size_t sub_item) const {
  std::size_t index = static_cast<std::size_t>(item);
  // Out-of-range items and sub-items give a default HeaderText.
  if (index >= kHeaderItemCount) return {};
  const auto& values = impl_->header[index];
  if (sub_item >= values.size()) return {};
  return values[sub_item];
}

InstanceSlot Model::findInstance(std::uint64_t step_id) const {
  std::int64_t slot = file_->findSlot(step_id);
  // findSlot reports an absent id as a negative number.
  return slot < 0 ? InstanceSlot{} : InstanceSlot{static_cast<std::uint32_t>(slot)};
}

std::uint64_t Model::stepId(InstanceSlot slot) const { return file_->idOf(slot.value); }

EntityIndex Model::entityOf(InstanceSlot slot) const {
  if (!schema_ || slot.value >= instanceCount()) return {};
  // The flag bits are masked off. kTypeMask, the unresolved type, fails the entityCount test and
  // gives an invalid entity.
  std::uint32_t type = file_->records()[slot.value].type & step::kTypeMask;
  return type < schema_->entityCount() ? EntityIndex{type} : EntityIndex{};
}

bool Model::isComplex(InstanceSlot slot) const {
  return slot.value < instanceCount() && (file_->records()[slot.value].type & step::kComplexFlag) != 0;
}

bool Model::isKindOf(InstanceSlot slot, EntityIndex entity) const {
  return schema_ && schema_->isKindOf(entityOf(slot), entity);
}

EntityIndex Model::findEntity(std::string_view name) const {
  return schema_ ? schema_->findEntity(name) : EntityIndex{};
}

std::span<const InstanceSlot> Model::extent(EntityIndex entity) const {
  if (!schema_ || !entity.valid() || entity.value >= impl_->extents.size()) return {};
  Extent& extent = impl_->extents[entity.value];
  // Built once on first call. It scans every record and keeps those whose entity is a kind of
  // `entity`, so a supertype's extent includes its subtypes' instances.
  std::call_once(extent.once, [&] {
    const auto& records = file_->records();
    for (std::uint32_t slot = 0; slot < records.size(); ++slot) {
      std::uint32_t type = records[slot].type & step::kTypeMask;
      if (type < schema_->entityCount() && schema_->isKindOf(EntityIndex{type}, entity)) extent.slots.push_back(InstanceSlot{slot});
    }
  });
  return extent.slots;
}

AttributeId Model::attributeId(EntityIndex entity, std::string_view name) const {
  return schema_ ? schema_->findAttribute(entity, name) : AttributeId{};
}

const std::uint64_t* Model::nodesOf(InstanceSlot slot) const {
  // Slots past the end read as the shared null word, not as a parse.
  if (slot.value >= instanceCount()) return &kNullWord;
  Impl& impl = *impl_;
  auto& chunk_pointer = impl.chunks[slot.value >> kChunkBits];
  std::atomic<const std::uint64_t*>* chunk = chunk_pointer.load(std::memory_order_acquire);
  // Double-checked creation of the chunk: the second load under the lock stops two threads from
  // each installing an array. The release store publishes the array's null entries.
  if (!chunk) {
    std::lock_guard lock(impl.chunk_mutex);
    chunk = chunk_pointer.load(std::memory_order_acquire);
    if (!chunk) {
      auto storage = std::make_unique<std::atomic<const std::uint64_t*>[]>(kChunkSize);
      chunk = storage.get();
      impl.chunk_storage[slot.value >> kChunkBits] = std::move(storage);
      chunk_pointer.store(chunk, std::memory_order_release);
    }
  }
  std::atomic<const std::uint64_t*>& entry = chunk[slot.value & (kChunkSize - 1)];
  const std::uint64_t* nodes = entry.load(std::memory_order_acquire);
  if (nodes) return nodes;

  // First use: parse the instance's parameters. Scratch buffers are kept per thread.
  thread_local std::vector<Node> parsed;
  thread_local std::vector<std::uint64_t> packed;
  thread_local step::ParserScratch scratch;
  const step::InstanceRecord& record = file_->records()[slot.value];
  std::string_view bytes = file_->bytes();
  const std::size_t end = record.begin + record.length;
  std::size_t pos = file_->bodyBegin(slot.value);
  // For a simple instance the keyword is skipped up to '(' or '/'. A complex instance is parsed
  // from its body start, with the complex flag passed to the parser.
  if (!(record.type & step::kComplexFlag)) {
    while (pos < end && bytes[pos] != '(' && bytes[pos] != '/') ++pos;  // past the keyword
  }
  if (!step::parseParameterList(bytes, pos, end, parsed, scratch, (record.type & step::kComplexFlag) != 0) ||
      !packNodes(parsed, packed)) {
    // A parse or pack failure stores the single malformed word, so the instance is not parsed
    // again on every read.
    packed.assign(1, kMalformedWord);
  }
  std::uint64_t* stored = impl.arena.allocate(packed.size());
  std::memcpy(stored, packed.data(), packed.size() * sizeof(std::uint64_t));
  const std::uint64_t* expected = nullptr;
  // If another thread published first, its words are returned and this copy stays unused in the
  // arena until the model is destroyed.
  if (entry.compare_exchange_strong(expected, stored, std::memory_order_acq_rel)) return stored;
  return expected;  // another thread was first; its nodes are the same
}

Value Model::parameters(InstanceSlot slot) const { return Value(this, nodesOf(slot), 0); }

bool Model::isMalformed(InstanceSlot slot) const {
  return slot.value < instanceCount() && nodesOf(slot)[0] == kMalformedWord;
}

std::string_view Model::keyword(InstanceSlot slot) const {
  // Complex instances and records of kRepeatedType have no single keyword.
  if (slot.value >= instanceCount() || isComplex(slot)) return {};
  const step::InstanceRecord& record = file_->records()[slot.value];
  if (record.type == step::kRepeatedType) return {};
  const std::string_view bytes = file_->bytes();
  const std::size_t begin = file_->bodyBegin(slot.value);
  const std::size_t limit = record.begin + record.length;
  std::size_t end = begin;
  while (end < limit && (std::isalnum(static_cast<unsigned char>(bytes[end])) || bytes[end] == '_')) ++end;
  return bytes.substr(begin, end - begin);
}

Model::SkippedStatements Model::skippedStatements() const {
  const step::StepFile::Skipped& skipped = file_->skipped();
  SkippedStatements out;
  out.unreadable = skipped.unreadable;
  out.repeated = skipped.repeated;
  std::size_t first = skipped.first;
  // Instances of entities the schema lacks are left out of everything unless they are read as
  // products (hasProductLayout). Few files hold any; each costs a parse.
  if (schema_) {
    const auto& records = file_->records();
    for (std::uint32_t slot = 0; slot < records.size(); ++slot) {
      if ((records[slot].type & step::kTypeMask) != step::kTypeMask || hasProductLayout(InstanceSlot{slot})) continue;
      // Only the first unknown instance met in slot order is compared with `first`. Later ones are
      // only counted.
      if (out.unknown_entity++ == 0) first = std::min<std::size_t>(first, records[slot].begin);
    }
  }
  // npos means nothing was skipped, so no id or line is reported.
  if (first != std::string_view::npos) {
    out.first_id = file_->idAt(first);
    out.first_line = file_->lineOf(first);
  }
  return out;
}

bool Model::hasProductLayout(InstanceSlot slot) const {
  constexpr std::size_t kGlobalId = 0, kObjectPlacement = 5, kRepresentation = 6;
  // Only instances whose entity is unknown but that have a keyword qualify.
  if (!schema_ || slot.value >= instanceCount() || entityOf(slot).valid() || keyword(slot).empty()) return false;
  const Value p = parameters(slot);
  // The parameters must be a list of at least 7 with a string first, matching the global id,
  // placement and representation positions above.
  if (p.kind() != ValueKind::kList || p.size() <= kRepresentation || p[kGlobalId].kind() != ValueKind::kString) {
    return false;
  }
  const auto fits = [&](const Value& v, std::string_view entity) {
    // A reference to an id with no instance reads as null, so it passes this check.
    return v.isNull() || isKindOf(v.reference(), findEntity(entity));
  };
  return fits(p[kObjectPlacement], "IfcObjectPlacement") && fits(p[kRepresentation], "IfcProductDefinitionShape");
}

Value Model::attribute(InstanceSlot slot, AttributeId id) const {
  // Only explicit attributes are stored in the parameters. Inverse ids give a null Value.
  if (id.kind != AttributeKind::kExplicit || slot.value >= instanceCount()) return {};
  const std::uint64_t* nodes = nodesOf(slot);
  const Node root = unpackNode(nodes, 0);
  if (!isComplex(slot)) {
    // A simple instance's root is its parameter list, so the attribute is member id.index of it.
    if (id.index >= root.a) return {};
    return Value(this, nodes, static_cast<std::uint32_t>(root.b + id.index));
  }
  EntityIndex entity = entityOf(slot);
  if (!entity.valid()) return {};
  const auto& attributes = schema_->entity(entity).attributes;
  if (id.index >= attributes.size()) return {};
  const schema::ExplicitAttribute& attribute = attributes[id.index];
  // In a complex instance each part is a typed value named by an entity. The part named like the
  // entity that declares the attribute is found, and own_index is taken within that part's list.
  // An attribute declared in IFCROOT with own_index 2 is member 2 of the IFCROOT(...) part.
  const std::string& part_name = schema_->entity(attribute.declared_in).upper_name;
  for (std::uint32_t k = 0; k < root.a; ++k) {
    Value part(this, nodes, static_cast<std::uint32_t>(root.b + k));
    if (part.kind() != ValueKind::kTyped || !schema::CaseInsensitiveEqual{}(part.typeName(), part_name)) continue;
    // The typed node's `a` is the index of its list node.
    const Node list = unpackNode(nodes, unpackNode(nodes, static_cast<std::uint32_t>(root.b + k)).a);
    if (attribute.own_index >= list.a) return {};
    return Value(this, nodes, static_cast<std::uint32_t>(list.b + attribute.own_index));
  }
  return {};
}

Value Model::attribute(InstanceSlot slot, std::string_view name) const {
  return attribute(slot, attributeId(entityOf(slot), name));
}

std::span<const InstanceSlot> Model::inverse(InstanceSlot slot, AttributeId id) const {
  EntityIndex entity = entityOf(slot);
  if (id.kind != AttributeKind::kInverse || !entity.valid()) return {};
  const auto& inverses = schema_->entity(entity).inverses;
  if (id.index >= inverses.size()) return {};
  const schema::InverseAttribute& inverse = inverses[id.index];
  // An inverse attribute is answered by the reverse index of its source entity's attribute.
  return referencing(slot, inverse.entity, inverse.for_attribute);
}

std::span<const InstanceSlot> Model::inverse(InstanceSlot slot, std::string_view name) const {
  return inverse(slot, attributeId(entityOf(slot), name));
}

std::span<const InstanceSlot> Model::referencing(InstanceSlot target, EntityIndex source,
                                                 std::string_view attribute_name) const {
  if (!schema_ || !source.valid() || source.value >= schema_->entityCount() || target.value >= instanceCount()) return {};
  AttributeId attribute_id = schema_->findAttribute(source, attribute_name);
  if (attribute_id.kind != AttributeKind::kExplicit) return {};
  Impl& impl = *impl_;
  const auto key = std::make_pair(source.value, attribute_id.index);
  ReferenceIndex* index = nullptr;
  {
    std::shared_lock lock(impl.reference_mutex);
    auto it = impl.references.find(key);
    if (it != impl.references.end()) index = it->second.get();
  }
  if (!index) {
    std::unique_lock lock(impl.reference_mutex);
    auto& entry = impl.references[key];
    if (!entry) entry = std::make_unique<ReferenceIndex>();
    index = entry.get();
  }
  // Built outside the map lock, so indexes for different keys can be built at the same time.
  // Nested lists are walked with an explicit stack, and each valid reference gives a (target,
  // source) pair.
  std::call_once(index->once, [&] {
    std::vector<std::pair<InstanceSlot, InstanceSlot>> pairs;
    std::vector<Value> pending;
    for (InstanceSlot slot : extent(source)) {
      pending.clear();
      pending.push_back(attribute(slot, attribute_id));
      while (!pending.empty()) {
        Value value = pending.back();
        pending.pop_back();
        if (value.kind() == ValueKind::kReference) {
          InstanceSlot referenced = value.reference();
          if (referenced.valid()) pairs.emplace_back(referenced, slot);
        } else if (value.kind() == ValueKind::kList) {
          for (std::size_t k = 0; k < value.size(); ++k) pending.push_back(value[k]);
        }
      }
    }
    std::sort(pairs.begin(), pairs.end());
    // Removes the repeats when one source refers to the same target more than once, e.g. twice in
    // one list.
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    index->targets.reserve(pairs.size());
    index->sources.reserve(pairs.size());
    for (const auto& [to, from] : pairs) {
      index->targets.push_back(to);
      index->sources.push_back(from);
    }
  });
  // Pairs were sorted by target, then source, so the sources for one target come in ascending slot
  // order.
  auto [first, last] = std::equal_range(index->targets.begin(), index->targets.end(), target);
  return std::span<const InstanceSlot>(index->sources.data() + (first - index->targets.begin()),
                                       static_cast<std::size_t>(last - first));
}

// Units -------------------------------------------------------------------------------------

namespace {

// Factor of one IfcNamedUnit instance to its SI unit; `depth` bounds conversion chains.
double namedUnitFactor(const Model& model, InstanceSlot unit, int depth) {
  // Depth over 8 stops conversion chains that loop, with factor 1.
  if (depth > 8 || !unit.valid()) return 1.0;
  const Schema& schema = *model.schema();
  EntityIndex entity = model.entityOf(unit);
  if (model.isKindOf(unit, schema.findEntity("IfcSIUnit"))) {
    Value prefix = model.attribute(unit, "Prefix");
    double factor = prefix.kind() == ValueKind::kEnumeration ? prefixFactor(prefix.enumeration()) : 1.0;
    std::string_view name = model.attribute(unit, "Name").enumeration();
    int power = 1;
    // The prefix factor is raised to the unit's power: MILLI with SQUARE_METRE gives (1e-3)^2 =
    // 1e-6.
    if (name.starts_with("SQUARE_")) power = 2;
    else if (name.starts_with("CUBIC_")) power = 3;
    double result = 1.0;
    for (int i = 0; i < power; ++i) result *= factor;
    return result;
  }
  if (model.isKindOf(unit, schema.findEntity("IfcConversionBasedUnit"))) {
    InstanceSlot measure = model.attribute(unit, "ConversionFactor").reference();
    if (!measure.valid()) return 1.0;
    std::optional<double> value = model.attribute(measure, "ValueComponent").number();
    InstanceSlot base = model.attribute(measure, "UnitComponent").reference();
    // ValueComponent 25.4 with a UnitComponent of MILLI METRE gives 25.4 × 1e-3 = 0.0254. A
    // missing value gives 1.0 whatever the base.
    double base_factor = namedUnitFactor(model, base, depth + 1);
    if (!value) return 1.0;
    return *value * base_factor;
  }
  (void)entity;
  return 1.0;
}

}  // namespace

double Model::unitFactor(std::string_view unit_type) const {
  if (!schema_) return 1.0;
  InstanceSlot assignment;
  auto projects = extent(findEntity("IfcProject"));
  // The first IfcProject's UnitsInContext is used. If there is none, the first IfcUnitAssignment
  // in the file is used.
  if (!projects.empty()) assignment = attribute(projects[0], "UnitsInContext").reference();
  if (!assignment.valid()) {
    auto assignments = extent(findEntity("IfcUnitAssignment"));
    if (!assignments.empty()) assignment = assignments[0];
  }
  if (!assignment.valid()) return 1.0;
  Value units = attribute(assignment, "Units");
  EntityIndex named = findEntity("IfcNamedUnit");
  // The first named unit whose UnitType matches, ignoring case, decides the factor. Other units
  // and non-named units are passed over.
  for (std::size_t k = 0; k < units.size(); ++k) {
    InstanceSlot unit = units[k].reference();
    if (!isKindOf(unit, named)) continue;
    if (!schema::CaseInsensitiveEqual{}(attribute(unit, "UnitType").enumeration(), unit_type)) continue;
    return namedUnitFactor(*this, unit, 0);
  }
  return 1.0;
}

double Model::lengthUnitFactor() const {
  // Both factors are computed together, once, and cached for the model's life.
  std::call_once(impl_->units_once, [&] {
    // A factor that is not a positive finite number cannot scale anything; such a unit counts as
    // absent, so the geometry and everyone who asks for the factor use the same one.
    auto usable = [](double factor) { return factor > 0.0 && std::isfinite(factor) ? factor : 1.0; };
    impl_->length_factor = usable(unitFactor("LENGTHUNIT"));
    impl_->angle_factor = usable(unitFactor("PLANEANGLEUNIT"));
  });
  return impl_->length_factor;
}

double Model::planeAngleUnitFactor() const {
  // Called only to make sure the shared once block has run.
  lengthUnitFactor();
  return impl_->angle_factor;
}

// Value -------------------------------------------------------------------------------------

step::Node Value::node() const { return nodes_ ? unpackNode(nodes_, index_) : Node{}; }

ValueKind Value::kind() const {
  if (!nodes_) return ValueKind::kNull;
  const Node n = node();
  // A reference to an id with no instance reads as null. The other kinds map one to one onto
  // ValueKind by number.
  if (n.kind == NodeKind::kReference && !model_->findInstance(n.b).valid()) return ValueKind::kNull;
  return static_cast<ValueKind>(n.kind);
}

std::int64_t Value::integer() const {
  const Node n = node();
  if (n.kind == NodeKind::kInteger) return static_cast<std::int64_t>(n.b);
  // A real converts with truncation toward zero, e.g. 2.9 gives 2 and -2.9 gives -2.
  if (n.kind == NodeKind::kReal) return static_cast<std::int64_t>(real());
  return 0;
}

double Value::real() const {
  const Node n = node();
  if (n.kind == NodeKind::kReal) {
    double value;
    std::memcpy(&value, &n.b, sizeof value);
    return value;
  }
  // The integer's bits are read as signed before conversion, so negatives stay negative.
  if (n.kind == NodeKind::kInteger) return static_cast<double>(static_cast<std::int64_t>(n.b));
  return 0.0;
}

std::string_view Value::enumeration() const {
  const Node n = node();
  if (n.kind != NodeKind::kEnumeration) return {};
  return model_->bytes().substr(n.b, n.a);
}

std::optional<bool> Value::boolean() const {
  std::string_view e = enumeration();
  // Only an enumeration that reads exactly T or F is a boolean. Anything else, including U, gives
  // nullopt.
  if (e == "T") return true;
  if (e == "F") return false;
  return std::nullopt;
}

std::string_view Value::rawBytes() const {
  const Node n = node();
  if (n.kind != NodeKind::kString && n.kind != NodeKind::kBinary) return {};
  return model_->bytes().substr(n.b, n.a);
}

void Value::appendString(std::string& out) const {
  if (node().kind != NodeKind::kString) return;
  step::decodeStepString(rawBytes(), out);
}

std::string Value::string() const {
  std::string out;
  appendString(out);
  return out;
}

InstanceSlot Value::reference() const {
  const Node n = node();
  if (n.kind != NodeKind::kReference) return {};
  return model_->findInstance(n.b);
}

std::size_t Value::size() const {
  const Node n = node();
  return n.kind == NodeKind::kList ? n.a : 0;
}

Value Value::operator[](std::size_t index) const {
  const Node n = node();
  // Non-lists and indexes past the count give a null Value.
  if (n.kind != NodeKind::kList || index >= n.a) return {};
  return Value(model_, nodes_, static_cast<std::uint32_t>(n.b + index));
}

std::string_view Value::typeName() const {
  const Node n = node();
  if (n.kind != NodeKind::kTyped) return {};
  return model_->bytes().substr(n.b, n.name_length);
}

Value Value::inner() const {
  const Node n = node();
  if (n.kind != NodeKind::kTyped) return {};
  // The typed node's `a` is its list node, and the wrapped value is that list's first member.
  return Value(model_, nodes_, n.a)[0];
}

std::optional<double> Value::number() const {
  Value value = *this;
  // Up to 8 typed wrappers are unwrapped, so IFCLENGTHMEASURE(2.5) gives 2.5.
  for (int depth = 0; depth < 8 && value.kind() == ValueKind::kTyped; ++depth) value = value.inner();
  if (!value.isNumber()) return std::nullopt;
  return value.real();
}

}  // namespace ifcengine::access
