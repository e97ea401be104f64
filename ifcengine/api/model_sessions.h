#pragma once
// The C entry points' bookkeeping: opened models ("sessions") and the handles that stand for
// models, entities, instances, aggregates and geometry instances. Internal to the engine library;
// shared by entry_points.cpp and geometry_entry_points.cpp.
//
// Handles are positive 64-bit numbers: bits 59..62 the kind, bits 32..58 the session serial
// (never reused within a process), bits 0..31 the index + 1 (0 for a model handle). A handle of
// another kind, of a closed model or with an index out of range resolves to nothing.
//
// Geometry state: the geometry layer registers a factory once (setGeometryStateFactory, e.g.
// from a static initialiser in geometry_entry_points.cpp). Each model opened with a schema gets
// the state that the factory creates, right after the open and before sdaiOpenModelBNUnicode
// returns, so that the geometry layer can start parallel work at once; the state is destroyed on
// CloseModel before the model itself. A model opened without a schema gets no state.
//
// Threading: the C entry points are called from one thread; the resolve functions below take a
// lock and may be called from any thread, but the pointers they give are valid only until the
// model is closed.

#include <cstdint>
#include <memory>

#include "ifcengine/access/model.h"

namespace ifcengine::api {

enum class HandleKind : std::uint8_t { kModel = 1, kEntity = 2, kInstance = 3, kAggregate = 4, kGeometry = 5 };

std::int64_t makeHandle(HandleKind kind, std::uint32_t serial, std::uint32_t index_plus_one);
// Splits a handle; false when it is not a handle of `kind`.
bool splitHandle(std::int64_t handle, HandleKind kind, std::uint32_t& serial, std::uint32_t& index_plus_one);

class GeometryState {
 public:
  virtual ~GeometryState() = default;
};
using GeometryStateFactory = std::unique_ptr<GeometryState> (*)(const access::Model& model, std::int64_t model_handle);
void setGeometryStateFactory(GeometryStateFactory factory);

// Model handle -> model (and its geometry state, which may be null). Null when unknown.
const access::Model* resolveModel(std::int64_t model_handle, GeometryState** geometry = nullptr);

struct ResolvedInstance {
  const access::Model* model = nullptr;
  access::InstanceSlot slot;
  std::int64_t model_handle = 0;
  GeometryState* geometry = nullptr;
};
// Instance handle -> model and slot; false when unknown.
bool resolveInstance(std::int64_t instance_handle, ResolvedInstance& out);
// The handle of instance `slot` of the model `model_handle` (0 when either is unknown).
std::int64_t instanceHandle(std::int64_t model_handle, access::InstanceSlot slot);

// Geometry-instance handles: index chosen by the geometry layer (below 2^32 - 1).
std::int64_t geometryHandle(std::int64_t model_handle, std::uint32_t index);
bool resolveGeometryHandle(std::int64_t geometry_handle, std::int64_t& model_handle, std::uint32_t& index);

}  // namespace ifcengine::api
