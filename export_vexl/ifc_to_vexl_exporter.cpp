#include "export_vexl/ifc_to_vexl_exporter.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/identifier_digest.h"
#include "export_vexl/face_edge_map.h"
#include "export_vexl/scene.h"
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

// Reserves the scene's arrays and the result at their final sizes, so that they never hold
// slack capacity.
void reserveScene(const ExportConfigurations& configurations, Scene& scene, IfcToVexlExporterExportResult& result) {
  std::size_t items = 0, vertices = 0, corners = 0, corner_colours = 0;
  walkItems(configurations, [&](IIfcModel&, IIfcItem& item) {
    const IfcGeometry* geometry = item.Geometry();
    if (vertexCount(geometry) == 0) return true;
    ++items;
    vertices += geometry->Vertices.size();
    for (const auto& face : geometry->Faces) corners += face.size();
    corner_colours += geometry->CornerColourIndices.size();
    return true;
  });
  // Global vertex numbers are 32-bit signed corner indices in the file.
  if (vertices > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
      corners > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw IndexOutOfRangeError("The scene has more vertices or corners than its 32-bit indices can hold.");
  }
  scene.Positions.reserve(3 * vertices);
  scene.CornerIndices.reserve(corners);
  scene.CornerObjects.reserve(items);
  scene.CornerColours.reserve(std::min(corner_colours, corners));
  result.IdAssignations().reserve(items);
}

// Everything one export builds besides the scene's own arrays.
class SceneAssembly {
 public:
  SceneAssembly(Scene& scene, Centre centre) : scene_(scene), centre_(centre) {}

  void MergeItem(const IfcGeometry& geometry, double lengthFactor, const std::string& visualId) {
    const auto base = static_cast<std::int32_t>(scene_.PositionCount());
    const std::size_t first_corner = scene_.CornerIndices.size();
    AppendPositions(geometry, lengthFactor);
    AppendFaces(geometry, base, visualId);
    AppendCornerColours(geometry, scene_.CornerIndices.size() - first_corner);
  }

 private:
  // X = -s(f (x in) + cx), Y = s(f (z in) + cz), Z = s(f (y in) + cy), s rounding to single
  // precision; X changes sign after the rounding, so a zero X becomes negative zero.
  void AppendPositions(const IfcGeometry& geometry, double f) {
    for (const Models::Position& v : geometry.Vertices) {
      scene_.Positions.push_back(-static_cast<float>(f * (v.X * kInchesPerMetre) + centre_.X));
      scene_.Positions.push_back(static_cast<float>(f * (v.Z * kInchesPerMetre) + centre_.Z));
      scene_.Positions.push_back(static_cast<float>(f * (v.Y * kInchesPerMetre) + centre_.Y));
    }
  }

  void AppendFaces(const IfcGeometry& geometry, std::int32_t base, const std::string& visualId) {
    const auto vertices = static_cast<std::int32_t>(geometry.Vertices.size());
    std::optional<std::uint32_t> object;  // the visual id's string-table position, on first corner
    std::size_t item_corners = 0;
    for (const std::vector<std::int32_t>& face : geometry.Faces) {
      const std::size_t corners = face.size();
      if (corners % 3 != 0) {
        throw IndexOutOfRangeError("A face of an item has " + std::to_string(corners) +
                                   " corners, which is not a whole number of triangles.");
      }
      if (corners == 0) continue;
      if (!object) object = StringPosition(visualId);

      const auto global = [&](std::size_t j) {
        const std::int32_t local = face[j];
        if (local < 0 || local >= vertices) {
          throw IndexOutOfRangeError("A face corner refers to vertex " + std::to_string(local) + " of an item with " +
                                     std::to_string(vertices) + " vertices.");
        }
        return base + local;
      };

      const std::size_t face_start = scene_.CornerIndices.size();
      edges_.Begin(corners);
      marks_.assign(corners, 0);
      for (std::size_t j = 0; j < corners; ++j) {
        const std::int32_t a = global(j);
        const std::int32_t b = global(j % 3 == 2 ? j - 2 : j + 1);
        scene_.CornerIndices.push_back(a);
        const auto corner = static_cast<std::uint32_t>(j);
        const std::uint32_t first = edges_.Insert(IfcToVexlExporter::Edge{std::max(a, b), std::min(a, b)}, corner);
        if (first != corner) marks_[first] = marks_[j] = 1;
      }
      // An edge that two or more triangles of the face share is interior: all its corners get
      // the mark. The negation of vertex 0 is 0, so that corner cannot carry it.
      for (std::size_t j = 0; j < corners; ++j) {
        if (marks_[j] != 0) scene_.CornerIndices[face_start + j] = -scene_.CornerIndices[face_start + j];
      }
      item_corners += corners;
    }
    if (item_corners > 0) scene_.CornerObjects.push_back({*object, static_cast<std::uint32_t>(item_corners)});
  }

