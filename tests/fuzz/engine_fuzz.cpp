// libFuzzer target for the whole engine: opens the input as a model (IFC2X3 when its header names
// that schema, IFC4 otherwise), then builds the render buffers of every product but openings, as
// the engine's CalculateInstance does. Seeds: tests/fixtures and the real models. Run through
// scripts/fuzz.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "ifcengine/access/model.h"
#include "ifcengine/geometry/access_view.h"
#include "ifcengine/geometry/shape_cache.h"

namespace {

using ifcengine::schema::Schema;

std::shared_ptr<const Schema> schemaFor(std::string_view text) {
  static const auto ifc2x3 = ifcengine::schema::loadSchema(IFC2VEXL_BIN_DIR "/ifcengine/schemas/IFC2X3_TC1.exp");
  static const auto ifc4 = ifcengine::schema::loadSchema(IFC2VEXL_BIN_DIR "/ifcengine/schemas/IFC4_ADD2.exp");
  const std::string_view header = text.substr(0, text.find("DATA;"));
  return header.find("IFC2X3") != std::string_view::npos ? ifc2x3 : ifc4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ifcengine::geometry;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto model = ifcengine::access::Model::openText(text, schemaFor(text));
  if (!model) return 0;
  const AccessModelView view(*model);
  const GeometrySettings settings;
  Diagnostics diagnostics;
  MappedShapeCache mapped;
  const std::vector<InstanceRef> openings = view.instancesOf("IfcFeatureElementSubtraction");
  for (InstanceRef product : view.instancesOf("IfcProduct")) {
    if (std::binary_search(openings.begin(), openings.end(), product)) continue;
    (void)buildRenderShape(view, settings, diagnostics, mapped, product);
  }
  return 0;
}
