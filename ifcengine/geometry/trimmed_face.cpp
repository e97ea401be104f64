// Notation: uv are surface parameters; d is a direction (0: u, 1: v) and e = 1 - d the other;
// P a period. "Index space" is the plane the triangulation runs in: grid node k of direction d
// sits at coordinate k, parameters between nodes map linearly (a face without grid lines uses
// lengths instead).
#include "ifcengine/geometry/trimmed_face.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/mesh/polygon_triangulation.h"

namespace ifcengine::geometry {
namespace {

constexpr std::size_t kMaxGridPoints = 65536;  // per face
constexpr std::size_t kMaxLines = 1024;        // per direction of one face
constexpr int kRefineRounds = 12;
// A straight direction gets lines at up to this many times the spacing of the curved one: cells
// stay square in index space, so triangles still span about one cell of the curved direction.
constexpr double kFlatAspect = 4.0;
// Grid points closer than this (index units) to a loop edge are left out: no slivers, and no
// grid point splits an edge that the neighbouring face shares.
constexpr double kClearance = 0.3;
constexpr std::uint32_t kNoSeam = std::numeric_limits<std::uint32_t>::max();

double positiveModulo(double x, double m) {
  const double r = std::fmod(x, m);
  return r < 0.0 ? r + m : r;
}

struct PPoint {
  Uv uv;
  std::uint32_t id;                 // mesh vertex
  std::uint32_t segment = kNoSeam;  // the edge from here to the next point is segments[segment]
};
using PLoop = std::vector<PPoint>;

// An edge of a laid-out loop that is not a face edge: a seam copy (its partner runs the same 3D
// curve the other way) or a stretch of a pole or domain edge. It gets points where it crosses
// grid lines of direction `dir`.
struct Segment {
  Segment(int d, std::uint32_t p, bool is_pole = false, std::uint32_t pole_vertex = 0)
      : dir(d), partner(p), pole(is_pole), pole_id(pole_vertex) {}
  int dir = 0;
  std::uint32_t partner = kNoSeam;
  bool pole = false;  // every point is the vertex pole_id
  std::uint32_t pole_id = 0;
  bool done = false;
  std::vector<std::uint32_t> ids;  // the inner points' vertices, in this segment's direction
};

struct Grid {
  std::vector<double> nodes[2];
  bool metric = false;  // no lines: index space is lengths, scale[d] per parameter unit
  double scale[2] = {1.0, 1.0};

  double toIndex(int d, double t) const {
    const std::vector<double>& n = nodes[d];
    if (metric || n.size() < 2) return (t - n.front()) * scale[d];
    std::size_t k = static_cast<std::size_t>(std::upper_bound(n.begin(), n.end(), t) - n.begin());
    k = std::clamp<std::size_t>(k, 1, n.size() - 1) - 1;
    return static_cast<double>(k) + (t - n[k]) / (n[k + 1] - n[k]);
  }
  double fromIndex(int d, double x) const {
    const std::vector<double>& n = nodes[d];
    if (metric || n.size() < 2) return n.front() + x / scale[d];
    const double k = std::clamp(std::floor(x), 0.0, static_cast<double>(n.size() - 2));
    const std::size_t i = static_cast<std::size_t>(k);
    return n[i] + (x - k) * (n[i + 1] - n[i]);
  }
  Point2 index(const Uv& uv) const { return {toIndex(0, uv[0]), toIndex(1, uv[1])}; }
};

class FaceBuilder {
 public:
  FaceBuilder(const BuildContext& ctx, const Surface& s, Mesh& mesh) : ctx_(ctx), s_(s), mesh_(mesh) {}

  bool build(const std::vector<FaceLoop>& loops, bool same_sense, std::uint32_t face, std::size_t& budget);

 private:
  struct Laid {
    PLoop points;
    int winding[2] = {0, 0};
    bool outer = false;
  };

