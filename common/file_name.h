#pragma once

#include <string>
#include <string_view>

namespace Tolvar::Vexl::IFC {

// The last component of a '/'-separated path without its last extension: the text before the
// last dot of that component ("a.b.ifc" -> "a.b", "dir/.ifc" -> "", "..ifc" -> "."). A leading
// dot counts as an extension dot here, unlike std::filesystem::path::stem(): the model id and
// the data file's FileName of one input must derive from the same text.
std::string FileNameWithoutExtension(std::string_view path);

}  // namespace Tolvar::Vexl::IFC
