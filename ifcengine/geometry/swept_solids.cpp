/*
 * Builds triangle meshes for swept solids: straight and tapered extrusions, revolutions, and round
 * tubes along a polyline, plus entry points that read these from IFC instances through
 * BuildContext. Each side wall gets one mesh face per run of equal edge groups (from edgeFaces),
 * and caps get one face each through addCap and addPolygon. Closed results go through
 * orientOutward, which makes triangles face out according to the signed volume. The extrusion and
 * revolution builders then apply the item's Position, and all three builders set mesh.tolerance
 * from the bounding-box diagonal.
 */
#include "ifcengine/geometry/swept_solids.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ifcengine/geometry/placement.h"
#include "ifcengine/mesh/mesh_ops.h"

namespace ifcengine::geometry {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Side faces between two copies of a loop (bottom[i] -> top[i]); one face per edge group.
void addSides(Mesh& mesh, const Polyline& loop, const std::vector<Vec3>& bottom, const std::vector<Vec3>& top,
              bool closed) {
  const std::size_t n = bottom.size();
  // An open loop of n points has n-1 edges; a closed one also joins its last point back to point 0
  // through j = (i+1) % n. For example, n = 4 closed gives 4 edges, the last running 3→0. bottom
  // and top must be the same size.
  const std::size_t edges = closed ? n : n - 1;
  const std::vector<std::uint32_t> faces = edgeFaces(mesh, loop, edges, closed);
  for (std::size_t i = 0; i < edges; ++i) {
    const std::size_t j = (i + 1) % n;
    // The quad bottom[i], bottom[j], top[j], top[i] is split along its a–c diagonal, and both
    // triangles share the edge's face.
    const std::uint32_t a = addVertex(mesh, bottom[i]), b = addVertex(mesh, bottom[j]);
    const std::uint32_t c = addVertex(mesh, top[j]), d = addVertex(mesh, top[i]);
    addTriangle(mesh, faces[i], a, b, c);
    addTriangle(mesh, faces[i], a, c, d);
  }
}

std::vector<Vec3> moved(const std::vector<Vec3>& pts, const Vec3& by) {
  std::vector<Vec3> out(pts);
  for (Vec3& p : out) p += by;
  return out;
}

// Caps of a profile; several outer loops (composite profiles) are each triangulated with all holes
// (holes outside an outer loop leave it untouched, by nesting parity).
void addCap(Mesh& mesh, const Profile& profile, const Profile& source, const Vec3& offset, bool reverse) {
  // A single face covers every outer loop of the cap. The holes are collected first because each
  // outer loop is triangulated with all of them.
  const std::uint32_t face = addFace(mesh);
  std::vector<Loop3> holes;
  for (const auto& l : source.loops)
    if (l.hole) holes.push_back(moved(l.line.points, offset));
  for (const auto& l : source.loops) {
    if (l.hole) continue;
    std::vector<Loop3> loops{moved(l.line.points, offset)};
    loops.insert(loops.end(), holes.begin(), holes.end());
    // Reversing each loop flips the cap's winding, so that the start cap faces the opposite way
    // from the end cap.
    if (reverse)
      for (Loop3& loop : loops) std::reverse(loop.begin(), loop.end());
    addPolygon(mesh, face, loops);
  }
  (void)profile;
}

}  // namespace

std::vector<std::uint32_t> edgeFaces(Mesh& mesh, const Polyline& loop, std::size_t edges, bool closed) {
  std::vector<std::uint32_t> faces(edges);
  std::uint32_t face = 0;
  std::size_t first_run_end = edges;
  for (std::size_t i = 0; i < edges; ++i) {
    // A new run starts where an edge's group differs from the previous edge's group; loop.groups
    // must have at least `edges` entries.
    const bool fresh = i == 0 || loop.groups[i] != loop.groups[i - 1];
    // first_run_end stays equal to `edges` while still inside the first run, then records where
    // that run ended.
    if (fresh && i > 0 && first_run_end == edges) first_run_end = i;
    // Example: groups A,A,B,B,A on a closed loop give faces f0,f0,f1,f1,f0. Edge 4 matches
    // groups[0] after the first run has ended, so it reuses faces[0] instead of opening a new
    // face.
    const bool wraps = closed && i > 0 && first_run_end < edges && loop.groups[i] == loop.groups[0];
    if (wraps) {
      face = faces[0];
    } else if (fresh) {
      face = addFace(mesh);
    }
    faces[i] = face;
  }
  return faces;
}

void addProfileCap(Mesh& mesh, const Profile& profile, bool reverse) { addCap(mesh, profile, profile, {}, reverse); }

