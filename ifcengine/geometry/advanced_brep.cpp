/*
 * Triangulates boundary representations whose faces lie on curved surfaces. ShellBuilder::addFace
 * reads each bound into a vertex loop through readBound, which tessellates every edge once via
 * edge() and shares end points through vertex(). It then picks a surface reading and hands the
 * loops and the surface to addTrimmedFace. The caches belong to one builder, so faces added
 * through the same builder share vertices, while each shell of buildAdvancedBrep gets its own
 * builder.
 */
#include "ifcengine/geometry/advanced_brep.h"

#include <algorithm>
#include <map>

#include "ifcengine/geometry/parametric_curves.h"
#include "ifcengine/geometry/placement.h"
#include "ifcengine/geometry/surfaces.h"
#include "ifcengine/geometry/swept_solids.h"
#include "ifcengine/geometry/trimmed_face.h"
#include "ifcengine/mesh/mesh_ops.h"

namespace ifcengine::geometry {
namespace {

// Grid points one item may add over all its faces (a few times what detailed fittings need):
// bounds the time a file can ask for with tiny tolerances or huge surfaces.
constexpr std::size_t kItemGridBudget = 500000;

// Builds the faces of one shell (or of one surface model) into a mesh, sharing the vertices of
// topological vertices and the points of edges between the faces.
class ShellBuilder {
 public:
  ShellBuilder(BuildContext& ctx, Mesh& mesh) : ctx_(ctx), mesh_(mesh) {}
  void addFace(InstanceRef face);

 private:
  std::uint32_t vertex(InstanceRef v, const Vec3& p);
  const std::vector<std::uint32_t>* edge(InstanceRef e);
  bool readBound(InstanceRef bound, FaceLoop& out);
  void append(FaceLoop& loop, const std::vector<std::uint32_t>& ids, bool forward) const;

