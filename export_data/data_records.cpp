// The computed members of the data records: element id, property id and combined name.

#include <functional>
#include <string>
#include <unordered_map>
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

// The digests of the texts that property ids were made of, by text: set names and type names
// (and many names) repeat across the definitions of a document. Kept per thread, and cleared
// when it holds kMemoLimit texts, so it stays small between exports.
Sha1Bytes memoisedDigest(std::string_view text) {
  static constexpr std::size_t kMemoLimit = 8192;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  thread_local std::unordered_map<std::string, Sha1Bytes, Hash, std::equal_to<>> memo;
  if (const auto known = memo.find(text); known != memo.end()) return known->second;
  if (memo.size() >= kMemoLimit) memo.clear();
  return memo.emplace(std::string(text), recordDigest().Bytes(text)).first->second;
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
    const Sha1Bytes name = memoisedDigest(textOrEmpty(name_));
    const Sha1Bytes set_name = memoisedDigest(textOrEmpty(set_name_));
    const Sha1Bytes type_name = memoisedDigest(textOrEmpty(type_name_));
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
