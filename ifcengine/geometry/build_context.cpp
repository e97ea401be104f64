/*
 * Implements the shared services of shape building. Diagnostics and MappedShapeCache each guard
 * their containers with one mutex, so the threads building one model can count failures and share
 * mapped meshes; readers get copies taken under the lock. BuildContext derives its tolerances and
 * coordinate bound from the model's units once, in the constructor, and wraps ModelView attribute
 * access. buildItem is the entry point: it looks up the builder by upper-cased entity name, holds
 * a NestingGuard around the call, refuses out-of-range meshes, colours uncoloured faces with the
 * item's style, and turns a BuildError into a failure count and an empty mesh.
 */
#include "ifcengine/geometry/build_context.h"

#include "ifcengine/geometry/boolean_hooks.h"
#include "ifcengine/geometry/styles.h"
#include "ifcengine/mesh/mesh_ops.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>

namespace ifcengine::geometry {

std::string upperCase(std::string_view s) {
  std::string out(s);
  // std::toupper needs a value representable as unsigned char, so negative chars are cast first.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Keys are entity names exactly as the model spells them, so two spellings of one entity are
// counted apart.
void Diagnostics::countUnsupported(const std::string& entity) {
  std::lock_guard lock(mutex_);
  ++unsupported_[entity];
}
void Diagnostics::countFailed(const std::string& entity) {
  std::lock_guard lock(mutex_);
  ++failed_[entity];
}
// A copy is returned so that callers can read it while other threads keep counting.
std::map<std::string, std::uint64_t> Diagnostics::unsupported() const {
  std::lock_guard lock(mutex_);
  return unsupported_;
}
std::map<std::string, std::uint64_t> Diagnostics::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

// One call feeds three views at once: the count under "Entity: reason", the count for the product
// id, and the full record list.
void Diagnostics::countBoolean(const std::string& entity, std::string_view reason, std::uint64_t product,
                               std::uint64_t item) {
  std::lock_guard lock(mutex_);
  ++booleans_[entity + ": " + std::string(reason)];
  ++boolean_products_[product];
  boolean_records_.push_back(BooleanRecord{product, item, entity, std::string(reason)});
}
// The list is copied under the lock and sorted outside it, so counting threads wait only for the
// copy.
std::vector<Diagnostics::BooleanRecord> Diagnostics::booleanRecords() const {
  std::vector<BooleanRecord> out;
  {
    std::lock_guard lock(mutex_);
    out = boolean_records_;
  }
  std::sort(out.begin(), out.end());
  return out;
}
std::map<std::string, std::uint64_t> Diagnostics::booleans() const {
  std::lock_guard lock(mutex_);
  return booleans_;
}
std::map<std::uint64_t, std::uint64_t> Diagnostics::booleanProducts() const {
  std::lock_guard lock(mutex_);
  return boolean_products_;
}

// nullptr means not built yet; two threads may then both build the same map, and insert settles
// which copy is kept.
std::shared_ptr<const Mesh> MappedShapeCache::find(InstanceRef map) const {
  std::lock_guard lock(mutex_);
  auto it = meshes_.find(map);
  return it == meshes_.end() ? nullptr : it->second;
}
// Callers should use the returned pointer rather than their own mesh, since a losing insert gets
// back the mesh already stored.
std::shared_ptr<const Mesh> MappedShapeCache::insert(InstanceRef map, Mesh mesh) {
  std::lock_guard lock(mutex_);
  // The first insert wins; a mesh built twice by two threads is identical anyway.
  auto [it, fresh] = meshes_.emplace(map, std::make_shared<const Mesh>(std::move(mesh)));
  return it->second;
}

BuildContext::BuildContext(const ModelView& model, GeometrySettings settings, Diagnostics& diagnostics,
                           MappedShapeCache& mapped)
    : model_(model), settings_(settings), diagnostics_(diagnostics), mapped_(mapped) {
  length_unit_ = model.lengthUnitInMetres();
  // The negated test also catches NaN, zero and negative units, which fall back to 1 (the model
  // unit taken as a metre).
  if (!(length_unit_ > 0.0) || !std::isfinite(length_unit_)) length_unit_ = 1.0;
  angle_unit_ = model.planeAngleUnitInRadians();
  if (!(angle_unit_ > 0.0) || !std::isfinite(angle_unit_)) angle_unit_ = 1.0;
  // For a millimetre model (unit 0.001) this gives a chord tolerance of 1 and a point tolerance of
  // 0.01 model units.
  chord_tolerance_ = 0.001 / length_unit_;
  point_tolerance_ = 1e-5 / length_unit_;
  constexpr double kMetresPerInch = 0.0254;
  // Half the float maximum, read as inches, converted to metres and then to model units.
  max_coordinate_ = 0.5 * std::numeric_limits<float>::max() * kMetresPerInch / length_unit_;
}

// Infinities also fail the comparisons; an empty mesh passes.
bool BuildContext::fitsScene(const Mesh& mesh) const {
  // Written so that NaN fails every comparison.
  return std::all_of(mesh.vertices.begin(), mesh.vertices.end(), [&](const Vec3& p) {
    return std::abs(p.x) <= max_coordinate_ && std::abs(p.y) <= max_coordinate_ && std::abs(p.z) <= max_coordinate_;
  });
}

double BuildContext::meshTolerance(double extent) const {
  // Example in metres: an extent of 1e5 gives 1e-4, which exceeds the 1e-5 point tolerance and is
  // used.
  return std::max(point_tolerance_, std::abs(extent) * 1e-9);
}

int BuildContext::arcSegments(double radius, double sweep) const {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  constexpr int kMaxPerCircle = 256;
  sweep = std::min(std::abs(sweep), kTwoPi);
  radius = std::abs(radius);
  // Zero, negative-after-abs or NaN sweep or radius and an infinite radius all give one segment;
  // the clamp to a full turn comes first.
  if (!(radius > 0.0) || !(sweep > 0.0) || !std::isfinite(radius)) return 1;
  const double small_radius = 0.05 / length_unit_;
  const int lower_full = radius < small_radius ? settings_.small_circle_segments : settings_.circle_segments;
  double per_circle = kMaxPerCircle;
  if (chord_tolerance_ < radius) {
    // Example in metres: radius 1, tolerance 0.001 gives a step of about 0.0894 rad, so 71 per
    // circle; a half turn then needs 36.
    const double step = 2.0 * std::acos(1.0 - chord_tolerance_ / radius);
    per_circle = std::min<double>(kMaxPerCircle, std::ceil(kTwoPi / step));
  } else {
    // A radius within the chord tolerance is covered by any chord, so only the lower bounds below
    // apply.
    per_circle = 0;
  }
  // At least 3 per full circle even if the settings ask for fewer.
  per_circle = std::max<double>(per_circle, std::max(lower_full, 3));
  // The 1e-9 keeps an exact multiple such as a quarter of 8 from rounding up to one extra segment.
  return std::max(1, static_cast<int>(std::ceil(per_circle * sweep / kTwoPi - 1e-9)));
}

InstanceRef BuildContext::ref(InstanceRef r, std::string_view name) const {
  const Value v = model_.attribute(r, name);
  // Any non-reference value, including a missing attribute, gives a null InstanceRef.
  return v.kind == Value::Kind::kRef ? v.ref : InstanceRef{};
}

std::vector<InstanceRef> BuildContext::refs(InstanceRef r, std::string_view name) const {
  std::vector<InstanceRef> out;
  const Value v = model_.attribute(r, name);
  // A non-list gives an empty result, and non-reference elements of a list are skipped.
  if (v.kind != Value::Kind::kList) return out;
  for (const Value& e : v.list)
    if (e.kind == Value::Kind::kRef) out.push_back(e.ref);
  return out;
}

double BuildContext::real(InstanceRef r, std::string_view name, double fallback) const {
  return model_.attribute(r, name).number(fallback);
}

std::string BuildContext::text(InstanceRef r, std::string_view name) const {
  return model_.attribute(r, name).text;
}

const BuilderTable& builderTable() {
  // A function-local static is initialised once even when several threads call this first; the
  // core entries exist before the boolean registration runs.
  static const BuilderTable table = [] {
    BuilderTable t;
    registerCoreBuilders(t);
    registerBooleanBuilders(t);
    return t;
  }();
  return table;
}

BuildContext::NestingGuard::NestingGuard(BuildContext& ctx) : ctx_(ctx) {
  constexpr int kMaxNesting = 64;  // real models nest a few levels; cycles hit this at once
  // The depth is undone before throwing because a constructor that throws never reaches the
  // destructor; the 65th nested guard throws.
  if (++ctx_.depth_ > kMaxNesting) {
    --ctx_.depth_;
    throw BuildError{"nesting too deep (a reference cycle?)"};
  }
}

Mesh BuildContext::buildItem(InstanceRef item) {
  const std::string name = model_.entityName(item);
  const BuilderTable& table = builderTable();
  // Upper-casing lets entity names in any case match the table's keys.
  auto it = table.find(upperCase(name));
  if (it == table.end()) {
    // An empty name gives an empty mesh without being counted.
    if (!name.empty()) diagnostics_.countUnsupported(name);
    return {};
  }
  try {
    // The guard sits inside the try, so a too-deep nesting fails the innermost item, which is
    // counted and returns empty, and the outer items carry on.
    NestingGuard guard(*this);
    Mesh mesh = it->second(*this, item);
    // Checked before colouring, so refused geometry is never styled.
    if (!fitsScene(mesh)) throw BuildError{"coordinates not finite or beyond the scene's range"};
    // An item's style colours the faces its parts left uncoloured (a mapped item's style applies
    // to the inner items without one).
    if (!mesh.empty())
      if (auto c = itemColor(*this, item)) colorUncoloredFaces(mesh, *c);
    return mesh;
  } catch (const BuildError&) {
    diagnostics_.countFailed(name);
    return {};
  }
}

}  // namespace ifcengine::geometry