  BuildContext& ctx_;
  Mesh& mesh_;
  std::map<InstanceRef, std::uint32_t> vertices_;              // IfcVertex or IfcCartesianPoint
  std::map<InstanceRef, std::vector<std::uint32_t>> edges_;    // empty: unsupported
  // Handed to addTrimmedFace for every face this builder adds. Each builder starts with its own
  // kItemGridBudget.
  std::size_t budget_ = kItemGridBudget;
};

std::uint32_t ShellBuilder::vertex(InstanceRef v, const Vec3& p) {
  // emplace inserts only the first time a ref is seen; later calls return the same mesh index, so
  // faces meeting at a vertex share it.
  auto [it, fresh] = vertices_.emplace(v, 0);
  if (fresh) it->second = addVertex(mesh_, p);
  return it->second;
}

const std::vector<std::uint32_t>* ShellBuilder::edge(InstanceRef e) {
  if (auto it = edges_.find(e); it != edges_.end()) return it->second.empty() ? nullptr : &it->second;
  std::vector<Vec3> points;
  // The map entry is created before tessellating, so an edge that fails stays cached as an empty
  // list, and later lookups return nullptr without retrying.
  std::vector<std::uint32_t>& ids = edges_[e];
  if (!edgePoints(ctx_, e, points)) return nullptr;
  ids.push_back(vertex(ctx_.ref(e, "EdgeStart"), points.front()));
  // Interior points get fresh vertices that belong to this edge. Only the two ends go through
  // vertex() and are shared with neighbouring edges.
  for (std::size_t i = 1; i + 1 < points.size(); ++i) ids.push_back(addVertex(mesh_, points[i]));
  ids.push_back(vertex(ctx_.ref(e, "EdgeEnd"), points.back()));
  return &ids;
}

// Appends an edge's points, joining at the shared vertex; edges whose ends do not meet make the
// loop invalid.
void ShellBuilder::append(FaceLoop& loop, const std::vector<std::uint32_t>& ids, bool forward) const {
  std::vector<std::uint32_t> seq = ids;
  if (!forward) std::reverse(seq.begin(), seq.end());
  std::size_t first = 0;
  // When the loop already has points, the edge's first point repeats the last one and is skipped.
  // For example, loop {0,5,7} plus edge {7,9,3} becomes {0,5,7,9,3}.
  if (!loop.vertices.empty()) {
    const std::uint32_t last = loop.vertices.back();
    if (last != seq.front() && length(mesh_.vertices[last] - mesh_.vertices[seq.front()]) > ctx_.chordTolerance())
      throw BuildError{"edge loop does not close"};
    first = 1;
  }
  loop.vertices.insert(loop.vertices.end(), seq.begin() + static_cast<std::ptrdiff_t>(first), seq.end());
}

// One bound as a loop of vertices; false when a part of it is unsupported (counted).
bool ShellBuilder::readBound(InstanceRef bound, FaceLoop& out) {
  const InstanceRef loop = ctx_.ref(bound, "Bound");
  const std::string name = upperCase(ctx_.entity(loop));
  if (name == "IFCEDGELOOP") {
    for (InstanceRef oe : ctx_.refs(loop, "EdgeList")) {
      const bool oriented = upperCase(ctx_.entity(oe)) == "IFCORIENTEDEDGE";
      const std::vector<std::uint32_t>* ids = edge(oriented ? ctx_.ref(oe, "EdgeElement") : oe);
      if (!ids) return false;
      // A plain edge is taken forwards. An oriented edge runs backwards only when its Orientation
      // text is "F".
      append(out, *ids, !oriented || ctx_.attr(oe, "Orientation").text != "F");
    }
    // The last edge ends where the first began, so the closing point is checked against the first
    // point and then dropped.
    if (out.vertices.size() >= 2) {
      const std::uint32_t a = out.vertices.front(), b = out.vertices.back();
      if (a != b && length(mesh_.vertices[a] - mesh_.vertices[b]) > ctx_.chordTolerance())
        throw BuildError{"edge loop does not close"};
      out.vertices.pop_back();
    }
  } else if (name == "IFCPOLYLOOP") {
    // Polyloop points are keyed by their point ref, so faces that name the same point share its
    // vertex.
    for (InstanceRef p : ctx_.refs(loop, "Polygon")) out.vertices.push_back(vertex(p, readPoint(ctx_, p)));
  } else if (name != "IFCVERTEXLOOP") {  // a vertex loop bounds nothing
    ctx_.diagnostics().countUnsupported(ctx_.entity(loop));
    return false;
  }
  if (ctx_.attr(bound, "Orientation").text == "F") std::reverse(out.vertices.begin(), out.vertices.end());
  out.outer = upperCase(ctx_.entity(bound)) == "IFCFACEOUTERBOUND";
  return true;
}

// The length of the loop's Newell normal. It is only compared between loops when choosing the
// outer one.
double loopArea(const FaceLoop& loop, const Mesh& mesh) {
  Loop3 points;
  for (std::uint32_t v : loop.vertices) points.push_back(mesh.vertices[v]);
  return length(newellNormal(points));
}

void ShellBuilder::addFace(InstanceRef face) {
  const std::vector<InstanceRef> bounds = ctx_.refs(face, "Bounds");
  if (bounds.empty()) throw BuildError{"face without bounds"};
  std::vector<std::unique_ptr<Surface>> candidates = readSurface(ctx_, ctx_.ref(face, "FaceSurface"));
  // Without a surface reading, the face is skipped without a BuildError. A bound that fails to
  // read drops the whole face too, and vertex loops, having fewer than two points, are left out.
  if (candidates.empty()) return;
  std::vector<FaceLoop> loops;
  for (InstanceRef bound : bounds) {
    FaceLoop loop;
    if (!readBound(bound, loop)) return;
    if (loop.vertices.size() >= 2) loops.push_back(std::move(loop));
  }
  if (loops.empty()) return;
  // Without a declared outer bound the largest loop is the outer one.
  if (std::none_of(loops.begin(), loops.end(), [](const FaceLoop& l) { return l.outer; })) {
    auto largest = std::max_element(loops.begin(), loops.end(), [&](const FaceLoop& a, const FaceLoop& b) {
      return loopArea(a, mesh_) < loopArea(b, mesh_);
    });
    largest->outer = true;
  }
  // The first reading of the surface that the bounds lie on, else the closest.
  std::size_t pick = 0;
  if (candidates.size() > 1) {
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      // Stops at the first candidate within chord tolerance. Otherwise the lowest residual wins,
      // with ties going to the earlier candidate.
      const double r = loopResidual(*candidates[i], loops, mesh_);
      if (r < best) {
        best = r;
        pick = i;
      }
      if (r <= ctx_.chordTolerance()) break;
    }
  }
  // The face is added before triangulation so its index can be passed on. If no triangles were
  // added, it is removed again.
  const std::uint32_t f = ifcengine::addFace(mesh_);
  const std::size_t before = mesh_.indices.size();
  const bool same_sense = ctx_.attr(face, "SameSense").text != "F";
  if (!addTrimmedFace(ctx_, *candidates[pick], loops, same_sense, mesh_, f, budget_))
    ctx_.diagnostics().countFailed(ctx_.entity(face));
  if (mesh_.indices.size() == before) mesh_.faces.pop_back();
}

void finishShell(BuildContext& ctx, Mesh& mesh, bool closed) {
  // The tolerance scales with the bounding-box diagonal. Only closed shells are oriented outward.
  mesh.tolerance = ctx.meshTolerance(length(boundingBox(mesh).size()));
  if (closed) orientOutward(mesh);
}

Mesh buildShell(BuildContext& ctx, InstanceRef shell) {
  Mesh mesh;
  ShellBuilder builder(ctx, mesh);
  for (InstanceRef face : ctx.refs(shell, "CfsFaces")) builder.addFace(face);
  finishShell(ctx, mesh, true);
  return mesh;
}

}  // namespace