  // Palette positions of the item's colours, then one per corner colour entry, by position.
  void AppendCornerColours(const IfcGeometry& geometry, std::size_t itemCorners) {
    item_palette_.clear();
    for (const Models::RGBA& colour : geometry.Colours) {
      const auto [it, inserted] = palette_positions_.try_emplace(colour, static_cast<std::uint32_t>(scene_.Palette.size()));
      if (inserted) scene_.Palette.push_back(colour);
      item_palette_.push_back(it->second);
    }
    const auto colours = static_cast<std::int64_t>(item_palette_.size());
    for (const std::int32_t entry : geometry.CornerColourIndices) {
      if (entry < 0 || entry >= colours) {
        throw IndexOutOfRangeError("A corner colour refers to colour " + std::to_string(entry) + " of an item with " +
                                   std::to_string(colours) + " colours.");
      }
      scene_.CornerColours.push_back(item_palette_[static_cast<std::size_t>(entry)]);
    }
    // The three per-corner arrays must stay aligned, or every later corner takes another's colour.
    if (geometry.CornerColourIndices.size() != itemCorners) {
      throw IndexOutOfRangeError("An item has " + std::to_string(geometry.CornerColourIndices.size()) +
                                 " corner colours for " + std::to_string(itemCorners) + " face corners.");
    }
  }

  std::uint32_t StringPosition(const std::string& visualId) {
    if (const auto it = string_positions_.find(visualId); it != string_positions_.end()) return it->second;
    const auto position = static_cast<std::uint32_t>(scene_.StringTable.size());
    scene_.StringTable.push_back(visualId);
    string_positions_.emplace(scene_.StringTable.back(), position);
    return position;
  }

  Scene& scene_;
  Centre centre_;
  std::unordered_map<Models::RGBA, std::uint32_t> palette_positions_;
  std::unordered_map<std::string_view, std::uint32_t> string_positions_;  // views into the string table
  FaceEdgeMap edges_;
  std::vector<std::uint8_t> marks_;
  std::vector<std::uint32_t> item_palette_;
};

}  // namespace

std::shared_ptr<IIfcToVexlExporterExportResult> IfcToVexlExporter::Export(const std::string& basePath,
                                                                          const ExportConfigurations& configurations,
                                                                          const IIfcToVexlExporter::LogProgress& logProgress) {
  auto result = std::make_shared<IfcToVexlExporterExportResult>();
  Sha1Digest digest;
  Scene scene;
  const Centre centre = findCentre(configurations);
  const std::int32_t total = countItems(configurations);
  reserveScene(configurations, scene, *result);

  SceneAssembly assembly(scene, centre);
  std::int32_t counter = 0;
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
        std::string visual_id = digest.Hex(*model_id + "-" + global_id.value_or(std::string{}));
        assembly.MergeItem(*geometry, length_factor, visual_id);
        result->IdAssignations().push_back({*model_id, global_id, std::move(visual_id)});
      }
    }
  }

  WriteSceneFile(basePath + ".vexl", std::move(scene));
  return result;
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
