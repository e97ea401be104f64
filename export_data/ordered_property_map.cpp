#include "export_data/ordered_property_map.h"

#include <fmt/format.h>

#include "common/errors.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

std::size_t OrderedPropertyMap::FindIndex(std::string_view key) const {
  if (index_) {
    const auto it = index_->find(key);
    return it == index_->end() ? kNone : it->second;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].first == key) return i;
  }
  return kNone;
}

const PropertyValue* OrderedPropertyMap::Find(std::string_view key) const {
  const std::size_t i = FindIndex(key);
  return i == kNone ? nullptr : &entries_[i].second;
}

void OrderedPropertyMap::Add(std::string key, PropertyValue value) {
  if (ContainsKey(key)) throw ArgumentError(fmt::format("An item with the same key has already been added. Key: {}", key));
  if (!index_ && entries_.size() >= kIndexThreshold) {
    index_ = std::make_unique<Index>();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
  }
  if (index_) index_->emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(value));
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
