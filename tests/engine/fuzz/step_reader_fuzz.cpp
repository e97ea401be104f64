// libFuzzer target for the STEP reader: opens the input as a model against the IFC4 schema,
// then reads every instance's attributes, one inverse and the unit factors, as the program does.
// Build with -DIFC2VEXL_FUZZ=ON and clang; run: bin/engine_step_reader_fuzz CORPUS_DIR
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ifcengine/access/model.h"

namespace {

const std::shared_ptr<const ifcengine::schema::Schema>& schema() {
  static const auto instance = ifcengine::schema::loadSchema(IFC2VEXL_BIN_DIR "/ifcengine/schemas/IFC4_ADD2.exp");
  return instance;
}

void touch(const ifcengine::access::Value& value, std::string& scratch, int depth) {
  using ifcengine::access::ValueKind;
  if (depth > 200) return;
  switch (value.kind()) {
    case ValueKind::kString:
      scratch.clear();
      value.appendString(scratch);
      break;
    case ValueKind::kList:
      for (std::size_t k = 0; k < value.size(); ++k) touch(value[k], scratch, depth + 1);
      break;
    case ValueKind::kTyped:
      touch(value.inner(), scratch, depth + 1);
      break;
    default:
      (void)value.number();
      (void)value.reference();
      (void)value.enumeration();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto header_only = ifcengine::access::Model::openText(text, nullptr);
  auto model = ifcengine::access::Model::openText(text, schema());
  if (!model) return 0;
  std::string scratch;
  auto root = model->findEntity("IfcRoot");
  for (std::uint32_t slot = 0; slot < model->instanceCount(); ++slot) {
    ifcengine::access::InstanceSlot instance{slot};
    touch(model->parameters(instance), scratch, 0);
    if (model->isKindOf(instance, root)) (void)model->inverse(instance, "IsDefinedBy");
  }
  (void)model->lengthUnitFactor();
  (void)model->planeAngleUnitFactor();
  return 0;
}