Mesh buildAdvancedBrep(BuildContext& ctx, InstanceRef item) {
  const InstanceRef outer = ctx.ref(item, "Outer");
  if (!outer) throw BuildError{"boundary representation without a shell"};
  Mesh mesh = buildShell(ctx, outer);
  for (InstanceRef void_shell : ctx.refs(item, "Voids")) {
    Mesh inner = buildShell(ctx, void_shell);
    // Swapping two indices of each triangle flips the void's winding. After buildShell has
    // oriented the void outward, its faces now point into the void.
    for (std::size_t i = 0; i + 2 < inner.indices.size(); i += 3) std::swap(inner.indices[i + 1], inner.indices[i + 2]);
    appendMesh(mesh, inner);
  }
  return mesh;
}

Mesh buildFaceSurface(BuildContext& ctx, InstanceRef item) {
  Mesh mesh;
  ShellBuilder builder(ctx, mesh);
  builder.addFace(item);
  finishShell(ctx, mesh, false);
  return mesh;
}

bool isSurfaceFace(BuildContext& ctx, InstanceRef face) {
  const std::string name = upperCase(ctx.entity(face));
  if (name != "IFCFACESURFACE" && name != "IFCADVANCEDFACE") return false;
  // A single bound that is not a polyloop makes the face a surface face. A face bounded only by
  // polyloops, or by nothing, is not one.
  for (InstanceRef bound : ctx.refs(face, "Bounds"))
    if (upperCase(ctx.entity(ctx.ref(bound, "Bound"))) != "IFCPOLYLOOP") return true;
  return false;
}

void addSurfaceFaces(BuildContext& ctx, Mesh& mesh, const std::vector<InstanceRef>& faces) {
  // One builder serves all the faces, so they share edges and vertices. The mesh's tolerance and
  // orientation are left unchanged.
  ShellBuilder builder(ctx, mesh);
  for (InstanceRef face : faces) builder.addFace(face);
}

}  // namespace ifcengine::geometry
