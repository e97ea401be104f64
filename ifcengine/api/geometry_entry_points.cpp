// The geometry C entry points: argument conversion and forwarding to the shape cache of the
// model (geometry/shape_cache.h). No exception leaves an entry point; a failure answers nothing.
#define IFCENGINE_BUILDING
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>

#include "ifcengine/api/ifcengine_api.h"
#include "ifcengine/api/model_sessions.h"
#include "ifcengine/geometry/access_view.h"
#include "ifcengine/geometry/shape_cache.h"

namespace {

using ifcengine::RenderBuffers;
using namespace ifcengine::geometry;

// Engine-wide settings: they hold until set again (any model).
std::atomic<int> g_circle_segments{8};
// Both counts are clamped to 3..256 when stored by circleSegments and again when read by
// currentSettings.
std::atomic<int> g_small_circle_segments{5};
// Read at each UpdateInstanceVertexBuffer call, so a SetDefaultColor affects the next fill even of
// a shape already calculated.
std::atomic<std::uint32_t> g_default_color{0x7A7A7AFFu};

// Bound on the finished, untaken shapes (the cache starts far lower and grows only while the caller
// finds its shapes unstarted).
constexpr std::size_t kAheadMemoryCap = std::size_t{512} << 20;
// Only the last four calculated instances can be filled; calculating a fifth drops the oldest,
// whose buffer and face calls then answer 0.
constexpr std::size_t kRecentShapes = 4;  // shapes kept after CalculateInstance for the buffer calls

unsigned workerThreads() {
  // atoi yields 0 for non-numeric text, so such a value passes 0 workers to the cache; larger
  // values are cut to 64.
  if (const char* env = std::getenv("IFCENGINE_THREADS")) return static_cast<unsigned>(std::clamp(std::atoi(env), 0, 64));
  // A worker per core beside the calling thread, which takes the shapes (and builds those that no
  // worker has reached yet), but at most 4: the caller's own work on each item is the limit then,
  // and more workers only compete with it for the cores and raise the peak memory (measured on the
  // synthetic 100 MB model: 2 to 4 workers as fast as 7, 7 with 30 MB more).
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0; that and one core both give 1 worker. E.g. 8 cores give 7,
  // clamped to 4.
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
}

// Built fresh at each call, so calculate can compare the engine-wide counts of now against those
// the cache was built with.
GeometrySettings currentSettings() {
  GeometrySettings s;
  s.circle_segments = std::clamp(g_circle_segments.load(), 3, 256);
  s.small_circle_segments = std::clamp(g_small_circle_segments.load(), 3, 256);
  return s;
}

class GeometryModel final : public ifcengine::api::GeometryState {
 public:
  // Products to prefetch are every IfcProduct except the IfcFeatureElementSubtraction instances;
  // the cache starts with the settings current when the model opens. binary_search needs the
  // openings list in ascending order.
  explicit GeometryModel(const ifcengine::access::Model& model) : view_(model) {
    std::vector<InstanceRef> products;
    const std::vector<InstanceRef> openings = view_.instancesOf("IfcFeatureElementSubtraction");
    for (InstanceRef p : view_.instancesOf("IfcProduct"))
      if (!std::binary_search(openings.begin(), openings.end(), p)) products.push_back(p);
    cache_ = std::make_unique<ShapeCache>(view_, currentSettings(), std::move(products), workerThreads(), kAheadMemoryCap);
  }

  // Shape of the instance under the current settings, kept for the buffer calls that follow.
  std::shared_ptr<const RenderBuffers> calculate(ifcengine::access::InstanceSlot slot) {
    // A non-product gets an empty shape, so CalculateInstance answers 0 for it. A product under
    // the cache's own settings is taken from the cache. After circleSegments changed the counts,
    // the shape is built here on the calling thread with a fresh MappedShapeCache, bypassing the
    // prebuilt shapes.
    const InstanceRef ref = AccessModelView::refOf(slot);
    std::shared_ptr<const RenderBuffers> shape;
    if (!view_.isKindOf(ref, "IfcProduct")) {
      shape = std::make_shared<const RenderBuffers>();
    } else if (sameSettings(cache_->settings(), currentSettings())) {
      shape = cache_->take(ref);
    } else {
      MappedShapeCache mapped;
      shape = std::make_shared<const RenderBuffers>(
          buildRenderShape(view_, currentSettings(), cache_->diagnostics(), mapped, ref));
    }
    // Drops any earlier entry for this slot, so recalculating an instance moves it to the newest
    // position instead of keeping two copies.
    recent_.erase(std::remove_if(recent_.begin(), recent_.end(), [&](const auto& e) { return e.first == slot; }),
                  recent_.end());
    // Oldest entries go first; e.g. after A, B, C, D, E only B to E remain.
    recent_.emplace_back(slot, shape);
    while (recent_.size() > kRecentShapes) recent_.pop_front();
    return shape;
  }