  bool degenerate(const Uv& uv, int d) const;
  Laid project(const FaceLoop& loop) const;
  bool layout(std::vector<Laid>& laid, bool same_sense);
  PLoop joinStrip(Laid a, Laid b, int d);
  bool closeAtBound(Laid& l, int d, bool same_sense, PLoop& out);
  void shiftNear(PLoop& loop, int d, double centre) const;
  void buildGrid(const UvBox& box, std::size_t cap);
  void refine(std::size_t cap);
  void thinTo(std::size_t cap);
  void subdivideSegments();
  std::vector<Point2> gridPoints() const;
  std::uint32_t vertexAt(const Uv& uv) { return addVertex(mesh_, s_.point(uv)); }

  const BuildContext& ctx_;
  const Surface& s_;
  Mesh& mesh_;
  std::vector<PLoop> loops_;
  std::vector<Segment> segments_;
  Grid grid_;
};

bool FaceBuilder::degenerate(const Uv& uv, int d) const {
  if (s_.planar) return false;
  // An unbounded direction (a cylinder's axis) is a length: its step must move a regular point
  // well past the tolerance even next to parameter 0, or a circle there passes for a pole.
  const double span = s_.period[d] > 0.0                       ? s_.period[d]
                      : std::isfinite(s_.hi[d] - s_.lo[d]) ? s_.hi[d] - s_.lo[d]
                                                             : std::max(1.0 + std::abs(uv[d]), 1e4 * ctx_.pointTolerance());
  Uv a = uv, b = uv;
  a[d] -= 1e-4 * span;
  b[d] += 1e-4 * span;
  for (Uv* x : {&a, &b})
    if (std::isfinite(s_.lo[d])) (*x)[d] = std::clamp((*x)[d], s_.lo[d], s_.hi[d]);
  return length(s_.point(a) - s_.point(b)) < 0.1 * ctx_.pointTolerance();
}

// Parameters of a loop's points, unwrapped along periodic directions; points at a pole (where
// one parameter does not move the point) take that parameter from their neighbours, twice when
// the neighbours differ (the loop runs along the pole's line in parameter space).
FaceBuilder::Laid FaceBuilder::project(const FaceLoop& loop) const {
  Laid out;
  const std::size_t n = loop.vertices.size();
  std::vector<Uv> uv(n);
  std::vector<std::array<bool, 2>> deg(n);
  const Uv* hint = nullptr;
  for (std::size_t k = 0; k < n; ++k) {
    uv[k] = s_.project(mesh_.vertices[loop.vertices[k]], hint);
    hint = &uv[k];
    deg[k] = {degenerate(uv[k], 0), degenerate(uv[k], 1)};
  }
  for (int d = 0; d < 2; ++d) {
    const double P = s_.period[d];
    double first = std::nan(""), prev = std::nan("");
    for (std::size_t k = 0; k < n; ++k) {
      if (deg[k][d]) continue;
      if (P > 0.0 && !std::isnan(prev)) uv[k][d] += P * std::round((prev - uv[k][d]) / P);
      if (std::isnan(first)) first = uv[k][d];
      prev = uv[k][d];
    }
    if (P > 0.0 && !std::isnan(first)) {
      double close = first - prev;
      close -= P * std::round(close / P);
      out.winding[d] = static_cast<int>(std::lround((prev - first + close) / P));
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    const int d = deg[k][0] && !deg[k][1] ? 0 : deg[k][1] && !deg[k][0] ? 1 : -1;
    if (d < 0) {
      out.points.push_back({uv[k], loop.vertices[k]});
      continue;
    }
    // Nearest regular neighbours either way round the loop (shifted by the winding across its end).
    const double P = s_.period[d];
    auto neighbour = [&](int step) -> double {
      for (std::size_t i = 1; i < n; ++i) {
        const std::size_t j = step > 0 ? (k + i) % n : (k + n - i) % n;
        if (deg[j][d]) continue;
        const bool across = step > 0 ? j < k : j > k;
        return uv[j][d] + (across ? step * out.winding[d] * P : 0.0);
      }
      return uv[k][d];
    };
    const double before = neighbour(-1), after = neighbour(1);
    Uv a = uv[k], b = uv[k];
    a[d] = before;
    b[d] = after;
    out.points.push_back({a, loop.vertices[k]});
    if (std::abs(after - before) > 1e-9 * (1.0 + std::abs(before))) out.points.push_back({b, loop.vertices[k]});
  }
  out.outer = loop.outer;
  return out;
}

void FaceBuilder::shiftNear(PLoop& loop, int d, double centre) const {
  const double P = s_.period[d];
  if (!(P > 0.0) || loop.empty()) return;
  double mean = 0.0;
  for (const PPoint& p : loop) mean += p.uv[d];
  mean /= static_cast<double>(loop.size());
  const double shift = P * std::round((centre - mean) / P);
  for (PPoint& p : loop) p.uv[d] += shift;
}

// Two loops that wind once around direction d each (a cylinder's top and bottom circles): one
// loop, through a seam from the first's start to the second's nearest point and back.
PLoop FaceBuilder::joinStrip(Laid a, Laid b, int d) {
  const double P = s_.period[d];
  if (a.winding[d] < 0) std::reverse(a.points.begin(), a.points.end());
  if (b.winding[d] > 0) std::reverse(b.points.begin(), b.points.end());
  const double c = a.points[0].uv[d];
  std::size_t j = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < b.points.size(); ++i) {
    const double off = std::abs(positiveModulo(b.points[i].uv[d] - c + P / 2, P) - P / 2);
    if (off < best) {
      best = off;
      j = i;
    }
  }
  const double shift = P * std::round((c + P - b.points[j].uv[d]) / P);
  for (PPoint& p : b.points) p.uv[d] += shift;
  const auto seam_a = static_cast<std::uint32_t>(segments_.size());
  segments_.emplace_back(1 - d, seam_a + 1);
  segments_.emplace_back(1 - d, seam_a);
  PLoop out = a.points;
  PPoint a0 = a.points[0];
  a0.uv[d] += P;
  a0.segment = seam_a;
  out.push_back(a0);
  for (std::size_t i = 0; i < b.points.size(); ++i) {
    PPoint p = b.points[(j + i) % b.points.size()];
    if (j + i >= b.points.size()) p.uv[d] -= P;
    p.segment = kNoSeam;
    out.push_back(p);
  }
  PPoint bj = b.points[j];
  bj.uv[d] -= P;
  bj.segment = seam_a + 1;
  out.push_back(bj);
  return out;
}

// One loop that winds once around direction d (a sphere's cap, a cone's base): closed through a
// seam to the domain's bound on the face's side (a pole when the surface shrinks to a point).
// The face lies left of its loops seen from the face's normal: for a loop going +u that is +v
// when the normal is the surface's own.
bool FaceBuilder::closeAtBound(Laid& l, int d, bool same_sense, PLoop& out) {
  const int e = 1 - d;
  const int side = (d == 0 ? 1 : -1) * (l.winding[d] > 0 ? 1 : -1) * (same_sense ? 1 : -1);
  double bound = side > 0 ? s_.hi[e] : s_.lo[e];
  if (!std::isfinite(bound)) bound = side > 0 ? s_.lo[e] : s_.hi[e];
  if (!std::isfinite(bound)) return false;
  const double P = s_.period[d] * l.winding[d];
  PPoint start = l.points[0];
  Uv corner1 = start.uv, corner2 = start.uv;
  corner1[e] = bound;
  corner2[e] = bound;
  corner2[d] += P;
  Uv mid = corner1;
  mid[d] += P / 2;
  const bool pole = degenerate(mid, d);
  const std::uint32_t corner_id = vertexAt(corner1);
  const auto seam = static_cast<std::uint32_t>(segments_.size());
  segments_.emplace_back(e, seam + 2);
  segments_.emplace_back(d, kNoSeam, pole, corner_id);
  segments_.emplace_back(e, seam);
  out = l.points;
  PPoint end = start;
  end.uv[d] += P;
  end.segment = seam;
  out.push_back(end);
  out.push_back({corner2, corner_id, seam + 1});
  out.push_back({corner1, corner_id, seam + 2});
  return true;
}

bool FaceBuilder::layout(std::vector<Laid>& laid, bool same_sense) {
  int dir = -1;
  std::vector<std::size_t> winders;
  for (std::size_t i = 0; i < laid.size(); ++i)
    for (int d = 0; d < 2; ++d) {
      if (laid[i].winding[d] == 0) continue;
      if ((dir >= 0 && dir != d) || std::abs(laid[i].winding[d]) > 1) return false;
      dir = d;
      winders.push_back(i);
    }
  std::size_t outer = 0;
  for (std::size_t i = 0; i < laid.size(); ++i)
    if (laid[i].outer) {
      outer = i;
      break;
    }
  PLoop main;
  if (winders.empty()) {
    main = laid[outer].points;
  } else if (winders.size() == 1) {
    if (!closeAtBound(laid[winders[0]], dir, same_sense, main)) return false;
  } else if (winders.size() == 2) {
    main = joinStrip(laid[winders[0]], laid[winders[1]], dir);
  } else {
    return false;
  }
  // The other loops as holes (or islands), shifted by whole periods next to the main loop.
  UvBox box;
  for (const PPoint& p : main) box.add(p.uv);
  loops_.push_back(std::move(main));
  for (std::size_t i = 0; i < laid.size(); ++i) {
    const bool used = winders.empty() ? i == outer : std::find(winders.begin(), winders.end(), i) != winders.end();
    if (used) continue;
    for (int d = 0; d < 2; ++d) shiftNear(laid[i].points, d, (box.lo[d] + box.hi[d]) / 2);
    loops_.push_back(std::move(laid[i].points));
  }
  return true;
}

void FaceBuilder::buildGrid(const UvBox& box, std::size_t cap) {
  for (int d = 0; d < 2; ++d) {
    grid_.nodes[d] = {box.lo[d]};
    if (!s_.planar)
      for (double t : s_.lines(ctx_, d, box)) grid_.nodes[d].push_back(t);
    grid_.nodes[d].push_back(box.hi[d]);
  }
  // Lengths of the box's middle lines, for straight directions and the metric fallback.
  double extent[2] = {0.0, 0.0};
  for (int d = 0; d < 2; ++d) {
    Uv a{};
    a[1 - d] = (box.lo[1 - d] + box.hi[1 - d]) / 2;
    Vec3 prev;
    for (int i = 0; i <= 8; ++i) {
      a[d] = box.lo[d] + (box.hi[d] - box.lo[d]) * i / 8;
      const Vec3 p = s_.point(a);
      if (i > 0) extent[d] += length(p - prev);
      prev = p;
    }
  }
  if (!s_.planar) {
    for (int d = 0; d < 2; ++d) {
      const int e = 1 - d;
      if (grid_.nodes[d].size() > 2 || grid_.nodes[e].size() <= 2) continue;
      const double step = extent[e] / static_cast<double>(grid_.nodes[e].size() - 1);
      const double n = std::ceil(extent[d] / (kFlatAspect * step));
      if (step > 0.0 && n > 1) {
        const int cells = static_cast<int>(std::min<double>(n, static_cast<double>(kMaxLines)));
        std::vector<double> nodes{box.lo[d]};
        for (int k = 1; k < cells; ++k) nodes.push_back(box.lo[d] + (box.hi[d] - box.lo[d]) * k / cells);
        nodes.push_back(box.hi[d]);
        grid_.nodes[d] = std::move(nodes);
      }
    }
    thinTo(cap);
    refine(cap);
  }
  if (grid_.nodes[0].size() == 2 && grid_.nodes[1].size() == 2) {
    grid_.metric = true;
    for (int d = 0; d < 2; ++d)
      grid_.scale[d] = s_.planar ? 1.0 : extent[d] > 0.0 ? extent[d] / (box.hi[d] - box.lo[d]) : 1.0;
  }
  // Caps: a face that asks for more lines than allowed keeps evenly spread ones.
  for (int d = 0; d < 2; ++d) {
    std::vector<double>& n = grid_.nodes[d];
    if (n.size() <= kMaxLines) continue;
    std::vector<double> thin;
    for (std::size_t i = 0; i + 1 < kMaxLines; ++i) thin.push_back(n[i * (n.size() - 1) / (kMaxLines - 1)]);
    thin.push_back(n.back());
    n = std::move(thin);
  }
}

// Keeps evenly spread lines when the grid holds more than `cap` points.
void FaceBuilder::thinTo(std::size_t cap) {
  const double n = static_cast<double>(grid_.nodes[0].size() * grid_.nodes[1].size());
  if (n <= static_cast<double>(cap)) return;
  const double ratio = std::sqrt(static_cast<double>(cap) / n);
  for (std::vector<double>& nodes : grid_.nodes) {
    const std::size_t keep = std::max<std::size_t>(2, static_cast<std::size_t>(static_cast<double>(nodes.size()) * ratio));
    if (keep >= nodes.size()) continue;
    std::vector<double> thin;
    for (std::size_t i = 0; i + 1 < keep; ++i) thin.push_back(nodes[i * (nodes.size() - 1) / (keep - 1)]);
    thin.push_back(nodes.back());
    nodes = std::move(thin);
  }
}

// Splits grid cells whose middle strays from their diagonals' middles (twisted or doubly curved
// patches) until the chord rule holds or the point cap is reached.
void FaceBuilder::refine(std::size_t cap) {
  for (int round = 0; round < kRefineRounds; ++round) {
    std::vector<double>& nu = grid_.nodes[0];
    std::vector<double>& nv = grid_.nodes[1];
    std::vector<Vec3> p(nu.size() * nv.size());
    for (std::size_t i = 0; i < nu.size(); ++i)
      for (std::size_t j = 0; j < nv.size(); ++j) p[i * nv.size() + j] = s_.point({nu[i], nv[j]});
    std::vector<char> split_u(nu.size() - 1, 0), split_v(nv.size() - 1, 0);
    bool any = false;
    for (std::size_t i = 0; i + 1 < nu.size(); ++i)
      for (std::size_t j = 0; j + 1 < nv.size(); ++j) {
        // The cell's two triangles meet on a diagonal: its middle against the surface's.
        const Vec3 diagonal1 = (p[i * nv.size() + j] + p[(i + 1) * nv.size() + j + 1]) / 2.0;
        const Vec3 diagonal2 = (p[(i + 1) * nv.size() + j] + p[i * nv.size() + j + 1]) / 2.0;
        const Vec3 mid = s_.point({(nu[i] + nu[i + 1]) / 2, (nv[j] + nv[j + 1]) / 2});
        if (std::max(length(mid - diagonal1), length(mid - diagonal2)) > ctx_.chordTolerance())
          split_u[i] = split_v[j] = any = true;
      }
    if (!any) return;
    auto splitCount = [](const std::vector<char>& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), 1)); };
    const std::size_t new_u = nu.size() + splitCount(split_u), new_v = nv.size() + splitCount(split_v);
    if (new_u * new_v > cap || new_u > kMaxLines || new_v > kMaxLines) return;
    auto apply = [](std::vector<double>& n, const std::vector<char>& s) {
      std::vector<double> out{n[0]};
      for (std::size_t i = 0; i + 1 < n.size(); ++i) {
        if (s[i]) out.push_back((n[i] + n[i + 1]) / 2);
        out.push_back(n[i + 1]);
      }
      n = std::move(out);
    };
    apply(nu, split_u);
    apply(nv, split_v);
  }
}

