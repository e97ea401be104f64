#include "export_vexl/ifc_to_vexl_exporter.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <span>
#include <string>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/identifier_digest.h"
#include "export_vexl/face_edge_map.h"
#include "export_vexl/scene_file.h"
#include "model/i_ifc_item.h"
#include "model/i_ifc_model.h"
#include "model/ifc_geometry.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

namespace {

using Models::IFC::IIfcItem;
using Models::IFC::IIfcModel;

constexpr double kInchesPerMetre = 39.3700787;

// The negated bounding-box centre of the reference item, in inches.
struct Centre {
  double X = 0.0, Y = 0.0, Z = 0.0;
};

// Calls `visit(model, item)` for every item in walk order: configurations in list order, the
// registry's keys in registration order, each key's items in registration order. `visit`
// returns false to stop the walk.
template <typename Visit>
void walkItems(const ExportConfigurations& configurations, Visit&& visit) {
  for (const auto& configuration : configurations) {
    IIfcModel& model = configuration->Model();
    for (const auto& [key, items] : model.ItemsByType()) {
      for (const auto& item : items) {
        if (!visit(model, *item)) return;
      }
    }
  }
}

std::size_t vertexCount(const IfcGeometry* geometry) { return geometry == nullptr ? 0 : geometry->Vertices.size(); }

// The reference item is the first item with vertices; only it defines the centre. A coordinate
// moves a bound only when strictly beyond it, so NaN never does.
Centre findCentre(const ExportConfigurations& configurations) {
  Centre centre;
  walkItems(configurations, [&](IIfcModel& model, IIfcItem& item) {
    const IfcGeometry* geometry = item.Geometry();
    if (vertexCount(geometry) == 0) return true;
    constexpr double kLargest = std::numeric_limits<double>::max();
    double min[3] = {kLargest, kLargest, kLargest};
    double max[3] = {-kLargest, -kLargest, -kLargest};
    for (const Models::Position& v : geometry->Vertices) {
      const double coordinates[3] = {v.X, v.Y, v.Z};
      for (int axis = 0; axis < 3; ++axis) {
        if (coordinates[axis] < min[axis]) min[axis] = coordinates[axis];
        if (coordinates[axis] > max[axis]) max[axis] = coordinates[axis];
      }
    }
    const double k = (model.LengthUnitConversionFactorToMeters() * kInchesPerMetre) * -1.0;
    centre.X = ((min[0] + max[0]) * 0.5) * k;
    centre.Y = ((min[1] + max[1]) * 0.5) * k;
    centre.Z = ((min[2] + max[2]) * 0.5) * k;
    return false;
  });
  return centre;
}

std::int32_t countItems(const ExportConfigurations& configurations) {
  std::size_t total = 0;
  for (const auto& configuration : configurations) total += configuration->Model().ItemsByType().ItemCount();
  if (total > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw IndexOutOfRangeError("The models hold more items than the scene export can count.");
  }
  return static_cast<std::int32_t>(total);
}

struct Totals {
  std::size_t Items = 0;
  std::size_t Vertices = 0;
  std::size_t Corners = 0;
};

// The scene's sizes; global vertex numbers and corner counts are 32-bit signed in the file.
Totals countScene(const ExportConfigurations& configurations) {
  Totals totals;
  walkItems(configurations, [&](IIfcModel&, IIfcItem& item) {
    const IfcGeometry* geometry = item.Geometry();
    if (vertexCount(geometry) == 0) return true;
    ++totals.Items;
    totals.Vertices += geometry->Vertices.size();
    totals.Corners += geometry->Corners().size();
    return true;
  });
  if (totals.Vertices > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
      totals.Corners > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw IndexOutOfRangeError("The scene has more vertices or corners than its 32-bit indices can hold.");
  }
  return totals;
}

// The merged scene as a plan over the items' own geometry: the walk checks every item and fixes
// its place in the scene (first global vertex number, visual id, palette positions), and the
// payload writer reads each item's arrays from its geometry while the file is written. So the
// scene's positions and corners are never held beside the geometry they come from.
class SceneAssembly final : public ScenePayloadContent {
 public:
  SceneAssembly(Centre centre, const Totals& totals) : centre_(centre) {
    parts_.reserve(totals.Items);
    string_positions_.reserve(totals.Items);
  }

  // Checks the item's geometry and appends it to the scene. The geometry must stay unchanged
  // until the scene is written.
  void MergeItem(const IfcGeometry& geometry, double lengthFactor, const std::string& visualId) {
    Part part;
    part.Geometry = &geometry;
    part.LengthFactor = lengthFactor;
    part.Base = static_cast<std::int32_t>(positions_);
    part.PaletteBegin = item_palettes_.size();
    CheckFaces(geometry, visualId, part);
    MergeColours(geometry, part.Corners);
    positions_ += geometry.Vertices.size();
    corners_ += part.Corners;
    parts_.push_back(part);
  }

