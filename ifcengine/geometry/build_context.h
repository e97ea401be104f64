#pragma once
// Everything a shape builder needs: the model, the settings, tolerances in model units, the table
// of item builders and the per-model record of what could not be built.
//
// Tolerances (all in the model's length unit; derived from the unit, not global constants):
//  - chord_tolerance: largest distance between a curve and its chords, 1 mm at model scale;
//  - point_tolerance: distance below which two points are one, 0.01 mm at model scale or the
//    shape's extent × 1e-9 when larger (see meshTolerance).
// A BuildContext is used by one thread at a time; the parts it shares (Diagnostics, the mapped
// shape cache) are synchronised.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "ifcengine/geometry/model_view.h"
#include "ifcengine/mesh/mesh.h"

namespace ifcengine::geometry {

struct GeometrySettings {
  int circle_segments = 8;        // lower bound of segments for a full circle
  int small_circle_segments = 5;  // lower bound for a full circle of radius below kSmallRadius
};

// Counts of representation items that produced no geometry, by entity name; shared by the
// threads that build one model's shapes.
class Diagnostics {
 public:
  void countUnsupported(const std::string& entity);
  void countFailed(const std::string& entity);
  std::map<std::string, std::uint64_t> unsupported() const;
  std::map<std::string, std::uint64_t> failed() const;
  // Booleans that failed or were refused (the uncut operand kept): by "Entity: reason", and by
  // product (its STEP id; 0 when built outside a product).
  void countBoolean(const std::string& entity, std::string_view reason, std::uint64_t product,
                    std::uint64_t item = 0);
  std::map<std::string, std::uint64_t> booleans() const;
  std::map<std::uint64_t, std::uint64_t> booleanProducts() const;
  // Every such boolean one by one, for reports that name the product and the item.
  struct BooleanRecord {
    std::uint64_t product = 0;  // STEP id, 0 outside a product
    std::uint64_t item = 0;     // STEP id of the boolean or the opening
    std::string entity;
    std::string reason;
    bool operator<(const BooleanRecord& o) const {
      return std::tie(product, item, entity, reason) < std::tie(o.product, o.item, o.entity, o.reason);
    }
  };
  // Sorted, so that the threads' order does not show.
  std::vector<BooleanRecord> booleanRecords() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::uint64_t> unsupported_;
  std::map<std::string, std::uint64_t> failed_;
  std::map<std::string, std::uint64_t> booleans_;
  std::map<std::uint64_t, std::uint64_t> boolean_products_;
  std::vector<BooleanRecord> boolean_records_;
};

class BuildContext;
// Builds the mesh of one representation item in the item's own coordinate system. An empty mesh
// means no geometry. Builders may throw BuildError on malformed input; the caller records it.
using ItemBuilder = std::function<Mesh(BuildContext&, InstanceRef item)>;

struct BuildError {
  std::string what;
};

// Shared, thread-safe cache of meshes of IfcRepresentationMap instances (in the map's own
// coordinates, before MappingTarget), so that repeated mapped items are built once.
class MappedShapeCache {
 public:
  std::shared_ptr<const Mesh> find(InstanceRef map) const;
  std::shared_ptr<const Mesh> insert(InstanceRef map, Mesh mesh);

 private:
  mutable std::mutex mutex_;
  std::map<InstanceRef, std::shared_ptr<const Mesh>> meshes_;
};

class BuildContext {
 public:
  BuildContext(const ModelView& model, GeometrySettings settings, Diagnostics& diagnostics,
               MappedShapeCache& mapped);

  const ModelView& model() const { return model_; }
  const GeometrySettings& settings() const { return settings_; }
  Diagnostics& diagnostics() { return diagnostics_; }
  MappedShapeCache& mappedShapes() { return mapped_; }
  double chordTolerance() const { return chord_tolerance_; }
  double pointTolerance() const { return point_tolerance_; }
  double angleUnit() const { return angle_unit_; }
  // Tolerance to carry with a mesh of the given extent (model units).
  double meshTolerance(double extent) const;
  // True when every coordinate of `mesh` is finite and fits the scene: converted to inches it stays
  // within half the single-precision range, so that the scene's centring (a difference of two such
  // values) cannot overflow either. Geometry beyond that is refused before any boolean or
  // triangulation works on it.
  bool fitsScene(const Mesh& mesh) const;

  // Number of segments for an arc of the given radius and sweep (radians). Rule: the fewest
  // segments whose chords stay within chordTolerance() of the arc (sagitta r(1 - cos(φ/2)) ≤ t),
  // but at least circle_segments per full circle (small_circle_segments when the radius is below
  // 50 mm at model scale), pro rata for a partial arc, at least 1, and at most 256 per full circle.
  int arcSegments(double radius, double sweep) const;

  // Attribute helpers (names as the schema spells them).
  Value attr(InstanceRef ref, std::string_view name) const { return model_.attribute(ref, name); }
  InstanceRef ref(InstanceRef ref, std::string_view name) const;
  std::vector<InstanceRef> refs(InstanceRef ref, std::string_view name) const;
  double real(InstanceRef ref, std::string_view name, double fallback = 0.0) const;
  std::string text(InstanceRef ref, std::string_view name) const;
  std::string entity(InstanceRef ref) const { return model_.entityName(ref); }
  bool is(InstanceRef ref, std::string_view name) const { return model_.isKindOf(ref, name); }

  // Builds one representation item through the builder table: unsupported entities are counted
  // and give an empty mesh; a BuildError is counted as failed and gives an empty mesh.
  Mesh buildItem(InstanceRef item);

  // Bounds the nesting of items, profiles and curves, so that a file whose references form a
  // cycle (a map that maps itself, a profile derived from itself) fails with a BuildError
  // instead of exhausting the stack. Hold one while descending.
  class NestingGuard {
   public:
    explicit NestingGuard(BuildContext& ctx);
    ~NestingGuard() { --ctx_.depth_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

   private:
    BuildContext& ctx_;
  };

  // The product whose shape is being built (set by productShape), for diagnostics.
  InstanceRef product() const { return product_; }
  void setProduct(InstanceRef product) { product_ = product; }

  // Work left to the booleans of the tree of boolean results being built (boolean_support.h).
  std::size_t& booleanWorkLeft() { return boolean_work_left_; }

 private:
  int depth_ = 0;
  std::size_t boolean_work_left_ = 0;
  const ModelView& model_;
  GeometrySettings settings_;
  Diagnostics& diagnostics_;
  MappedShapeCache& mapped_;
  double length_unit_ = 1.0;
  double angle_unit_ = 1.0;
  double chord_tolerance_ = 0.001;
  double point_tolerance_ = 1e-5;
  double max_coordinate_ = 0.0;  // model units; see fitsScene
  InstanceRef product_;
};

// The builder table, keyed by upper-case entity name. Filled once on first use by
// registerCoreBuilders() and registerBooleanBuilders(); read-only afterwards. Builders for
// one representation item return its Mesh in the item's coordinates.
using BuilderTable = std::unordered_map<std::string, ItemBuilder>;
const BuilderTable& builderTable();
void registerCoreBuilders(BuilderTable& table);  // builders.cpp; boolean ones: boolean_hooks.h

std::string upperCase(std::string_view s);

}  // namespace ifcengine::geometry
