// The computed members of the data records: element id, property id and combined name.

#include <functional>
#include <string_view>

#include "common/identifier_digest.h"
#include "export_data/byte_array_extensions.h"
#include "export_data/ifc_data_exporter_json.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {
namespace {

using Result = IfcDataExporterJson::IfcDataExporterJsonExportResult;

// One digest context for all records of the thread: hashing allocates nothing per text.
Sha1Digest& recordDigest() {
  thread_local Sha1Digest digest;
  return digest;
}

std::string_view textOrEmpty(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

}  // namespace

const SharedText& Result::Element::SharedId() const {
  if (id_.empty()) {
    std::string id;
    id.reserve(model_id_.size() + 41);
    id = model_id_;
    id += '-';
    id += recordDigest().Hex(ifc_global_id_);
    id_ = SharedText(std::move(id));
  }
  return id_;
}

const SharedText& Result::Property::SharedId() const {
  if (id_.empty()) {
    Sha1Digest& digest = recordDigest();
    const Sha1Bytes name = digest.Bytes(textOrEmpty(name_));
    const Sha1Bytes set_name = digest.Bytes(textOrEmpty(set_name_));
    const Sha1Bytes type_name = digest.Bytes(textOrEmpty(type_name_));
    using Extensions::ByteArrayExtensions;
    const std::vector<std::uint8_t> combined =
        ByteArrayExtensions::XOR(name, ByteArrayExtensions::XOR(set_name, type_name));
    id_ = ToLowerHex(combined.data(), combined.size());
  }
  return id_;
}

const std::string& Result::Property::CombinedName() const {
  if (combined_name_.empty()) {
    combined_name_ = textOrEmpty(set_name_);
    combined_name_ += " - ";
    combined_name_ += textOrEmpty(name_);
  }
  return combined_name_;
}

std::int32_t Result::Property::GetHashCode() const {
  return static_cast<std::int32_t>(std::hash<std::string>{}(Id()));
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
