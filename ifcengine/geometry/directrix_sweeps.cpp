// Area solids swept along a directrix whose cross-section turns with it: IFC
// IfcSurfaceCurveSweptAreaSolid (the profile's x-axis follows the reference surface's normal) and
// IfcFixedReferenceSweptAreaSolid (the x-axis follows a fixed direction). In both the profile's
// normal is the directrix tangent, so y = tangent x x.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ifcengine/geometry/parametric_curves.h"
#include "ifcengine/geometry/placement.h"
#include "ifcengine/geometry/surfaces.h"
#include "ifcengine/geometry/swept_solids.h"
#include "ifcengine/mesh/mesh_ops.h"

namespace ifcengine::geometry {
namespace {

// Bounds the work of one sweep: stations times profile points.
constexpr std::size_t kMaxSweepPoints = 2'000'000;

// Where the profile's plane sits at one point of the path: p(x, y) = origin + x_axis * x + y_axis * y.
// At a joint the axes are stretched across the bend, so that the section lies in the plane that
// bisects the two segments and both keep the full profile (a mitre).
struct Station {
  Vec3 origin, x_axis, y_axis;
  Vec3 map(const Vec3& q) const { return origin + x_axis * q.x + y_axis * q.y; }
};

Vec3 perpendicularTo(const Vec3& t) {
  const Vec3 a = std::abs(t.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
  return normalized(cross(cross(t, a), t));
}

}  // namespace

Mesh sweepAlongPath(const Profile& profile, std::vector<Vec3> path, const std::function<Vec3(const Vec3&)>& x_ref,
                    const Vec3& start_tangent, const Vec3& end_tangent) {
  Mesh mesh;
  // Repeated points make no segment.
  std::vector<Vec3> pts;
  for (const Vec3& p : path) {
    if (!std::isfinite(length(p))) throw BuildError{"directrix beyond range"};
    if (pts.empty() || length(p - pts.back()) > 1e-12 * (1.0 + length(p))) pts.push_back(p);
  }
  if (pts.size() < 2 || profile.loops.empty()) return mesh;
  std::size_t profile_points = 0;
  for (const auto& l : profile.loops) profile_points += l.line.points.size();
  if (profile_points == 0 || pts.size() > kMaxSweepPoints / profile_points) throw BuildError{"sweep too large"};
  // A directrix whose ends meet sweeps a ring: no caps, the last joint mitred like the others.
  double extent = 0.0;
  for (const Vec3& p : pts) extent = std::max(extent, length(p - pts.front()));
  const bool ring = pts.size() > 3 && length(pts.back() - pts.front()) <= 1e-9 * (1.0 + extent);
  if (ring) pts.pop_back();
  const std::size_t n = pts.size();

  std::vector<Station> stations(n);
  Vec3 last_x{};
  for (std::size_t i = 0; i < n; ++i) {
    const bool has_prev = ring || i > 0, has_next = ring || i + 1 < n;
    const Vec3 d0 = has_prev ? normalized(pts[i] - pts[(i + n - 1) % n]) : Vec3{};
    const Vec3 d1 = has_next ? normalized(pts[(i + 1) % n] - pts[i]) : Vec3{};
    Vec3 t = normalized(d0 + d1);
    if (t == Vec3{}) t = d1 == Vec3{} ? d0 : d1;  // a path that turns back on itself
    // At an open end the curve's own tangent, where given, keeps the cap square to a curved
    // directrix instead of to its first or last chord.
    if (!has_prev && start_tangent != Vec3{}) t = start_tangent;
    if (!has_next && end_tangent != Vec3{}) t = end_tangent;
    Vec3 x = x_ref(pts[i]);
    x = x - t * dot(x, t);
    if (length(x) < 1e-9) x = last_x - t * dot(last_x, t);
    if (length(x) < 1e-9) x = perpendicularTo(t);
    x = normalized(x);
    last_x = x;
    const Vec3 y = cross(t, x);
    Station& s = stations[i];
    s.origin = pts[i];
    s.x_axis = x;
    s.y_axis = y;
    if (has_prev && has_next) {
      const double c = dot(d1, t);  // cosine of half the turn
      const Vec3 bend = normalized(d1 - d0);
      if (c > 0.1 && bend != Vec3{}) {
        const double grow = 1.0 / c - 1.0;
        s.x_axis += bend * (dot(x, bend) * grow);
        s.y_axis += bend * (dot(y, bend) * grow);
      }
    }
  }

  const std::size_t spans = ring ? n : n - 1;
  for (const auto& l : profile.loops) {
    const Polyline& loop = l.line;
    const std::size_t m = loop.points.size();
    if (m < 2) continue;
    const std::size_t edges = profile.closed ? m : m - 1;
    const std::vector<std::uint32_t> faces = edgeFaces(mesh, loop, edges, profile.closed);
    std::vector<std::vector<std::uint32_t>> rings(n);
    for (std::size_t i = 0; i < n; ++i)
      for (const Vec3& q : loop.points) rings[i].push_back(addVertex(mesh, stations[i].map(q)));
    for (std::size_t i = 0; i < spans; ++i) {
      const auto& a = rings[i];
      const auto& b = rings[(i + 1) % n];
      for (std::size_t j = 0; j < edges; ++j) {
        const std::size_t k = (j + 1) % m;
        addTriangle(mesh, faces[j], a[j], a[k], b[k]);
        addTriangle(mesh, faces[j], a[j], b[k], b[j]);
      }
    }
  }
  if (profile.closed && !ring) {
    for (std::size_t end : {std::size_t{0}, n - 1}) {
      Profile placed = profile;
      for (auto& l : placed.loops)
        for (Vec3& q : l.line.points) q = stations[end].map(q);
      addProfileCap(mesh, placed, end == 0);
    }
  }
  if (profile.closed) orientOutward(mesh);
  return mesh;
}

namespace {

// The directrix as points, trimmed by StartParam and EndParam. The trims count on curves whose
// parameter means something on its own (lines, conics, B-splines, trimmed curves, polylines);
// exporters write 0 and 1 for the whole of a longer bounded curve that does not close, which is
// read as that whole. Any other curve is swept whole. On a conic the sweep runs forwards, within
// one turn.
struct Directrix {
  std::vector<Vec3> points;
  Vec3 start_tangent, end_tangent;
};

Directrix readDirectrix(BuildContext& ctx, InstanceRef item) {
  const InstanceRef curve_ref = ctx.ref(item, "Directrix");
  const std::unique_ptr<ParamCurve> curve = readParamCurve(ctx, curve_ref);
  if (!curve) return {};
  const std::string name = upperCase(ctx.entity(curve_ref));
  auto isConic = [&](InstanceRef c) {
    const std::string n = upperCase(ctx.entity(c));
    return n == "IFCCIRCLE" || n == "IFCELLIPSE";
  };
  // A trimmed conic keeps its basis's parameter, an angle.
  const bool conic = isConic(curve_ref) || (name == "IFCTRIMMEDCURVE" && isConic(ctx.ref(curve_ref, "BasisCurve")));
  const bool native = conic || name == "IFCLINE" || name == "IFCPOLYLINE" || name == "IFCTRIMMEDCURVE" ||
                      name.starts_with("IFCBSPLINECURVE") || name.starts_with("IFCRATIONALBSPLINECURVE");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double t0 = ctx.real(item, "StartParam", nan), t1 = ctx.real(item, "EndParam", nan);
  if (conic) {
    t0 *= ctx.angleUnit();
    t1 *= ctx.angleUnit();
  }
  const bool whole_by_convention =
      curve->bounded() && !(curve->period > 0.0) && t0 == 0.0 && t1 == 1.0 && curve->hi - curve->lo != 1.0;
  if (!native || whole_by_convention || !std::isfinite(t0)) t0 = curve->bounded() ? curve->lo : 0.0;
  if (!native || whole_by_convention || !std::isfinite(t1)) {
    if (curve->bounded())
      t1 = curve->hi;
    else if (curve->period > 0.0)
      t1 = t0 + curve->period;
    else
      throw BuildError{"unbounded directrix without EndParam"};
  }
  if (!(t1 != t0)) throw BuildError{"directrix trimmed to nothing"};
  if (curve->period > 0.0) {
    // Forwards within one turn: a sweep beyond it would overlap itself, and trims at huge
    // parameters keep only the angle they stand for.
    const double p = curve->period;
    t0 = std::fmod(t0, p);
    t1 = std::fmod(t1, p);
    if (t0 < 0.0) t0 += p;
    if (t1 < 0.0) t1 += p;
    if (t1 <= t0) t1 += p;
  } else if (curve->bounded()) {
    t0 = std::clamp(t0, curve->lo, curve->hi);
    t1 = std::clamp(t1, curve->lo, curve->hi);
    if (!(t1 != t0)) throw BuildError{"directrix trimmed to nothing"};
  }
  Directrix d;
  for (double t : curve->params(ctx, t0, t1)) d.points.push_back(curve->point(t));
  // Tangents at the ends from a short step inwards along the parameter.
  const double step = 1e-6 * (t1 - t0);
  d.start_tangent = normalized(curve->point(t0 + step) - curve->point(t0));
  d.end_tangent = normalized(curve->point(t1) - curve->point(t1 - step));
  return d;
}

Mesh finish(BuildContext& ctx, InstanceRef item, Mesh mesh) {
  transformMesh(mesh, readPlacement(ctx, ctx.ref(item, "Position")));
  mesh.tolerance = ctx.meshTolerance(length(boundingBox(mesh).size()));
  return mesh;
}

}  // namespace

Mesh buildSurfaceCurveSweptAreaSolid(BuildContext& ctx, InstanceRef item) {
  const Profile profile = readProfile(ctx, ctx.ref(item, "SweptArea"));
  if (profile.loops.empty()) return {};
  const Directrix directrix = readDirectrix(ctx, item);
  const std::vector<Vec3>& path = directrix.points;
  if (path.size() < 2) return {};
  const std::vector<std::unique_ptr<Surface>> candidates = readSurface(ctx, ctx.ref(item, "ReferenceSurface"));
  if (candidates.empty()) return {};
  // Of a swept surface's readings, the one the directrix lies on.
  const Surface* surface = candidates.front().get();
  double best = std::numeric_limits<double>::infinity();
  for (const auto& c : candidates) {
    double worst = 0.0;
    for (std::size_t i = 0; i < path.size(); i += 1 + path.size() / 16)
      worst = std::max(worst, length(c->point(c->project(path[i], nullptr)) - path[i]));
    if (worst < best) {
      best = worst;
      surface = c.get();
    }
  }
  Uv hint{};
  bool has_hint = false;
  Mesh mesh = sweepAlongPath(profile, path, [&](const Vec3& p) {
    const Uv uv = surface->project(p, has_hint ? &hint : nullptr);
    hint = uv;
    has_hint = true;
    return surfaceNormal(*surface, uv);
  }, directrix.start_tangent, directrix.end_tangent);
  return finish(ctx, item, std::move(mesh));
}

Mesh buildFixedReferenceSweptAreaSolid(BuildContext& ctx, InstanceRef item) {
  const Profile profile = readProfile(ctx, ctx.ref(item, "SweptArea"));
  if (profile.loops.empty()) return {};
  Vec3 fixed;
  if (!readDirection(ctx, ctx.ref(item, "FixedReference"), fixed)) throw BuildError{"fixed reference missing"};
  fixed = normalized(fixed);
  const Directrix directrix = readDirectrix(ctx, item);
  const std::vector<Vec3>& path = directrix.points;
  if (path.size() < 2) return {};
  Mesh mesh = sweepAlongPath(profile, path, [&](const Vec3&) { return fixed; }, directrix.start_tangent,
                             directrix.end_tangent);
  return finish(ctx, item, std::move(mesh));
}

}  // namespace ifcengine::geometry