void orientOutward(Mesh& mesh) {
  // The indices are a triangle list; swapping the 2nd and 3rd index of each triangle reverses its
  // winding, which negates the signed volume.
  if (signedVolume(mesh) >= 0.0) return;
  for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
}

Mesh extrudeProfile(const Profile& profile, const Vec3& direction, const Profile* end_profile) {
  Mesh mesh;
  // Without an end profile, the top cap and top edges are the base profile moved along direction.
  const Profile& top = end_profile ? *end_profile : profile;
  if (profile.loops.empty() || length(direction) <= 0.0) return mesh;
  for (std::size_t k = 0; k < profile.loops.size(); ++k) {
    const Polyline& loop = profile.loops[k].line;
    if (loop.points.size() < 2) continue;
    // A taper's end loop is used only when it exists at the same index with the same point count.
    // Otherwise the base loop is moved, giving straight sides for that loop.
    const bool same = k < top.loops.size() && top.loops[k].line.points.size() == loop.points.size();
    const std::vector<Vec3>& upper = same ? top.loops[k].line.points : loop.points;
    addSides(mesh, loop, loop.points, moved(upper, direction), profile.closed);
  }
  // Only closed profiles get caps and orientation; an open profile yields an uncapped sheet of
  // side faces.
  if (profile.closed) {
    addCap(mesh, profile, profile, {}, true);
    addCap(mesh, profile, end_profile ? top : profile, direction, false);
    orientOutward(mesh);
  }
  return mesh;
}

Mesh revolveProfile(const Profile& profile, const Vec3& origin, const Vec3& axis_in, double angle, int segments) {
  Mesh mesh;
  const Vec3 axis = normalized(axis_in);
  if (profile.loops.empty() || axis == Vec3{} || segments < 1) return mesh;
  // A full turn has coincident start and end, so it takes no end caps.
  const bool full = std::abs(angle) >= kTwoPi - 1e-9;
  // Profile points on the axis (within rounding) are put exactly on it, so that the triangles
  // they sweep are exactly degenerate and dropped, instead of slivers.
  Profile snapped = profile;
  for (auto& l : snapped.loops)
    for (Vec3& p : l.line.points) {
      const Vec3 v = p - origin;
      const Vec3 on_axis = origin + axis * dot(axis, v);
      // The tolerance grows with the distance from origin, 1e-9·(1+|v|), so that far-away profiles
      // also snap.
      if (length(p - on_axis) <= 1e-9 * (1.0 + length(v))) p = on_axis;
    }
  auto rotate = [&](const Vec3& p, double t) {  // Rodrigues' rotation about the axis
    const Vec3 v = p - origin;
    const double c = std::cos(t), s = std::sin(t);
    return origin + v * c + cross(axis, v) * s + axis * (dot(axis, v) * (1 - c));
  };
  for (const auto& l : snapped.loops) {
    const Polyline& loop = l.line;
    const std::size_t n = loop.points.size();
    if (n < 2) continue;
    const std::size_t edges = profile.closed ? n : n - 1;
    const std::vector<std::uint32_t> faces = edgeFaces(mesh, loop, edges, profile.closed);
    for (std::size_t i = 0; i < edges; ++i) {
      const std::uint32_t face = faces[i];
      const Vec3 p = loop.points[i], q = loop.points[(i + 1) % n];
      std::vector<std::uint32_t> pi, qi;
      for (int s = 0; s <= segments; ++s) {
        // There are segments+1 rings, running from t = 0 to t = angle. For example, segments = 4
        // and angle = π give steps of π/4.
        const double t = angle * s / segments;
        pi.push_back(addVertex(mesh, rotate(p, t)));
        qi.push_back(addVertex(mesh, rotate(q, t)));
      }
      for (int s = 0; s < segments; ++s) {
        const std::size_t a = static_cast<std::size_t>(s), b = a + 1;
        // Points on the axis make degenerate triangles; addTriangle keeps them out only when the
        // vertex numbers repeat, so drop them by area in the output stage.
        addTriangle(mesh, face, pi[a], qi[a], qi[b]);
        addTriangle(mesh, face, pi[a], qi[b], pi[b]);
      }
    }
  }
  // A partial revolution of a closed profile is capped at its start (reversed) and at the profile
  // rotated by the full angle.
  if (profile.closed && !full) {
    Profile end = snapped;
    for (auto& l : end.loops)
      for (Vec3& p : l.line.points) p = rotate(p, angle);
    addCap(mesh, snapped, snapped, {}, true);
    addCap(mesh, end, end, {}, false);
  }
  // The winding depends on the signs of angle and axis, so the mesh is oriented only after it is
  // built.
  if (profile.closed) orientOutward(mesh);
  return mesh;
}

