/*
 * Keeps the process-wide table of open models and packs and unpacks the 64-bit handles that name
 * models, instances, aggregates and geometry. A handle is the kind shifted to bit 59, the session
 * serial masked to 27 bits at bit 32, and an index plus one in the low 32 bits. Resolving splits a
 * handle, checks its kind and looks the serial up under a shared lock. registerSession hands out
 * serials from a counter and runs the geometry factory outside the lock. closeSession removes the
 * session from the table, then destroys its geometry state before its model.
 */
#include <atomic>
#include <shared_mutex>
#include <unordered_map>

#include "ifcengine/api/model_sessions_internal.h"

namespace ifcengine::api {
namespace {

// Kinds 1..5 shifted to bit 59 leave bit 63 clear, so every handle is positive; e.g. instance slot
// 0 of serial 2 is (3 << 59) | (2 << 32) | 1.
constexpr int kKindShift = 59;
constexpr int kSerialShift = 32;
// 27 serial bits give serials 1 to 2^27 - 1; once the counter passes that, registerSession refuses
// every further open, because serials are never reused.
constexpr std::uint64_t kSerialMask = (std::uint64_t{1} << 27) - 1;

struct Registry {
  std::shared_mutex mutex;
  std::unordered_map<std::uint32_t, std::shared_ptr<Session>> sessions;
  std::uint32_t next_serial = 1;
  // Null until the geometry layer registers; sessions opened before that get no geometry state.
  GeometryStateFactory factory = nullptr;
};

Registry& registry() {
  static Registry* instance = new Registry();  // never destroyed: entry points may run at exit
  return *instance;
}

}  // namespace

// The serial is masked to 27 bits, and index_plus_one fills all 32 low bits, so 0 there is
// reserved for model handles.
std::int64_t makeHandle(HandleKind kind, std::uint32_t serial, std::uint32_t index_plus_one) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(kind) << kKindShift) |
                                   ((serial & kSerialMask) << kSerialShift) | index_plus_one);
}

// Rejects non-positive handles, other kinds and serial 0. index_plus_one comes back unchecked, so
// each resolver tests its own range.
bool splitHandle(std::int64_t handle, HandleKind kind, std::uint32_t& serial, std::uint32_t& index_plus_one) {
  if (handle <= 0) return false;
  std::uint64_t bits = static_cast<std::uint64_t>(handle);
  if ((bits >> kKindShift) != static_cast<std::uint64_t>(kind)) return false;
  serial = static_cast<std::uint32_t>((bits >> kSerialShift) & kSerialMask);
  index_plus_one = static_cast<std::uint32_t>(bits & 0xFFFFFFFFu);
  return serial != 0;
}

void setGeometryStateFactory(GeometryStateFactory factory) {
  std::unique_lock lock(registry().mutex);
  registry().factory = factory;
}

// The same (identity, extra) pair always yields the same handle, so repeated reads of one list do
// not grow the table. Refusing near 2^32 entries keeps index + 1 within 32 bits.
std::int64_t Session::aggregateHandle(const Aggregate& aggregate, const void* identity, std::size_t extra) {
  std::lock_guard lock(mutex);
  auto key = std::make_pair(identity, extra);
  auto it = aggregate_ids.find(key);
  if (it != aggregate_ids.end()) return makeHandle(HandleKind::kAggregate, serial, it->second + 1);
  if (aggregates.size() >= 0xFFFFFFF0u) return 0;
  std::uint32_t index = static_cast<std::uint32_t>(aggregates.size());
  aggregates.push_back(aggregate);
  aggregate_ids.emplace(key, index);
  return makeHandle(HandleKind::kAggregate, serial, index + 1);
}

std::int64_t registerSession(std::unique_ptr<access::Model> model, std::shared_ptr<const schema::Schema> schema) {
  Registry& r = registry();
  auto session = std::make_shared<Session>();
  GeometryStateFactory factory;
  {
    std::unique_lock lock(r.mutex);
    // Checked before the increment, so the last serial handed out is exactly kSerialMask.
    if (r.next_serial > kSerialMask) return 0;
    session->serial = r.next_serial++;
    session->handle = makeHandle(HandleKind::kModel, session->serial, 0);
    session->model = std::move(model);
    session->schema = std::move(schema);
    r.sessions.emplace(session->serial, session);
    // The factory is copied under the lock and called after it is released, so the factory runs
    // without the registry lock. The session is already findable while its geometry state is still
    // being made.
    factory = r.factory;
  }
  if (factory && session->schema) session->geometry = factory(*session->model, session->handle);
  return session->handle;
}

