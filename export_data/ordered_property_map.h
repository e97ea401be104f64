#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "export_data/shared_text.h"
#include "model/i_ifc_model.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// The value of one "Properties" entry: absent (std::monostate), a text, or a list of texts whose
// entries may themselves be absent.
using PropertyValue = std::variant<std::monostate, std::string, Models::IFC::TextList>;

// A map from text keys to property values that enumerates its entries in insertion order. Keys
// compare exactly, byte for byte; they are shared texts, as most keys repeat from element to
// element and a document builder hands the same key to many maps. Entries are never removed. Small maps (the common case: a few
// dozen properties per element) are searched linearly; a hash index is built once a map grows
// past kIndexThreshold entries, so look-ups stay constant-time on large maps too.
class OrderedPropertyMap {
 public:
  using Entry = std::pair<SharedText, PropertyValue>;

  bool ContainsKey(std::string_view key) const { return FindIndex(key) != kNone; }
  // Null when the key is not in the map.
  const PropertyValue* Find(std::string_view key) const;
  // Adds a new entry at the end; throws ArgumentError when the key is already present.
  void Add(SharedText key, PropertyValue value);
  // Makes room for `count` entries in all, so that adding that many moves no entry.
  void Reserve(std::size_t count) { entries_.reserve(count); }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kIndexThreshold = 16;

  static std::size_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  std::size_t FindIndex(std::string_view key) const;
  void Insert(std::size_t entry);  // into the index, which has room
  void Rebuild(std::size_t slotCount);

  // The index is open addressing over entry numbers (linear probing, at most half full): slot
  // value 0 is empty, n is entry n - 1. Each entry's hash is kept beside it, so growing the index
  // hashes no key again and a probe compares keys only on equal hashes. Nothing is allocated per
  // entry, which matters for the many maps of a large document.
  std::vector<Entry> entries_;
  std::vector<std::size_t> hashes_;   // per entry, once the index exists
  std::vector<std::uint32_t> slots_;  // empty until the map is large; a power of two in size
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