Mesh sweepDisk(BuildContext& ctx, const Polyline& path, double radius, double inner_radius) {
  Mesh mesh;
  const std::size_t n = path.points.size();
  if (n < 2 || !(radius > 0)) return mesh;
  // The ring count comes from the context's arc rule for a full circle of this radius, with at
  // least 3 segments.
  const int segments = std::max(3, ctx.arcSegments(radius, kTwoPi));
  // Frames by parallel transport of an initial normal along the path; at each joint the ring lies
  // in the plane bisecting the two segments.
  std::vector<Vec3> tangent(n), normal(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 d0 = i > 0 ? normalized(path.points[i] - path.points[i - 1]) : Vec3{};
    const Vec3 d1 = i + 1 < n ? normalized(path.points[i + 1] - path.points[i]) : Vec3{};
    // The tangent at an inner point averages the incoming and outgoing unit directions. If they
    // cancel (the path doubles back), the tangent falls back to one of them, and ends have only
    // one.
    tangent[i] = normalized(d0 + d1);
    if (tangent[i] == Vec3{}) tangent[i] = d1 == Vec3{} ? d0 : d1;
  }
  // The helper axis switches to +x when the start tangent is nearly vertical (|z| ≥ 0.9), so that
  // the cross products below stay well conditioned.
  Vec3 up = std::abs(tangent[0].z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
  normal[0] = normalized(cross(cross(tangent[0], up), tangent[0]));
  for (std::size_t i = 1; i < n; ++i) {
    // The previous normal is projected onto the plane normal to the new tangent (parallel
    // transport). If the projection vanishes, the previous normal is kept.
    Vec3 m = normal[i - 1] - tangent[i] * dot(normal[i - 1], tangent[i]);
    normal[i] = length(m) > 1e-12 ? normalized(m) : normal[i - 1];
  }
  auto ring = [&](std::size_t i, double r) {
    std::vector<Vec3> pts;
    const Vec3 b = cross(tangent[i], normal[i]);
    // Scale across the bend so that the tube keeps its radius on both segments.
    double stretch = 1.0;
    if (i > 0 && i + 1 < n) {
      const double c = dot(normalized(path.points[i] - path.points[i - 1]), tangent[i]);
      // c is the cosine between the incoming segment and the mitre tangent, i.e. of half the bend.
      // A 90° bend gives c ≈ 0.707 and a stretch of ≈ 1.414. The c > 0.2 limit keeps the stretch
      // at or below 5.
      if (c > 0.2) stretch = 1.0 / c;
    }
    for (int s = 0; s < segments; ++s) {
      const double t = kTwoPi * s / segments;
      Vec3 off = normal[i] * std::cos(t) + b * std::sin(t);
      // Stretch only the in-bend component (along the projection of the bend direction).
      if (stretch != 1.0 && i + 1 < n) {
        const Vec3 bend = normalized(normalized(path.points[i + 1] - path.points[i]) -
                                     normalized(path.points[i] - path.points[i - 1]));
        const double along = dot(off, bend);
        // Adding along·(stretch-1) along the bend scales just that component of the offset to
        // along·stretch.
        off += bend * (along * (stretch - 1.0));
      }
      pts.push_back(path.points[i] + off * r);
    }
    return pts;
  };
  // Consecutive rings are joined by quads, wrapping the last segment to ring index 0. The inner
  // wall is wound the other way so that it faces into the hole.
  auto tube = [&](double r, bool inward) {
    const std::uint32_t face = addFace(mesh);
    std::vector<std::vector<std::uint32_t>> rings;
    for (std::size_t i = 0; i < n; ++i) {
      std::vector<std::uint32_t> ids;
      for (const Vec3& p : ring(i, r)) ids.push_back(addVertex(mesh, p));
      rings.push_back(std::move(ids));
    }
    for (std::size_t i = 0; i + 1 < n; ++i)
      for (int s = 0; s < segments; ++s) {
        const std::size_t s1 = static_cast<std::size_t>((s + 1) % segments), s0 = static_cast<std::size_t>(s);
        const std::uint32_t a = rings[i][s0], b = rings[i][s1], c = rings[i + 1][s1], d = rings[i + 1][s0];
        if (inward) {
          addTriangle(mesh, face, a, c, b);
          addTriangle(mesh, face, a, d, c);
        } else {
          addTriangle(mesh, face, a, b, c);
          addTriangle(mesh, face, a, c, d);
        }
      }
    return rings;
  };
  tube(radius, false);
  if (inner_radius > 0 && inner_radius < radius) tube(inner_radius, true);
  // Each end is capped with the outer ring and, when present, the inner ring as a hole. The start
  // cap is reversed because its outward side points back along the path.
  for (std::size_t end : {std::size_t{0}, n - 1}) {
    const std::uint32_t face = addFace(mesh);
    std::vector<Loop3> loops{ring(end, radius)};
    if (inner_radius > 0 && inner_radius < radius) loops.push_back(ring(end, inner_radius));
    if (end == 0)
      for (Loop3& l : loops) std::reverse(l.begin(), l.end());
    addPolygon(mesh, face, loops);
  }
  orientOutward(mesh);
  return mesh;
}

Mesh buildExtrudedAreaSolid(BuildContext& ctx, InstanceRef item) {
  const Profile profile = readProfile(ctx, ctx.ref(item, "SweptArea"));
  const double depth = ctx.real(item, "Depth");
  Vec3 dir{0, 0, 1};
  readDirection(ctx, ctx.ref(item, "ExtrudedDirection"), dir);
  // !(depth > 0) also rejects a NaN depth.
  if (profile.loops.empty() || !(depth > 0)) return {};
  Mesh mesh;
  // The tapered form is told apart by its entity name, compared in upper case.
  if (upperCase(ctx.entity(item)) == "IFCEXTRUDEDAREASOLIDTAPERED") {
    const Profile end = readProfile(ctx, ctx.ref(item, "EndSweptArea"));
    mesh = extrudeProfile(profile, normalized(dir) * depth, &end);
  } else {
    mesh = extrudeProfile(profile, normalized(dir) * depth);
  }
  // The solid is built in the profile's own frame, then moved by Position.
  transformMesh(mesh, readPlacement(ctx, ctx.ref(item, "Position")));
  mesh.tolerance = ctx.meshTolerance(length(boundingBox(mesh).size()));
  return mesh;
}

Mesh buildRevolvedAreaSolid(BuildContext& ctx, InstanceRef item) {
  const Profile profile = readProfile(ctx, ctx.ref(item, "SweptArea"));
  const InstanceRef axis_placement = ctx.ref(item, "Axis");
  const Vec3 origin = readPoint(ctx, ctx.ref(axis_placement, "Location"));
  Vec3 axis{0, 1, 0};
  readDirection(ctx, ctx.ref(axis_placement, "Axis"), axis);
  // angleUnit converts the stored angle to radians.
  double angle = ctx.real(item, "Angle") * ctx.angleUnit();
  if (!std::isfinite(angle)) throw BuildError{"revolution angle not finite"};
  // Beyond a full turn the solid would wrap over itself; a hair beyond (360 degrees in a rounded
  // unit) stays as written.
  if (std::abs(angle) > kTwoPi + 1e-6) angle = std::copysign(kTwoPi, angle);
  if (profile.loops.empty() || angle == 0.0) return {};
  // Segments from the largest distance of the profile to the axis.
  double reach = 0.0;
  for (const auto& l : profile.loops)
    for (const Vec3& p : l.line.points) {
      const Vec3 v = p - origin;
      // reach is the largest perpendicular distance of any profile point from the axis. The ring
      // count is taken for an arc of that radius over the angle.
      reach = std::max(reach, length(v - normalized(axis) * dot(v, normalized(axis))));
    }
  Mesh mesh = revolveProfile(profile, origin, axis, angle, ctx.arcSegments(reach, angle));
  transformMesh(mesh, readPlacement(ctx, ctx.ref(item, "Position")));
  mesh.tolerance = ctx.meshTolerance(length(boundingBox(mesh).size()));
  return mesh;
}

Mesh buildSweptDiskSolid(BuildContext& ctx, InstanceRef item) {
  Polyline path;
  std::uint32_t g = 0;
  // g is the group counter that appendCurve is given, starting at 0, for the path it fills.
  appendCurve(ctx, ctx.ref(item, "Directrix"), path, g);
  const double r = ctx.real(item, "Radius");
  // sweepDisk uses InnerRadius only when it lies strictly between 0 and Radius. No Position
  // placement is applied here.
  Mesh mesh = sweepDisk(ctx, path, r, ctx.real(item, "InnerRadius"));
  mesh.tolerance = ctx.meshTolerance(length(boundingBox(mesh).size()));
  return mesh;
}

}  // namespace ifcengine::geometry
