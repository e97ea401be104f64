// Every real model of the shared corpus opens with the schema its header names, and its
// IfcProject extent is found.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ifcengine/access/model.h"

namespace {

using ifcengine::access::HeaderItem;
using ifcengine::access::Model;

// The schema file for a header schema identifier, by the rules the program applies.
std::string schemaFileFor(const std::string& id) {
  // Matches by substring anywhere in the identifier.
  auto has = [&](const char* text) { return id.find(text) != std::string::npos; };
  // The order matters because "IFC2X4" contains "IFC2" and "IFC4X2" contains "IFC4X". Moving a
  // broader test earlier would give those files the wrong schema, for example IFC2X3_TC1.exp for
  // an IFC2X4 header.
  if (has("IFC2x4") || has("IFC2X4")) return "IFC4_ADD2.exp";
  if (has("IFC2")) return "IFC2X3_TC1.exp";
  if (has("IFC4x2") || has("IFC4X2")) return "IFC4.exp";
  if (has("IFC4x") || has("IFC4X")) return "IFC4X1.exp";
  if (has("IFC4")) return "IFC4_ADD2.exp";
  // An identifier that matches nothing yields an empty name, which fails the test with the
  // identifier shown.
  return {};
}

TEST(Corpus, EveryFileOpensWithItsSchemaAndHasAProject) {
  const std::filesystem::path folder = IFC2VEXL_SHARED_DIR "/ifc";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".ifc") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    // The first open passes no schema and serves only to read the header's schema identifier.
    auto header_only = Model::open(entry.path().string(), nullptr);
    ASSERT_TRUE(header_only);
    auto id = header_only->headerText(HeaderItem::kSchemaIdentifiers, 0);
    ASSERT_TRUE(id.exists && id.text);
    std::string schema_file = schemaFileFor(*id.text);
    ASSERT_FALSE(schema_file.empty()) << *id.text;
    // The model is opened a second time with the schema its header names, so instances are read.
    auto schema = ifcengine::schema::loadSchema(IFC2VEXL_BIN_DIR "/ifcengine/schemas/" + schema_file);
    ASSERT_TRUE(schema);
    auto model = Model::open(entry.path().string(), schema);
    ASSERT_TRUE(model);
    EXPECT_GT(model->instanceCount(), 0u);
    EXPECT_EQ(model->skippedInstanceCount(), 0u);
    std::size_t malformed = 0;
    for (std::uint32_t slot = 0; slot < model->instanceCount(); ++slot)
      malformed += model->isMalformed(ifcengine::access::InstanceSlot{slot}) ? 1 : 0;
    EXPECT_EQ(malformed, 0u);
    // Two files of the corpus hold geometry only, without a project.
    std::string_view bytes = model->bytes();
    std::size_t written = 0;
    // Each "IFCPROJECT" is counted only when optional spaces and then '(' follow its 10 letters,
    // as in an entity instance. "IFCPROJECTEDCRS(" therefore does not count, because 'E' follows.
    for (std::size_t at = bytes.find("IFCPROJECT"); at != std::string_view::npos; at = bytes.find("IFCPROJECT", at + 1)) {
      std::size_t after = bytes.find_first_not_of(' ', at + 10);
      if (after != std::string_view::npos && bytes[after] == '(') ++written;
    }
    // The extent must match the count in the text, including zero for the files without a project.
    auto projects = model->extent(model->findEntity("IfcProject"));
    EXPECT_EQ(projects.size(), written);
    if (!projects.empty()) {
      EXPECT_EQ(model->attribute(projects[0], "GlobalId").kind(), ifcengine::access::ValueKind::kString);
    }
  }
  // At least 47 files must be seen, so an empty or wrong folder cannot pass silently.
  EXPECT_GE(files, 47);
}

}  // namespace
