/*
 * Builds shared texts, deciding once per block whether the text is plain. The pool hands back the
 * single SharedText it keeps for each distinct text, creating it on first request.
 */
#include "export_data/shared_text.h"

#include "export_data/json_text_writer.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

SharedText::SharedText(std::string text) : block_(new Block) {
  block_->plain = isPlainJsonText(text);
  block_->text = std::move(text);
}

const SharedText& TextPool::ShareText(std::string_view text) {
  if (const auto known = texts_.find(text); known != texts_.end()) return known->second;
  std::string key(text);
  return texts_.emplace(std::move(key), SharedText(std::string(text))).first->second;
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
