#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/i_ifc_item.h"

namespace Tolvar::Vexl::IFC::Models::IFC {

// Insertion-ordered map from an IFC entity name to the items registered under it. Keys enumerate
// in the order each was first registered, items in registration order; nothing is removed or
// de-duplicated.
class ItemRegistry {
 public:
  using Items = std::vector<std::shared_ptr<IIfcItem>>;
  using Entry = std::pair<std::string, Items>;

  void Register(const std::string& key, std::shared_ptr<IIfcItem> item) {
    auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted) entries_.emplace_back(key, Items{});
    entries_[it->second].second.push_back(std::move(item));
  }

  const Items* Find(const std::string& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }

  std::size_t KeyCount() const { return entries_.size(); }
  std::size_t ItemCount() const {
    std::size_t total = 0;
    for (const auto& entry : entries_) total += entry.second.size();
    return total;
  }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace Tolvar::Vexl::IFC::Models::IFC
