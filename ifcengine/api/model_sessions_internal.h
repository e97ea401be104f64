#pragma once
// Session table of the C entry points (see model_sessions.h); used by entry_points.cpp only.

#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "ifcengine/api/model_sessions.h"

namespace ifcengine::api {

// An aggregate handed out: a list value of an instance, or a list of instances (extent, inverse).
struct Aggregate {
  access::Value list;
  std::span<const access::InstanceSlot> slots;
  bool is_slots = false;
};

struct Session {
  std::uint32_t serial = 0;
  std::int64_t handle = 0;
  std::shared_ptr<const schema::Schema> schema;
  std::unique_ptr<access::Model> model;
  std::unique_ptr<GeometryState> geometry;
  std::mutex mutex;  // guards the aggregate table
  std::vector<Aggregate> aggregates;
  std::map<std::pair<const void*, std::size_t>, std::uint32_t> aggregate_ids;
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