// Seams and bound stretches get points where they cross grid lines; a seam's two copies share
// them (the partner runs the other way).
void FaceBuilder::subdivideSegments() {
  for (PLoop& loop : loops_) {
    PLoop out;
    for (std::size_t k = 0; k < loop.size(); ++k) {
      const PPoint a = loop[k];
      out.push_back(a);
      if (a.segment == kNoSeam) continue;
      const PPoint& b = loop[(k + 1) % loop.size()];
      Segment& seg = segments_[a.segment];
      const int d = seg.dir;
      std::vector<double> ts;
      const double lo = std::min(a.uv[d], b.uv[d]), hi = std::max(a.uv[d], b.uv[d]);
      for (double t : grid_.nodes[d])
        if (t > lo + 1e-12 * (1 + std::abs(lo)) && t < hi - 1e-12 * (1 + std::abs(hi))) ts.push_back(t);
      if (a.uv[d] > b.uv[d]) std::reverse(ts.begin(), ts.end());
      Segment* partner = seg.partner != kNoSeam ? &segments_[seg.partner] : nullptr;
      const bool reuse = partner && partner->done && partner->ids.size() == ts.size();
      for (std::size_t i = 0; i < ts.size(); ++i) {
        const double f = (ts[i] - a.uv[d]) / (b.uv[d] - a.uv[d]);
        const Uv uv{a.uv[0] + f * (b.uv[0] - a.uv[0]), a.uv[1] + f * (b.uv[1] - a.uv[1])};
        std::uint32_t id = seg.pole ? seg.pole_id : reuse ? partner->ids[ts.size() - 1 - i] : vertexAt(uv);
        seg.ids.push_back(id);
        out.push_back({uv, id});
      }
      seg.done = true;
    }
    loop = std::move(out);
  }
}