  const std::deque<std::string>& StringTable() const override { return string_table_; }
  const std::vector<Models::RGBA>& Palette() const override { return palette_; }
  std::size_t PositionCount() const override { return positions_; }
  std::size_t CornerIndexCount() const override { return corners_; }
  std::size_t CornerColourCount() const override { return corners_; }
  std::size_t CornerObjectCount() const override { return corners_; }
  std::size_t PartCount() const override { return parts_.size(); }

  // X = -s(f (x in) + cx), Y = s(f (z in) + cz), Z = s(f (y in) + cy), s rounding to single
  // precision; X changes sign after the rounding, so a zero X becomes negative zero.
  void WritePositions(std::size_t index, BigEndianWriter& out) const override {
    const Part& part = parts_[index];
    const double f = part.LengthFactor;
    floats_.clear();
    for (const Models::Position& v : part.Geometry->Vertices) {
      floats_.push_back(-static_cast<float>(f * (v.X * kInchesPerMetre) + centre_.X));
      floats_.push_back(static_cast<float>(f * (v.Z * kInchesPerMetre) + centre_.Z));
      floats_.push_back(static_cast<float>(f * (v.Y * kInchesPerMetre) + centre_.Y));
    }
    out.WriteFloats(floats_.data(), floats_.size());
  }

  // Per corner its global vertex number, negated when the edge to the next corner of its
  // triangle is shared by two or more triangles of its face (interior). The negation of vertex 0
  // is 0, so that corner cannot carry the mark.
  void WriteCornerIndices(std::size_t index, BigEndianWriter& out) const override {
    const Part& part = parts_[index];
    const IfcGeometry& geometry = *part.Geometry;
    words_.clear();
    for (std::size_t f = 0; f < geometry.FaceCount(); ++f) {
      const std::span<const std::int32_t> face = geometry.Face(f);
      if (face.empty()) continue;
      MarkInteriorEdges(face);
      for (std::size_t j = 0; j < face.size(); ++j) {
        const std::int32_t global = part.Base + face[j];
        words_.push_back(marks_[j] != 0 ? -global : global);
      }
    }
    out.WriteInt32s(words_.data(), words_.size());
  }

  void WriteCornerColours(std::size_t index, BigEndianWriter& out) const override {
    const Part& part = parts_[index];
    for (const IfcGeometry::ColourRun& run : part.Geometry->CornerColourRuns()) {
      out.WriteRepeated(item_palettes_[part.PaletteBegin + static_cast<std::size_t>(run.Colour)], run.Corners);
    }
  }

  void WriteCornerObjects(std::size_t index, BigEndianWriter& out) const override {
    const Part& part = parts_[index];
    if (part.Corners > 0) out.WriteRepeated(part.Object, part.Corners);
  }

 private:
  struct Part {
    const IfcGeometry* Geometry = nullptr;
    double LengthFactor = 0.0;
    std::int32_t Base = 0;       // global number of the item's vertex 0
    std::uint32_t Object = 0;    // string-table position of the visual id, when the item has corners
    std::uint32_t Corners = 0;
    std::size_t PaletteBegin = 0;  // the palette positions of the item's colours, in item_palettes_
  };

  // Faces of whole triangles and corners within the item's vertices; the visual id enters the
  // string table on the item's first corner.
  void CheckFaces(const IfcGeometry& geometry, const std::string& visualId, Part& part) {
    const auto vertices = static_cast<std::int32_t>(geometry.Vertices.size());
    std::size_t item_corners = 0;
    for (std::size_t f = 0; f < geometry.FaceCount(); ++f) {
      const std::span<const std::int32_t> face = geometry.Face(f);
      if (face.size() % 3 != 0) {
        throw IndexOutOfRangeError("A face of an item has " + std::to_string(face.size()) +
                                   " corners, which is not a whole number of triangles.");
      }
      if (face.empty()) continue;
      if (item_corners == 0) part.Object = StringPosition(visualId);
      for (const std::int32_t local : face) {
        if (local < 0 || local >= vertices) {
          throw IndexOutOfRangeError("A face corner refers to vertex " + std::to_string(local) + " of an item with " +
                                     std::to_string(vertices) + " vertices.");
        }
      }
      item_corners += face.size();
    }
    part.Corners = static_cast<std::uint32_t>(item_corners);
  }

  // Palette positions of the item's colours; every corner colour entry must name one of them,
  // and there must be one per corner, or every later corner takes another's colour.
  void MergeColours(const IfcGeometry& geometry, std::size_t itemCorners) {
    for (const Models::RGBA& colour : geometry.Colours) {
      const auto [it, inserted] = palette_positions_.try_emplace(colour, static_cast<std::uint32_t>(palette_.size()));
      if (inserted) palette_.push_back(colour);
      item_palettes_.push_back(it->second);
    }
    const auto colours = static_cast<std::int64_t>(geometry.Colours.size());
    for (const IfcGeometry::ColourRun& run : geometry.CornerColourRuns()) {
      if (run.Colour < 0 || run.Colour >= colours) {
        throw IndexOutOfRangeError("A corner colour refers to colour " + std::to_string(run.Colour) +
                                   " of an item with " + std::to_string(colours) + " colours.");
      }
    }
    if (geometry.CornerColourCount() != itemCorners) {
      throw IndexOutOfRangeError("An item has " + std::to_string(geometry.CornerColourCount()) +
                                 " corner colours for " + std::to_string(itemCorners) + " face corners.");
    }
  }