  // Linear scan of at most four entries; null when the slot was not among the recent calculations.
  const RenderBuffers* find(ifcengine::access::InstanceSlot slot) const {
    for (const auto& [s, shape] : recent_)
      if (s == slot) return shape.get();
    return nullptr;
  }

 private:
  // Only the two segment counts decide whether cached shapes still fit.
  static bool sameSettings(const GeometrySettings& a, const GeometrySettings& b) {
    return a.circle_segments == b.circle_segments && a.small_circle_segments == b.small_circle_segments;
  }

  AccessModelView view_;
  std::unique_ptr<ShapeCache> cache_;
  std::deque<std::pair<ifcengine::access::InstanceSlot, std::shared_ptr<const RenderBuffers>>> recent_;
};

// Registered with the session table as the geometry factory; the model handle argument is not
// used.
std::unique_ptr<ifcengine::api::GeometryState> makeGeometryState(const ifcengine::access::Model& model, std::int64_t) {
  return std::make_unique<GeometryModel>(model);
}

// The comma expression runs the registration during static initialisation and stores true;
// setFormat refers to kRegistered.
const bool kRegistered = (ifcengine::api::setGeometryStateFactory(&makeGeometryState), true);

// Null when the handle is unknown or its model has no geometry state.
GeometryModel* modelOfInstance(std::int64_t instance, ifcengine::api::ResolvedInstance& resolved) {
  if (!ifcengine::api::resolveInstance(instance, resolved) || !resolved.geometry) return nullptr;
  return static_cast<GeometryModel*>(resolved.geometry);
}

// A geometry handle carries the model serial and the instance slot. It reaches a shape only while
// the model is open and that slot is among its recent calculations.
const RenderBuffers* shapeOfGeometryHandle(std::int64_t geometry_instance) {
  std::int64_t model_handle = 0;
  std::uint32_t index = 0;
  if (!ifcengine::api::resolveGeometryHandle(geometry_instance, model_handle, index)) return nullptr;
  ifcengine::api::GeometryState* state = nullptr;
  if (!ifcengine::api::resolveModel(model_handle, &state) || !state) return nullptr;
  return static_cast<GeometryModel*>(state)->find(ifcengine::access::InstanceSlot{index});
}

const RenderBuffers* shapeOfInstance(std::int64_t instance) {
  ifcengine::api::ResolvedInstance resolved;
  GeometryModel* g = modelOfInstance(instance, resolved);
  return g ? g->find(resolved.slot) : nullptr;
}

}  // namespace

// All three arguments are ignored.
void setFormat(std::int64_t, std::int64_t, std::int64_t) {
  // One buffer layout only: 10 doubles per vertex (position, normal, colour, zeros).
  (void)kRegistered;
}

// Accepts and ignores every argument.
void setFilter(std::int64_t, std::int64_t, std::int64_t) {}

// Applies to later CalculateInstance calls of every open model. Models whose cache was built with
// other counts then build each shape on the calling thread.
void circleSegments(std::int64_t circles, std::int64_t small_circles) {
  g_circle_segments = static_cast<int>(std::clamp<std::int64_t>(circles, 3, 256));
  g_small_circle_segments = static_cast<int>(std::clamp<std::int64_t>(small_circles, 3, 256));
}

// The counts are zeroed first, so every failure leaves them at 0; the transformation count always
// stays 0.
std::int64_t CalculateInstance(std::int64_t instance, std::int64_t* vertex_count, std::int64_t* index_count,
                               std::int64_t* transformation_count) {
  try {
    if (vertex_count) *vertex_count = 0;
    if (index_count) *index_count = 0;
    if (transformation_count) *transformation_count = 0;
    ifcengine::api::ResolvedInstance resolved;
    GeometryModel* g = modelOfInstance(instance, resolved);
    if (!g) return 0;
    const std::shared_ptr<const RenderBuffers> shape = g->calculate(resolved.slot);
    if (vertex_count) *vertex_count = static_cast<std::int64_t>(shape->vertices.size());
    if (index_count) *index_count = static_cast<std::int64_t>(shape->indices.size());
    // A non-product or an empty shape still enters the recent list but answers 0; 1 means there
    // are indices to fetch.
    return shape->indices.empty() ? 0 : 1;
  } catch (...) {
    return 0;
  }
}

