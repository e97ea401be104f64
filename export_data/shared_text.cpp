#include "export_data/shared_text.h"

#include "export_data/json_text_writer.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

SharedText::SharedText(std::string text) : block_(new Block) {
  block_->plain = isPlainJsonText(text);
  block_->text = std::move(text);
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
