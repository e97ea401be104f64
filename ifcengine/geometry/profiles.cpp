/*
 * Turns IFC profile definitions into 2D loops at z = 0. readProfile upper-cases the entity name,
 * finds its reader in a static table and runs it under a nesting guard. Parameterized readers
 * check their dimensions with positive() and radius() and build outlines around the origin with
 * polygon(), ellipseLoop(), roundedRectangle() or roundedPolygon(), then wrap them with single().
 * Curve-based readers go through appendCurve and closeLoop, while derived and composite readers
 * call readProfile again. Once a reader returns, the Position placement is applied to
 * parameterized profiles, and the loops of a closed profile are wound counter-clockwise, holes
 * clockwise.
 */
#include "ifcengine/geometry/profiles.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "ifcengine/geometry/placement.h"

namespace ifcengine::geometry {
namespace {

constexpr double kPi = std::numbers::pi;
using ProfileReader = Profile (*)(BuildContext&, InstanceRef);

// A loop from corner points, each edge its own straight group.
Polyline polygon(const std::vector<std::pair<double, double>>& corners) {
  Polyline l;
  std::uint32_t g = 0;
  // appendPoint is given running group ids here, but they are replaced below, after a repeated
  // closing corner may have been dropped.
  for (const auto& [x, y] : corners) appendPoint(l, {x, y, 0}, g++);
  l.closed = true;
  // A caller that repeats the first corner at the end has it removed, so the closing edge comes
  // from closed rather than from a zero-length edge.
  if (l.points.size() >= 2 && l.points.back() == l.points.front()) l.points.pop_back();
  l.groups.resize(l.points.size());
  // Group i is edge i, from point i to the next point, and the last group is the closing edge;
  // four corners give groups 0 to 3.
  for (std::uint32_t i = 0; i < l.groups.size(); ++i) l.groups[i] = i;
  return l;
}

// Wraps one outline as the profile's only loop, an outer boundary, and leaves closed at its
// default.
Profile single(Polyline outer) {
  Profile p;
  p.loops.push_back({std::move(outer), false});
  return p;
}

double positive(BuildContext& ctx, InstanceRef r, std::string_view name) {
  const double v = ctx.real(r, name, 0.0);
  // A missing attribute reads as 0.0 and fails like zero or a negative value; NaN fails !(v > 0.0)
  // and infinity fails isfinite, so every accepted dimension is finite and positive.
  if (!(v > 0.0) || !std::isfinite(v)) throw BuildError{std::string("profile dimension ") + std::string(name)};
  return v;
}

// A closed ellipse loop as one curved group.
Polyline ellipseLoop(BuildContext& ctx, double a, double b) {
  Polyline l;
  appendArc(ctx, l, 0, {}, {1, 0, 0}, {0, 1, 0}, a, b, 0.0, 2 * kPi);
  // The closing tolerance is proportional to the semi-axes, so it stays relative to the size of
  // the ellipse.
  closeLoop(l, 1e-12 * (a + b));
  return l;
}

Profile rectangle(BuildContext& ctx, InstanceRef r) {
  // Half-dimensions centre the rectangle on the origin: XDim 4 and YDim 2 give corners from (-2,
  // -1) to (2, 1).
  const double x = positive(ctx, r, "XDim") / 2, y = positive(ctx, r, "YDim") / 2;
  return single(polygon({{-x, -y}, {x, -y}, {x, y}, {-x, y}}));
}

// Rectangle with rounded corners: four straight groups and four arc groups.
Polyline roundedRectangle(BuildContext& ctx, double x, double y, double radius) {
  // A radius longer than the shorter half-side is cut to it, and a negative one is cut to zero:
  // half-sides 2 and 1 with radius 3 give radius 1, so each short side becomes one half-circle.
  radius = std::clamp(radius, 0.0, std::min(x, y));
  if (radius <= 0.0) return polygon({{-x, -y}, {x, -y}, {x, y}, {-x, y}});
  Polyline l;
  // Arc centres are inset by the radius and run counter-clockwise from the top right; corner c
  // sweeps the quarter that starts at c·π/2, so c = 0 runs from 0 to π/2 around (x - r, y - r).
  const double cx[4] = {x - radius, -x + radius, -x + radius, x - radius};
  const double cy[4] = {y - radius, y - radius, -y + radius, -y + radius};
  std::uint32_t g = 0;
  for (int c = 0; c < 4; ++c) {
    const double t0 = c * kPi / 2;
    appendArc(ctx, l, g++, {cx[c], cy[c], 0}, {1, 0, 0}, {0, 1, 0}, radius, radius, t0, t0 + kPi / 2);
    ++g;  // the straight edge to the next corner
  }
  closeLoop(l, 1e-12);
  return l;
}

Profile roundedRectangleProfile(BuildContext& ctx, InstanceRef r) {
  return single(roundedRectangle(ctx, positive(ctx, r, "XDim") / 2, positive(ctx, r, "YDim") / 2,
                                 ctx.real(r, "RoundingRadius")));
}

Profile rectangleHollow(BuildContext& ctx, InstanceRef r) {
  const double x = positive(ctx, r, "XDim") / 2, y = positive(ctx, r, "YDim") / 2;
  const double t = positive(ctx, r, "WallThickness");
  // The outer and inner corners have their own fillet radii, and roundedRectangle clamps each one
  // to its own half-sides.
  Profile p = single(roundedRectangle(ctx, x, y, ctx.real(r, "OuterFilletRadius")));
  // The hole is added only when the wall is thinner than both half-sides; a wall of 1 on
  // half-sides 2 and 1 would leave an inner rectangle of zero height, so the section is drawn
  // solid.
  if (t < x && t < y) p.loops.push_back({roundedRectangle(ctx, x - t, y - t, ctx.real(r, "InnerFilletRadius")), true});
  return p;
}

Profile circle(BuildContext& ctx, InstanceRef r) {
  const double radius = positive(ctx, r, "Radius");
  return single(ellipseLoop(ctx, radius, radius));
}

Profile circleHollow(BuildContext& ctx, InstanceRef r) {
  const double radius = positive(ctx, r, "Radius");
  const double t = positive(ctx, r, "WallThickness");
  Profile p = single(ellipseLoop(ctx, radius, radius));
  // A wall as thick as the radius or thicker gives a solid disc rather than a zero or negative
  // inner radius.
  if (t < radius) p.loops.push_back({ellipseLoop(ctx, radius - t, radius - t), true});
  return p;
}

Profile ellipse(BuildContext& ctx, InstanceRef r) {
  return single(ellipseLoop(ctx, positive(ctx, r, "SemiAxis1"), positive(ctx, r, "SemiAxis2")));
}

// A corner of a steel section's outline; radius > 0 rounds it with a tangent arc (a fillet where
// the corner is re-entrant, an edge rounding where it is convex).
struct Corner {
  double x, y;
  double radius = 0.0;
};

// Radii that do not fit the edges they round are scaled down per corner until the tangent
// lengths at both ends of every edge add up to at most its length. Scaling by each corner's
// smallest edge ratio suffices in one pass: an edge's two tangent lengths shrink at least by the
// ratio of that edge.
std::vector<double> fittedRadii(const std::vector<Corner>& corners, std::vector<double>& tangent) {
  const std::size_t n = corners.size();
  std::vector<double> radius(n, 0.0), length_to_next(n);
  tangent.assign(n, 0.0);
  std::vector<Vec3> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = {corners[i].x, corners[i].y, 0};
  // length_to_next[i] is the edge from corner i to corner i + 1, and the last corner wraps to the
  // first.
  for (std::size_t i = 0; i < n; ++i) length_to_next[i] = length(p[(i + 1) % n] - p[i]);
  for (std::size_t i = 0; i < n; ++i) {
    const double r = corners[i].radius;
    // u and v point from the corner to its two neighbours; a repeated point gives a zero vector,
    // which the check below skips.
    const Vec3 u = normalized(p[(i + n - 1) % n] - p[i]), v = normalized(p[(i + 1) % n] - p[i]);
    const double c = dot(u, v);
    // A corner without an angle (a spike, or a straight run) has nothing to round.
    if (!(r > 0.0) || u == Vec3{} || v == Vec3{} || std::abs(c) > 1.0 - 1e-12) continue;
    const double half = std::acos(c) / 2;
    radius[i] = r;
    // The tangent length, from the corner to where the arc meets each edge, is r /
    // tan(half-angle): at a right angle, half = π/4 and the tangent equals r; at 60° it is about
    // 1.73·r.
    tangent[i] = r / std::tan(half);
  }
  std::vector<double> scale(n, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    const double need = tangent[i] + tangent[j];
    // Edge i has to hold the tangent of corner i at its start and the tangent of corner i + 1 at
    // its end.
    if (need <= length_to_next[i]) continue;
    const double ratio = length_to_next[i] / need;
    scale[i] = std::min(scale[i], ratio);
    // Both ends take the edge's ratio and each corner keeps its smallest: tangents 2 and 2 on an
    // edge of length 3 give 0.75, so both shrink to 1.5 and just meet.
    scale[j] = std::min(scale[j], ratio);
  }
  for (std::size_t i = 0; i < n; ++i) {
    radius[i] *= scale[i];
    // Radius and tangent scale by the same factor, and at a fixed angle the tangent is
    // proportional to the radius, so the arc stays tangent to both edges.
    tangent[i] *= scale[i];
  }
  return radius;
}

// A closed outline through the corners; each straight edge and each arc its own group. Without
// radii it is exactly polygon().
Polyline roundedPolygon(BuildContext& ctx, const std::vector<Corner>& corners) {
  std::vector<std::pair<double, double>> sharp;
  for (const Corner& c : corners) sharp.emplace_back(c.x, c.y);
  // With no positive radius the outline goes straight to polygon() and fittedRadii is not called.
  if (std::none_of(corners.begin(), corners.end(), [](const Corner& c) { return c.radius > 0.0; }))
    return polygon(sharp);
  std::vector<double> tangent;
  // fittedRadii fills tangent with the shortened tangent lengths that belong to the returned
  // radii.
  const std::vector<double> radius = fittedRadii(corners, tangent);
  const std::size_t n = corners.size();
  Polyline l;
  std::uint32_t g = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 p{corners[i].x, corners[i].y, 0};
    // Sharp corners become plain points, and so do corners that fittedRadii left at zero (no
    // radius, a spike or a straight run).
    if (!(radius[i] > 0.0)) {
      appendPoint(l, p, g++);
      continue;
    }
    const Vec3 prev{corners[(i + n - 1) % n].x, corners[(i + n - 1) % n].y, 0};
    const Vec3 next{corners[(i + 1) % n].x, corners[(i + 1) % n].y, 0};
    const Vec3 u = normalized(prev - p), v = normalized(next - p);
    // The cosine is clamped because rounding can push the dot product of two unit vectors just
    // past ±1, where acos gives NaN.
    const double half = std::acos(std::clamp(dot(u, v), -1.0, 1.0)) / 2;
    const Vec3 start = p + u * tangent[i], end = p + v * tangent[i];
    // The centre lies on the bisector at r / sin(half) from the corner, the distance at which a
    // circle of radius r touches both edges; at a right angle that is r·√2.
    const Vec3 centre = p + normalized(u + v) * (radius[i] / std::sin(half));
    const double t0 = std::atan2(start.y - centre.y, start.x - centre.x);
    const Vec3 a = start - centre, b = end - centre;
    // The arc turns through π minus the corner angle, in the direction of the sign of the cross
    // product of the centre-to-start and centre-to-end vectors, so convex and re-entrant corners
    // both go the short way from start to end.
    const double sweep = (kPi - 2 * half) * (a.x * b.y - a.y * b.x >= 0 ? 1.0 : -1.0);
    appendPoint(l, start, g++);
    appendArc(ctx, l, g++, centre, {1, 0, 0}, {0, 1, 0}, radius[i], radius[i], t0, t0 + sweep);
  }
  // The closing tolerance grows with the first point's distance from the origin, so it stays
  // relative to the outline's coordinates.
  closeLoop(l, 1e-12 * (1.0 + length(l.points.empty() ? Vec3{} : l.points.front())));
  return l;
}

// A fillet or edge radius: absent means a sharp corner; a negative or non-finite one is as
// malformed as a negative dimension.
double radius(BuildContext& ctx, InstanceRef r, std::string_view name) {
  const double v = ctx.real(r, name, 0.0);
  // Unlike positive(), zero is accepted and a missing radius reads as zero, meaning a sharp
  // corner; NaN fails !(v >= 0.0).
  if (!(v >= 0.0) || !std::isfinite(v)) throw BuildError{std::string("profile radius ") + std::string(name)};
  return v;
}

// I section, symmetric or not: bottom flange (bw, bt), top flange (tw, tt), web thickness w,
// overall depth d; centred on the bounding box. Fillets (bf, tf) join the web to each flange,
// edge radii (be, te) round the inner corners of the flange tips.
struct ISection {
  double bw, bt, tw, tt, w, d;
  double bf = 0, tf = 0, be = 0, te = 0;
};

Polyline iSection(BuildContext& ctx, const ISection& s) {
  const double h = s.d / 2, b = s.bw / 2, t = s.tw / 2, m = s.w / 2;
  // Corners run counter-clockwise from the bottom-left flange tip: along the bottom flange, up the
  // right side of the web past the fillets, across the top flange, and back down the left side.
  // The edge radii sit on the inner corners of the flange tips.
  return roundedPolygon(ctx, {{-b, -h}, {b, -h}, {b, -h + s.bt, s.be}, {m, -h + s.bt, s.bf}, {m, h - s.tt, s.tf},
                              {t, h - s.tt, s.te}, {t, h}, {-t, h}, {-t, h - s.tt, s.te}, {-m, h - s.tt, s.tf},
                              {-m, -h + s.bt, s.bf}, {-b, -h + s.bt, s.be}});
}

Profile iShape(BuildContext& ctx, InstanceRef r) {
  const double bw = positive(ctx, r, "OverallWidth"), d = positive(ctx, r, "OverallDepth");
  const double w = positive(ctx, r, "WebThickness"), t = positive(ctx, r, "FlangeThickness");
  const double fillet = radius(ctx, r, "FilletRadius"), edge = radius(ctx, r, "FlangeEdgeRadius");
  // Both flanges take the overall width and share one thickness, fillet and edge radius, so the
  // section is symmetric top to bottom.
  return single(iSection(ctx, {bw, t, bw, t, w, d, fillet, fillet, edge, edge}));
}

// IFC4 names the bottom flange's attributes; IFC2X3 inherits them from IfcIShapeProfileDef.
Profile asymmetricIShape(BuildContext& ctx, InstanceRef r) {
  double bw = ctx.real(r, "BottomFlangeWidth", 0.0);
  // A bottom width that is missing, zero, negative or NaN falls back to OverallWidth, which must
  // then be positive.
  if (!(bw > 0)) bw = positive(ctx, r, "OverallWidth");
  double bt = ctx.real(r, "BottomFlangeThickness", 0.0);
  if (!(bt > 0)) bt = positive(ctx, r, "FlangeThickness");
  const double d = positive(ctx, r, "OverallDepth"), w = positive(ctx, r, "WebThickness");
  const double tw = positive(ctx, r, "TopFlangeWidth");
  double tt = ctx.real(r, "TopFlangeThickness", 0.0);
  // A top thickness that is not given copies the bottom one, whichever attribute that came from.
  if (!(tt > 0)) tt = bt;
  double bf = radius(ctx, r, "BottomFlangeFilletRadius");
  // The bottom fillet falls back the same way; the top fillet and both edge radii have no fallback
  // and default to sharp.
  if (!(bf > 0)) bf = radius(ctx, r, "FilletRadius");
  return single(iSection(ctx, {bw, bt, tw, tt, w, d, bf, radius(ctx, r, "TopFlangeFilletRadius"),
                               radius(ctx, r, "BottomFlangeEdgeRadius"), radius(ctx, r, "TopFlangeEdgeRadius")}));
}

// The fillet rounds the inner corner between the legs, the edge radius the inner corners of the
// leg ends.
Profile lShape(BuildContext& ctx, InstanceRef r) {
  const double d = positive(ctx, r, "Depth");
  double w = ctx.real(r, "Width", 0.0);
  // A missing or non-positive Width makes the two legs equal.
  if (!(w > 0)) w = d;
  const double t = positive(ctx, r, "Thickness");
  const double f = radius(ctx, r, "FilletRadius"), e = radius(ctx, r, "EdgeRadius");
  const double x = w / 2, y = d / 2;
  // The vertical leg runs up the left side and the horizontal leg along the bottom; (-x + t, -y +
  // t) is the re-entrant corner between them and takes the fillet.
  return single(roundedPolygon(ctx, {{-x, -y}, {x, -y}, {x, -y + t, e}, {-x + t, -y + t, f}, {-x + t, y, e}, {-x, y}}));
}

Profile tShape(BuildContext& ctx, InstanceRef r) {
  const double d = positive(ctx, r, "Depth"), fw = positive(ctx, r, "FlangeWidth");
  const double wt = positive(ctx, r, "WebThickness"), ft = positive(ctx, r, "FlangeThickness");
  const double f = radius(ctx, r, "FilletRadius"), fe = radius(ctx, r, "FlangeEdgeRadius");
  const double we = radius(ctx, r, "WebEdgeRadius");
  const double y = d / 2, x = fw / 2, s = wt / 2;
  // The web hangs below the flange, with its bottom corners rounded by the web edge radius, and
  // the flange sits at the top of the depth; x is half the flange width and s half the web.
  return single(roundedPolygon(ctx, {{-s, -y, we}, {s, -y, we}, {s, y - ft, f}, {x, y - ft, fe}, {x, y}, {-x, y},
                                     {-x, y - ft, fe}, {-s, y - ft, f}}));
}

Profile uShape(BuildContext& ctx, InstanceRef r) {
  const double d = positive(ctx, r, "Depth"), fw = positive(ctx, r, "FlangeWidth");
  const double wt = positive(ctx, r, "WebThickness"), ft = positive(ctx, r, "FlangeThickness");
  const double f = radius(ctx, r, "FilletRadius"), e = radius(ctx, r, "EdgeRadius");
  const double y = d / 2, x = fw / 2;
  // The web is on the left, from -x to -x + wt, and both flanges open to +x, with the inner
  // corners of their tips taking the edge radius.
  return single(roundedPolygon(ctx, {{-x, -y}, {x, -y}, {x, -y + ft, e}, {-x + wt, -y + ft, f}, {-x + wt, y - ft, f},
                                     {x, y - ft, e}, {x, y}, {-x, y}}));
}

// A cold-formed section of constant wall thickness: the bends have the internal radius inside
// and the internal radius plus the wall thickness outside; the ends of flanges and lips stay
// sharp.
Profile cShape(BuildContext& ctx, InstanceRef r) {
  const double d = positive(ctx, r, "Depth"), w = positive(ctx, r, "Width");
  const double t = positive(ctx, r, "WallThickness");
  // The girth is capped at half the depth, so the two lips cannot cross; a missing girth reads as
  // 0.
  const double g = std::min(ctx.real(r, "Girth", 0.0), d / 2);
  // The outer bend radius is the inner radius plus the wall, so internal 2 and wall 1 give 3; with
  // no internal radius every bend is sharp.
  const double ri = radius(ctx, r, "InternalFilletRadius"), ro = ri > 0 ? ri + t : 0.0;
  const double y = d / 2, x = w / 2;
  // A girth no longer than the wall leaves no lip to draw, so the section is a plain channel of
  // constant thickness.
  if (g <= t)
    return single(roundedPolygon(ctx, {{-x, -y, ro}, {x, -y}, {x, -y + t}, {-x + t, -y + t, ri}, {-x + t, y - t, ri},
                                       {x, y - t}, {x, y}, {-x, y, ro}}));
  // With lips, each flange end turns inward into a lip of length g, and all four bends are rounded
  // inside and out.
  return single(roundedPolygon(ctx, {{-x, -y, ro}, {x, -y, ro}, {x, -y + g}, {x - t, -y + g}, {x - t, -y + t, ri},
                                     {-x + t, -y + t, ri}, {-x + t, y - t, ri}, {x - t, y - t, ri}, {x - t, y - g},
                                     {x, y - g}, {x, y, ro}, {-x, y, ro}}));
}

Profile zShape(BuildContext& ctx, InstanceRef r) {
  const double d = positive(ctx, r, "Depth"), fw = positive(ctx, r, "FlangeWidth");
  const double wt = positive(ctx, r, "WebThickness"), ft = positive(ctx, r, "FlangeThickness");
  const double f = radius(ctx, r, "FilletRadius"), e = radius(ctx, r, "EdgeRadius");
  const double y = d / 2, s = wt / 2;
  // The web is centred on x = 0 and the flanges point opposite ways: the bottom one toward +x as
  // far as fw - s, the top one toward -x, each fw wide including the web.
  return single(roundedPolygon(ctx, {{-s, -y}, {fw - s, -y}, {fw - s, -y + ft, e}, {s, -y + ft, f}, {s, y},
                                     {-fw + s, y}, {-fw + s, y - ft, e}, {-s, y - ft, f}}));
}

Profile trapezium(BuildContext& ctx, InstanceRef r) {
  const double b = positive(ctx, r, "BottomXDim"), t = positive(ctx, r, "TopXDim");
  const double h = positive(ctx, r, "YDim"), off = ctx.real(r, "TopXOffset");
  // Centred on the bounding box of the trapezium.
  const double min_x = std::min(0.0, off), max_x = std::max(b, off + t);
  // The bounding box is centred on the origin: BottomXDim 4, TopXDim 2 and offset 3 span x from 0
  // to 5, so cx is 2.5 and the bottom edge runs from -2.5 to 1.5.
  const double cx = (min_x + max_x) / 2, cy = h / 2;
  return single(polygon({{-cx, -cy}, {b - cx, -cy}, {off + t - cx, h - cy}, {off - cx, h - cy}}));
}

Polyline closedCurve(BuildContext& ctx, InstanceRef curve) {
  Polyline l;
  std::uint32_t g = 0;
  appendCurve(ctx, curve, l, g);
  // Here closeLoop uses the context's point tolerance rather than a size-relative one.
  closeLoop(l, ctx.pointTolerance());
  return l;
}

Profile arbitraryClosed(BuildContext& ctx, InstanceRef r) {
  Profile p;
  Polyline outer = closedCurve(ctx, ctx.ref(r, "OuterCurve"));
  // An outer curve with fewer than three points encloses nothing, so the profile comes back
  // without loops and the inner curves are never read.
  if (outer.points.size() < 3) return p;
  p.loops.push_back({std::move(outer), false});
  for (InstanceRef inner : ctx.refs(r, "InnerCurves")) {
    Polyline hole = closedCurve(ctx, inner);
    // Inner curves with fewer than three points are dropped, and the rest become holes.
    if (hole.points.size() >= 3) p.loops.push_back({std::move(hole), true});
  }
  return p;
}

Profile arbitraryOpen(BuildContext& ctx, InstanceRef r) {
  Profile p;
  // readProfile does not orient an open profile, and transformProfile does not reorient it under a
  // mirror.
  p.closed = false;
  Polyline l;
  std::uint32_t g = 0;
  appendCurve(ctx, ctx.ref(r, "Curve"), l, g);
  // Fewer than two points make no segment, which leaves an empty open profile.
  if (l.points.size() >= 2) p.loops.push_back({std::move(l), false});
  return p;
}

// IfcCenterLineProfileDef: the curve thickened by Thickness / 2 to each side (mitred joints).
Profile centerLine(BuildContext& ctx, InstanceRef r) {
  const double half = positive(ctx, r, "Thickness") / 2;
  Polyline c;
  std::uint32_t g = 0;
  appendCurve(ctx, ctx.ref(r, "Curve"), c, g);
  const std::size_t n = c.points.size();
  // A curve with fewer than two points gives an empty profile rather than an error.
  if (n < 2) return {};
  std::vector<Vec3> left(n), right(n);
  for (std::size_t i = 0; i < n; ++i) {
    // d0 is the direction of the segment into point i and d1 the segment out of it; at each end of
    // the curve the one adjacent segment serves for both.
    const Vec3 d0 = i > 0 ? normalized(c.points[i] - c.points[i - 1]) : normalized(c.points[1] - c.points[0]);
    const Vec3 d1 = i + 1 < n ? normalized(c.points[i + 1] - c.points[i]) : d0;
    const Vec3 n0{-d0.y, d0.x, 0}, n1{-d1.y, d1.x, 0};
    // m bisects the two left normals, and offsetting by half / cos(angle from m to n1) keeps both
    // sides half away from their segments; a 90° turn gives a cosine of about 0.707 and an offset
    // of about 1.41·half.
    Vec3 m = normalized(n0 + n1);
    const double cosine = dot(m, n1);
    // At a cosine of 0.2 or less the mitre would reach past five half-thicknesses, so the plain
    // offset half is used instead.
    const double scale = cosine > 0.2 ? half / cosine : half;
    // A zero bisector comes from a curve that turns straight back on itself, and the offset then
    // follows the outgoing normal.
    if (m == Vec3{}) m = n1;
    left[i] = c.points[i] + m * scale;
    right[i] = c.points[i] - m * scale;
  }
  Polyline loop;
  std::uint32_t group = 0;
  // The outline runs forward along the right side and then back along the left, so closing it
  // joins the two sides across both ends of the curve.
  for (std::size_t i = 0; i < n; ++i) appendPoint(loop, right[i], i == 0 ? group : c.groups[i - 1]);
  group = 1000000;
  appendPoint(loop, left[n - 1], group++);
  for (std::size_t i = n - 1; i-- > 0;) appendPoint(loop, left[i], c.groups[i] + 2000000);
  closeLoop(loop, 1e-12);
  return single(std::move(loop));
}

Profile derived(BuildContext& ctx, InstanceRef r) {
  // The parent comes through readProfile, so its own Position and winding are already applied
  // before this profile's transform.
  Profile p = readProfile(ctx, ctx.ref(r, "ParentProfile"));
  Transform t;
  if (upperCase(ctx.entity(r)) == "IFCMIRROREDPROFILEDEF") {
    t.x = {-1, 0, 0};  // mirrored about the profile's y axis
  } else {
    t = readTransformationOperator(ctx, ctx.ref(r, "Operator"));
  }
  // transformProfile rewinds the loops when the transform mirrors, since a mirror reverses every
  // winding.
  transformProfile(p, t);
  return p;
}

Profile composite(BuildContext& ctx, InstanceRef r) {
  Profile out;
  for (InstanceRef part : ctx.refs(r, "Profiles")) {
    Profile p = readProfile(ctx, part);
    for (auto& l : p.loops) out.loops.push_back(std::move(l));
    // The result is closed only while every part is; with no parts it stays closed and has no
    // loops.
    out.closed = out.closed && p.closed;
  }
  return out;
}

const std::unordered_map<std::string, ProfileReader>& profileTable() {
  // The table is built once, on first use; its keys are upper case because readProfile upper-cases
  // the entity name before the lookup.
  static const std::unordered_map<std::string, ProfileReader> table{
      {"IFCRECTANGLEPROFILEDEF", rectangle},
      {"IFCROUNDEDRECTANGLEPROFILEDEF", roundedRectangleProfile},
      {"IFCRECTANGLEHOLLOWPROFILEDEF", rectangleHollow},
      {"IFCCIRCLEPROFILEDEF", circle},
      {"IFCCIRCLEHOLLOWPROFILEDEF", circleHollow},
      {"IFCELLIPSEPROFILEDEF", ellipse},
      {"IFCISHAPEPROFILEDEF", iShape},
      {"IFCASYMMETRICISHAPEPROFILEDEF", asymmetricIShape},
      {"IFCLSHAPEPROFILEDEF", lShape},
      {"IFCTSHAPEPROFILEDEF", tShape},
      {"IFCUSHAPEPROFILEDEF", uShape},
      {"IFCCSHAPEPROFILEDEF", cShape},
      {"IFCZSHAPEPROFILEDEF", zShape},
      {"IFCTRAPEZIUMPROFILEDEF", trapezium},
      {"IFCARBITRARYCLOSEDPROFILEDEF", arbitraryClosed},
      {"IFCARBITRARYPROFILEDEFWITHVOIDS", arbitraryClosed},
      {"IFCARBITRARYOPENPROFILEDEF", arbitraryOpen},
      {"IFCCENTERLINEPROFILEDEF", centerLine},
      {"IFCDERIVEDPROFILEDEF", derived},
      {"IFCMIRROREDPROFILEDEF", derived},
      {"IFCCOMPOSITEPROFILEDEF", composite},
  };
  return table;
}

bool isParameterized(const std::string& upper) {
  // readProfile applies a Position only to entities outside this list.
  return upper != "IFCARBITRARYCLOSEDPROFILEDEF" && upper != "IFCARBITRARYPROFILEDEFWITHVOIDS" &&
         upper != "IFCARBITRARYOPENPROFILEDEF" && upper != "IFCCENTERLINEPROFILEDEF" &&
         upper != "IFCDERIVEDPROFILEDEF" && upper != "IFCMIRROREDPROFILEDEF" && upper != "IFCCOMPOSITEPROFILEDEF";
}

}  // namespace