// Gives 0 when the instance belongs to another model or its model has no geometry state. The
// handle needs no prior CalculateInstance, but the buffer calls find data only after one.
void owlGetInstance(std::int64_t model, std::int64_t instance, std::int64_t* geometry_instance) {
  try {
    if (!geometry_instance) return;
    *geometry_instance = 0;
    ifcengine::api::ResolvedInstance resolved;
    if (!modelOfInstance(instance, resolved) || resolved.model_handle != model) return;
    *geometry_instance = ifcengine::api::geometryHandle(model, resolved.slot.value);
  } catch (...) {
  }
}

// Only the diffuse colour is kept, and it holds for every model.
void SetDefaultColor(std::int64_t, std::uint32_t, std::uint32_t diffuse, std::uint32_t, std::uint32_t) {
  g_default_color = diffuse;
}

// The caller supplies room for vertex count × 10 doubles, the count from CalculateInstance; the
// return is the number of vertices written.
std::int64_t UpdateInstanceVertexBuffer(std::int64_t geometry_instance, double* vertex_buffer) {
  try {
    const RenderBuffers* shape = shapeOfGeometryHandle(geometry_instance);
    if (!shape || !vertex_buffer) return 0;
    const std::uint32_t fallback = g_default_color;
    double* out = vertex_buffer;
    for (const auto& v : shape->vertices) {
      out[0] = v.position.x;
      out[1] = v.position.y;
      out[2] = v.position.z;
      out[3] = v.normal.x;
      out[4] = v.normal.y;
      out[5] = v.normal.z;
      const std::uint64_t colour = v.has_color ? v.color : fallback;  // low 32 bits, little-endian
      // The bytes are copied, not converted to a number: e.g. 0x7A7A7AFF is stored as raw bits,
      // not as 2054847743.0, so readers must reinterpret the slot.
      std::memcpy(&out[6], &colour, sizeof colour);
      out[7] = out[8] = out[9] = 0.0;
      out += 10;
    }
    return static_cast<std::int64_t>(shape->vertices.size());
  } catch (...) {
    return 0;
  }
}

// The caller supplies room for index count 32-bit values; each index is narrowed to int32.
std::int64_t UpdateInstanceIndexBuffer(std::int64_t geometry_instance, std::int32_t* index_buffer) {
  try {
    const RenderBuffers* shape = shapeOfGeometryHandle(geometry_instance);
    if (!shape || !index_buffer) return 0;
    for (std::size_t i = 0; i < shape->indices.size(); ++i) index_buffer[i] = static_cast<std::int32_t>(shape->indices[i]);
    return static_cast<std::int64_t>(shape->indices.size());
  } catch (...) {
    return 0;
  }
}

// Counts the faces of the instance's recently calculated shape; 0 when it is not among the last
// four calculations.
std::int64_t getConceptualFaceCnt(std::int64_t instance) {
  try {
    const RenderBuffers* shape = shapeOfInstance(instance);
    return shape ? static_cast<std::int64_t>(shape->faces.size()) : 0;
  } catch (...) {
    return 0;
  }
}

std::int64_t getConceptualFaceEx(std::int64_t instance, std::int64_t index, std::int64_t* start_index_triangles,
                                 std::int64_t* no_indices_triangles, std::int64_t* start_index_lines,
                                 std::int64_t* no_indices_lines, std::int64_t* start_index_points,
                                 std::int64_t* no_indices_points, std::int64_t* start_index_face_polygons,
                                 std::int64_t* no_indices_face_polygons, std::int64_t* start_index_conceptual_face_polygons,
                                 std::int64_t* no_indices_conceptual_face_polygons) {
  try {
    // Every non-null cell is zeroed before anything can fail, so each failure leaves all cells at
    // 0.
    for (std::int64_t* cell : {start_index_triangles, no_indices_triangles, start_index_lines, no_indices_lines,
                               start_index_points, no_indices_points, start_index_face_polygons, no_indices_face_polygons,
                               start_index_conceptual_face_polygons, no_indices_conceptual_face_polygons})
      if (cell) *cell = 0;
    const RenderBuffers* shape = shapeOfInstance(instance);
    if (!shape || index < 0 || static_cast<std::size_t>(index) >= shape->faces.size()) return 0;
    const auto& face = shape->faces[static_cast<std::size_t>(index)];
    if (start_index_triangles) *start_index_triangles = face.first_index;
    if (no_indices_triangles) *no_indices_triangles = face.index_count;
    // Returns the index itself, so face 0 and a failure both answer 0; only the counts tell them
    // apart.
    return index;
  } catch (...) {
    return 0;
  }
}
