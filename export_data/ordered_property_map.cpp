/*
 * Entries sit in a vector in insertion order; a linear-probing index of entry numbers is added
 * once the map is large. FindIndex scans linearly while there is no index and probes it otherwise.
 * Add starts the index when the map already holds kIndexThreshold entries, and doubles it before
 * it would pass half full.
 */
#include "export_data/ordered_property_map.h"

#include <fmt/format.h>

#include "common/errors.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

std::size_t OrderedPropertyMap::FindIndex(std::string_view key) const {
  if (slots_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) return i;
    }
    return kNone;
  }
  const std::size_t hash = Hash(key);
  const std::size_t mask = slots_.size() - 1;
  // The probe stops at the first empty slot. One always exists because the index is kept at most
  // half full.
  for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const std::size_t entry = slots_[slot] - 1;
    if (hashes_[entry] == hash && entries_[entry].first == key) return entry;
  }
  return kNone;
}

const PropertyValue* OrderedPropertyMap::Find(std::string_view key) const {
  const std::size_t i = FindIndex(key);
  return i == kNone ? nullptr : &entries_[i].second;
}

void OrderedPropertyMap::Insert(std::size_t entry) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hashes_[entry] & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  // The slot stores entry + 1, so that 0 can keep meaning an empty slot.
  slots_[slot] = static_cast<std::uint32_t>(entry + 1);
}

void OrderedPropertyMap::Rebuild(std::size_t slotCount) {
  slots_.assign(slotCount, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) Insert(i);
}

void OrderedPropertyMap::Add(SharedText key, PropertyValue value) {
  if (ContainsKey(key)) {
    throw ArgumentError(fmt::format("An item with the same key has already been added. Key: {}", key.str()));
  }
  // On the 17th Add (16 entries present), every existing key is hashed once and the index starts
  // with 64 slots.
  if (slots_.empty() && entries_.size() >= kIndexThreshold) {
    hashes_.reserve(entries_.capacity());
    for (const auto& entry : entries_) hashes_.push_back(Hash(entry.first));
    Rebuild(4 * kIndexThreshold);
  }
  if (!slots_.empty()) {
    hashes_.push_back(Hash(key));
    // The new key's hash is pushed before the entry itself, so Rebuild only inserts the old
    // entries. Example: with 64 slots, adding a 33rd entry gives 66 > 64, so the index grows to
    // 128 slots first.
    if (2 * (entries_.size() + 1) > slots_.size()) Rebuild(2 * slots_.size());
  }
  entries_.emplace_back(std::move(key), std::move(value));
  if (!slots_.empty()) Insert(entries_.size() - 1);
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