std::shared_ptr<Session> findSession(std::uint32_t serial) {
  Registry& r = registry();
  std::shared_lock lock(r.mutex);
  auto it = r.sessions.find(serial);
  return it == r.sessions.end() ? nullptr : it->second;
}

std::shared_ptr<Session> findSessionOf(std::int64_t handle, HandleKind kind, std::uint32_t& index_plus_one) {
  std::uint32_t serial = 0;
  if (!splitHandle(handle, kind, serial, index_plus_one)) return nullptr;
  return findSession(serial);
}

bool closeSession(std::int64_t model_handle) {
  std::uint32_t serial = 0, index = 0;
  // Only a handle with index 0 closes a model; an instance or geometry handle of the same serial
  // fails the kind check.
  if (!splitHandle(model_handle, HandleKind::kModel, serial, index) || index != 0) return false;
  std::shared_ptr<Session> session;
  {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    auto it = r.sessions.find(serial);
    if (it == r.sessions.end()) return false;
    // Leaving the table under the lock makes new lookups fail at once; destruction then happens
    // outside the lock.
    session = std::move(it->second);
    r.sessions.erase(it);
  }
  session->geometry.reset();  // may join worker threads that read the model
  session->model.reset();
  return true;
}

const access::Model* resolveModel(std::int64_t model_handle, GeometryState** geometry) {
  std::uint32_t index = 0;
  auto session = findSessionOf(model_handle, HandleKind::kModel, index);
  if (!session || index != 0) return nullptr;
  if (geometry) *geometry = session->geometry.get();
  return session->model.get();
}

bool resolveInstance(std::int64_t instance_handle, ResolvedInstance& out) {
  std::uint32_t index = 0;
  auto session = findSessionOf(instance_handle, HandleKind::kInstance, index);
  // Index 0 and indices past the model's instance count fail; e.g. with 10 instances,
  // index_plus_one 1..10 map to slots 0..9.
  if (!session || index == 0 || index - 1 >= session->model->instanceCount()) return false;
  out.model = session->model.get();
  out.slot = access::InstanceSlot{index - 1};
  out.model_handle = session->handle;
  out.geometry = session->geometry.get();
  return true;
}

std::int64_t instanceHandle(std::int64_t model_handle, access::InstanceSlot slot) {
  std::uint32_t serial = 0, index = 0;
  // Builds the handle from the model handle's serial alone, without looking the session up.
  if (!slot.valid() || !splitHandle(model_handle, HandleKind::kModel, serial, index)) return 0;
  return makeHandle(HandleKind::kInstance, serial, slot.value + 1);
}

std::int64_t geometryHandle(std::int64_t model_handle, std::uint32_t index) {
  std::uint32_t serial = 0, zero = 0;
  // Index 0xFFFFFFFF would wrap index + 1 to 0, the pattern of a model handle.
  if (index == 0xFFFFFFFFu || !splitHandle(model_handle, HandleKind::kModel, serial, zero)) return 0;
  return makeHandle(HandleKind::kGeometry, serial, index + 1);
}

bool resolveGeometryHandle(std::int64_t geometry_handle, std::int64_t& model_handle, std::uint32_t& index) {
  std::uint32_t serial = 0, index_plus_one = 0;
  // The session must still be open, but the index itself is not checked here; the geometry layer's
  // lookup decides whether it names anything.
  if (!splitHandle(geometry_handle, HandleKind::kGeometry, serial, index_plus_one) || index_plus_one == 0) return false;
  if (!findSession(serial)) return false;
  model_handle = makeHandle(HandleKind::kModel, serial, 0);
  index = index_plus_one - 1;
  return true;
}

}  // namespace ifcengine::api
