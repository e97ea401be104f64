// libFuzzer target for the EXPRESS reader: parses the input as a schema, walks what it read (names,
// supertypes, subtypes, attribute and type look-ups), then opens a small model against it.
// Seeds: the official schema files. Run through scripts/fuzz.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "ifcengine/access/model.h"
#include "ifcengine/schema/schema.h"

namespace {

constexpr std::string_view kModel =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
    "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
    "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCDIRECTION((0.,0.,1.));\n#3=IFCAXIS2PLACEMENT3D(#1,#2,$);\n"
    "#4=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'P',$,$,$,$,(#5),$);\n"
    "#5=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#3,$);\nENDSEC;\nEND-ISO-10303-21;\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ifcengine::schema;
  std::shared_ptr<const Schema> schema = Schema::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!schema) return 0;
  for (std::uint32_t e = 0; e < schema->entityCount(); ++e) {
    const EntityIndex index{e};
    const Entity& entity = schema->entity(index);
    (void)schema->findEntity(entity.name);  // a repeated name finds its first declaration
    for (EntityIndex super : entity.supertypes) (void)schema->isKindOf(index, super);
    (void)schema->subtypesOf(index);
    for (const auto& attribute : entity.attributes) {
      (void)schema->findAttribute(index, attribute.name);
      if (!attribute.type_name.empty()) (void)schema->findType(attribute.type_name);
    }
    for (const auto& inverse : entity.inverses) (void)schema->findAttribute(index, inverse.name);
  }
  auto model = ifcengine::access::Model::openText(kModel, schema);
  if (!model) return 0;
  for (std::uint32_t slot = 0; slot < model->instanceCount(); ++slot) {
    const ifcengine::access::InstanceSlot instance{slot};
    const auto& parameters = model->parameters(instance);
    for (std::size_t k = 0; k < parameters.size(); ++k) (void)parameters[k].kind();
    (void)model->inverse(instance, "Declares");
  }
  (void)model->lengthUnitFactor();
  return 0;
}
