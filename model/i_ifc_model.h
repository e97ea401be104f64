#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/item_registry.h"

namespace Tolvar::Vexl::IFC::Models::IFC {

using TextList = std::vector<std::optional<std::string>>;

// One loaded IFC file as the exporters see it. Header values, the id and the length-unit factor
// are read lazily from the engine.
class IIfcModel {
 public:
  virtual ~IIfcModel() = default;
  virtual const std::string& FilePath() const = 0;
  virtual std::string Id() = 0;  // 40 lower-case hexadecimal digits
  virtual std::optional<std::string> HeaderVersion() = 0;
  virtual const TextList& Descriptions() = 0;
  virtual std::optional<std::string> ImplementationLevel() = 0;
  virtual std::optional<std::string> Name() = 0;
  virtual std::optional<std::string> TimeStamp() = 0;
  virtual const TextList& Authors() = 0;
  virtual const TextList& Organizations() = 0;
  virtual std::optional<std::string> PreprocessorVersion() = 0;
  virtual std::optional<std::string> OriginatingSystem() = 0;
  virtual std::optional<std::string> Authorization() = 0;
  virtual const TextList& FileSchemas() = 0;
  virtual double LengthUnitConversionFactorToMeters() = 0;
  virtual const ItemRegistry& ItemsByType() const = 0;
};

}  // namespace Tolvar::Vexl::IFC::Models::IFC
