#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "model/i_ifc_model.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// The value of one "Properties" entry: absent (std::monostate), a text, or a list of texts whose
// entries may themselves be absent.
using PropertyValue = std::variant<std::monostate, std::string, Models::IFC::TextList>;

// A map from text keys to property values that enumerates its entries in insertion order. Keys
// compare exactly, byte for byte. Entries are never removed. Small maps (the common case: a few
// dozen properties per element) are searched linearly; a hash index is built once a map grows
// past kIndexThreshold entries, so look-ups stay constant-time on large maps too.
class OrderedPropertyMap {
 public:
  using Entry = std::pair<std::string, PropertyValue>;

  bool ContainsKey(std::string_view key) const { return FindIndex(key) != kNone; }
  // Null when the key is not in the map.
  const PropertyValue* Find(std::string_view key) const;
  // Adds a new entry at the end; throws ArgumentError when the key is already present.
  void Add(std::string key, PropertyValue value);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kIndexThreshold = 16;

  std::size_t FindIndex(std::string_view key) const;

  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  using Index = std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>>;

  std::vector<Entry> entries_;
  std::unique_ptr<Index> index_;  // null until the map is large
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
