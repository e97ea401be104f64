#pragma once
// Session table of the C entry points (see model_sessions.h); used by entry_points.cpp only.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ifcengine/api/model_sessions.h"

namespace ifcengine::api {

// An aggregate handed out: a list value of an instance, or a list of instances (extent, inverse).
struct Aggregate {
  access::Value list;
  std::span<const access::InstanceSlot> slots;
  bool is_slots = false;
};

// What an aggregate is handed out for: the list's nodes or slots, and which part of them.
using AggregateKey = std::pair<const void*, std::size_t>;
struct AggregateKeyHash {
  std::size_t operator()(const AggregateKey& k) const {
    return std::hash<const void*>()(k.first) ^ (k.second * 0x9E3779B97F4A7C15ull);
  }
};

struct Session {
  std::uint32_t serial = 0;
  std::int64_t handle = 0;
  std::shared_ptr<const schema::Schema> schema;
  std::unique_ptr<access::Model> model;
  std::unique_ptr<GeometryState> geometry;
  std::mutex mutex;  // guards the aggregate table
  // A deque and a hash: a model's load hands out an aggregate per relation and per list
  // attribute read, hundreds of thousands for a large model.
  std::deque<Aggregate> aggregates;
  std::unordered_map<AggregateKey, std::uint32_t, AggregateKeyHash> aggregate_ids;
  // Entity keywords of instances the schema does not know but that have the product layout;
  // their entity handles number on after the schema's entities (guarded by `mutex`).
  std::vector<std::string> unknown_entities;
  std::map<std::string, std::uint32_t, std::less<>> unknown_entity_ids;

  std::int64_t aggregateHandle(const Aggregate& aggregate, const void* identity, std::size_t extra);
};

std::int64_t registerSession(std::unique_ptr<access::Model> model, std::shared_ptr<const schema::Schema> schema);
std::shared_ptr<Session> findSession(std::uint32_t serial);
std::shared_ptr<Session> findSessionOf(std::int64_t handle, HandleKind kind, std::uint32_t& index_plus_one);
bool closeSession(std::int64_t model_handle);

}  // namespace ifcengine::api