// Grid nodes inside the box and clear of every loop edge, row by row in alternating directions.
std::vector<Point2> FaceBuilder::gridPoints() const {
  const std::size_t nu = grid_.nodes[0].size(), nv = grid_.nodes[1].size();
  if (grid_.metric || nu < 3 || nv < 3) return {};
  std::vector<char> blocked(nu * nv, 0);
  for (const PLoop& loop : loops_)
    for (std::size_t k = 0; k < loop.size(); ++k) {
      const Point2 a = grid_.index(loop[k].uv), b = grid_.index(loop[(k + 1) % loop.size()].uv);
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      if (!std::isfinite(len)) continue;
      const int pieces = std::max(1, static_cast<int>(std::ceil(len / 2)));
      for (int p = 0; p < pieces; ++p) {
        const Point2 s{a.x + (b.x - a.x) * p / pieces, a.y + (b.y - a.y) * p / pieces};
        const Point2 t{a.x + (b.x - a.x) * (p + 1) / pieces, a.y + (b.y - a.y) * (p + 1) / pieces};
        const double x0 = std::max(1.0, std::ceil(std::min(s.x, t.x) - kClearance));
        const double x1 = std::min(static_cast<double>(nu - 2), std::floor(std::max(s.x, t.x) + kClearance));
        const double y0 = std::max(1.0, std::ceil(std::min(s.y, t.y) - kClearance));
        const double y1 = std::min(static_cast<double>(nv - 2), std::floor(std::max(s.y, t.y) + kClearance));
        const double ex = t.x - s.x, ey = t.y - s.y, ee = ex * ex + ey * ey;
        for (double x = x0; x <= x1; ++x)
          for (double y = y0; y <= y1; ++y) {
            const double f = ee > 0.0 ? std::clamp(((x - s.x) * ex + (y - s.y) * ey) / ee, 0.0, 1.0) : 0.0;
            if (std::hypot(x - s.x - f * ex, y - s.y - f * ey) < kClearance)
              blocked[static_cast<std::size_t>(x) * nv + static_cast<std::size_t>(y)] = 1;
          }
      }
    }
  std::vector<Point2> out;
  for (std::size_t j = 1; j + 1 < nv; ++j)
    for (std::size_t step = 1; step + 1 < nu; ++step) {
      const std::size_t i = j % 2 ? step : nu - 1 - step;
      if (!blocked[i * nv + j]) out.push_back({static_cast<double>(i), static_cast<double>(j)});
    }
  return out;
}