  // marks_[j] = 1 for every corner j of the face whose edge (to the next corner of its triangle)
  // another corner of the face has too, else 0. Performance: most faces are quads (6 corners, 15
  // key comparisons) and are compared pairwise on the stack; from 17 triangles on, where the
  // pairwise count grows past ~1,100 comparisons, the faces go through the edge map.
  void MarkInteriorEdges(std::span<const std::int32_t> face) const {
    constexpr std::size_t kPairwiseCorners = 48;
    const std::size_t corners = face.size();
    marks_.assign(corners, 0);
    const auto edge = [&](std::size_t j) {
      const std::int32_t a = face[j];
      const std::int32_t b = face[j % 3 == 2 ? j - 2 : j + 1];
      return IfcToVexlExporter::Edge{std::max(a, b), std::min(a, b)};
    };
    if (corners <= kPairwiseCorners) {
      std::uint64_t keys[kPairwiseCorners];
      for (std::size_t j = 0; j < corners; ++j) {
        const IfcToVexlExporter::Edge e = edge(j);
        keys[j] = (std::uint64_t{static_cast<std::uint32_t>(e.High)} << 32) | static_cast<std::uint32_t>(e.Low);
        for (std::size_t k = 0; k < j; ++k) {
          if (keys[k] == keys[j]) marks_[k] = marks_[j] = 1;
        }
      }
      return;
    }
    edges_.Begin(corners);
    for (std::size_t j = 0; j < corners; ++j) {
      const auto corner = static_cast<std::uint32_t>(j);
      const std::uint32_t first = edges_.Insert(edge(j), corner);
      if (first != corner) marks_[first] = marks_[j] = 1;
    }
  }

  std::uint32_t StringPosition(const std::string& visualId) {
    if (const auto it = string_positions_.find(visualId); it != string_positions_.end()) return it->second;
    const auto position = static_cast<std::uint32_t>(string_table_.size());
    string_table_.push_back(visualId);
    string_positions_.emplace(string_table_.back(), position);
    return position;
  }

  Centre centre_;
  std::vector<Part> parts_;
  std::size_t positions_ = 0;
  std::size_t corners_ = 0;
  // Entry 0 is the empty text; then the visual ids in order of first use. A deque, so that its
  // texts stay in place and can be looked up by view without a second copy.
  std::deque<std::string> string_table_{std::string{}};
  std::unordered_map<std::string_view, std::uint32_t> string_positions_;  // views into the string table
  std::vector<Models::RGBA> palette_;  // distinct colours in order of first use
  std::unordered_map<Models::RGBA, std::uint32_t> palette_positions_;
  std::vector<std::uint32_t> item_palettes_;
  // Scratch of the payload writer, kept across items.
  mutable FaceEdgeMap edges_;
  mutable std::vector<std::uint8_t> marks_;
  mutable std::vector<float> floats_;
  mutable std::vector<std::int32_t> words_;
};

}  // namespace

std::shared_ptr<IIfcToVexlExporterExportResult> IfcToVexlExporter::Export(const std::string& basePath,
                                                                          const ExportConfigurations& configurations,
                                                                          const IIfcToVexlExporter::LogProgress& logProgress,
                                                                          const AssignmentsReady& assignmentsReady) {
  auto result = std::make_shared<IfcToVexlExporterExportResult>();
  Sha1Digest digest;
  const Centre centre = findCentre(configurations);
  const std::int32_t total = countItems(configurations);
  const Totals totals = countScene(configurations);
  result->IdAssignations().reserve(totals.Items);

  SceneAssembly assembly(centre, totals);
  std::int32_t counter = 0;
  std::string digest_input;  // "model id-global id", its storage kept across items
  for (const auto& configuration : configurations) {
    IIfcModel& model = configuration->Model();
    std::optional<std::string> model_id;  // read on the model's first item with vertices
    double length_factor = 0.0;
    for (const auto& [key, items] : model.ItemsByType()) {
      for (const auto& item : items) {
        const IfcGeometry* geometry = item->Geometry();
        const std::size_t n = vertexCount(geometry);
        const std::optional<std::string> global_id = item->GlobalId();
        logProgress(++counter, total, global_id, static_cast<std::int32_t>(n));
        if (n == 0) continue;

        if (!model_id) {
          model_id = model.Id();
          length_factor = model.LengthUnitConversionFactorToMeters();
        }
        digest_input.assign(*model_id).append("-");
        if (global_id) digest_input.append(*global_id);
        std::string visual_id = digest.Hex(digest_input);
        assembly.MergeItem(*geometry, length_factor, visual_id);
        result->IdAssignations().push_back({*model_id, global_id, std::move(visual_id)});
      }
    }
  }

  if (assignmentsReady) assignmentsReady(result);
  WriteSceneFile(basePath + ".vexl", assembly);
  return result;
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