double signedArea(const Polyline& loop) {
  double a = 0.0;
  const std::size_t n = loop.points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3& p = loop.points[i];
    const Vec3& q = loop.points[(i + 1) % n];
    // A shoelace sum over every edge, including the closing edge from the last point to the first;
    // a unit square listed counter-clockwise gives 1.
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

void orientLoop(Polyline& loop, bool counter_clockwise) {
  // A loop already wound the requested way, or with fewer than three points, is left as it is; a
  // zero-area loop counts as clockwise.
  if ((signedArea(loop) > 0) == counter_clockwise || loop.points.size() < 3) return;
  // Reverse the point order; edge i (p_i -> p_i+1) becomes edge n-2-i, the closing edge stays last.
  const std::size_t n = loop.points.size();
  std::reverse(loop.points.begin(), loop.points.end());
  std::vector<std::uint32_t> g(n);
  for (std::size_t i = 0; i + 1 < n; ++i) g[i] = loop.groups[n - 2 - i];
  g[n - 1] = loop.groups[n - 1];
  loop.groups = std::move(g);
}

void transformProfile(Profile& profile, const Transform& t) {
  for (auto& l : profile.loops)
    for (Vec3& p : l.line.points) p = t.applyPoint(p);
  // A negative determinant means a mirror, which flips every winding, so closed profiles are wound
  // again while open ones keep their point order.
  if (t.determinant() < 0 && profile.closed)
    for (auto& l : profile.loops) orientLoop(l.line, !l.hole);
}

Profile readProfile(BuildContext& ctx, InstanceRef profile) {
  const std::string name = ctx.entity(profile);
  const std::string upper = upperCase(name);
  auto it = profileTable().find(upper);
  if (it == profileTable().end()) {
    // An unknown entity is counted under its name as read, and an empty name is not counted.
    if (!name.empty()) ctx.diagnostics().countUnsupported(name);
    return {};
  }
  // The guard covers the reader call, including the nested readProfile calls of derived and
  // composite profiles.
  BuildContext::NestingGuard guard(ctx);
  Profile p = it->second(ctx, profile);
  if (isParameterized(upper)) {
    const InstanceRef position = ctx.ref(profile, "Position");
    // The Position is applied after the reader, so readers can build around the origin; a profile
    // without one stays where it was built.
    if (position) transformProfile(p, readPlacement(ctx, position));
  }
  // Winding comes last, after any Position, so a mirroring placement cannot leave loops wound the
  // wrong way.
  if (p.closed)
    for (auto& l : p.loops) orientLoop(l.line, !l.hole);
  return p;
}

}  // namespace ifcengine::geometry