bool FaceBuilder::build(const std::vector<FaceLoop>& loops, bool same_sense, std::uint32_t face, std::size_t& budget) {
  std::vector<Laid> laid;
  for (const FaceLoop& loop : loops)
    if (loop.vertices.size() >= 2) laid.push_back(project(loop));
  if (laid.empty()) return true;
  const std::size_t vertex_count = mesh_.vertices.size();
  if (!layout(laid, same_sense)) {
    mesh_.vertices.resize(vertex_count);
    return false;
  }
  UvBox box;
  for (const PLoop& loop : loops_)
    for (const PPoint& p : loop) box.add(p.uv);
  if (!(box.hi[0] > box.lo[0]) || !(box.hi[1] > box.lo[1]) || !std::isfinite(box.hi[0] - box.lo[0]) ||
      !std::isfinite(box.hi[1] - box.lo[1]))
    return true;  // no area
  buildGrid(box, std::min(budget, kMaxGridPoints));
  subdivideSegments();
  const std::vector<Point2> interior = gridPoints();
  budget -= std::min(budget, interior.size());

  std::vector<Loop2> loops2;
  std::vector<std::uint32_t> ids;
  for (const PLoop& loop : loops_) {
    Loop2& l = loops2.emplace_back();
    for (const PPoint& p : loop) {
      l.push_back(grid_.index(p.uv));
      ids.push_back(p.id);
    }
  }
  const PolygonTriangulation t = triangulatePolygon(loops2, interior);
  const std::size_t loop_count = ids.size();
  std::vector<std::uint32_t> grid_ids(interior.size(), kNoSeam);
  auto vertex = [&](std::uint32_t i) -> std::uint32_t {
    if (i < loop_count) return ids[i];
    if (i < loop_count + interior.size()) {
      std::uint32_t& g = grid_ids[i - loop_count];
      const Point2& q = interior[i - loop_count];
      if (g == kNoSeam)
        g = vertexAt({grid_.nodes[0][static_cast<std::size_t>(q.x)], grid_.nodes[1][static_cast<std::size_t>(q.y)]});
      return g;
    }
    const Point2& q = t.extra_points[i - loop_count - interior.size()];
    return vertexAt({grid_.fromIndex(0, q.x), grid_.fromIndex(1, q.y)});
  };
  for (const auto& tri : t.triangles) {
    const std::uint32_t a = vertex(tri[0]), b = vertex(tri[1]), c = vertex(tri[2]);
    if (same_sense) {
      addTriangle(mesh_, face, a, b, c);
    } else {
      addTriangle(mesh_, face, a, c, b);
    }
  }
  return true;
}

}  // namespace

bool addTrimmedFace(const BuildContext& ctx, const Surface& surface, const std::vector<FaceLoop>& loops,
                    bool same_sense, Mesh& mesh, std::uint32_t face, std::size_t& grid_budget) {
  FaceBuilder builder(ctx, surface, mesh);
  return builder.build(loops, same_sense, face, grid_budget);
}

double loopResidual(const Surface& surface, const std::vector<FaceLoop>& loops, const Mesh& mesh) {
  double worst = 0.0;
  for (const FaceLoop& loop : loops) {
    const std::size_t n = loop.vertices.size();
    const std::size_t step = std::max<std::size_t>(1, n / 16);
    const Uv* hint = nullptr;
    Uv uv{};
    for (std::size_t k = 0; k < n; k += step) {
      const Vec3& p = mesh.vertices[loop.vertices[k]];
      uv = surface.project(p, hint);
      hint = &uv;
      worst = std::max(worst, length(surface.point(uv) - p));
    }
  }
  return worst;
}

}  // namespace ifcengine::geometry
