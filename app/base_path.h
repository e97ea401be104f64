#pragma once

#include <cstddef>
#include <string>

namespace Tolvar::Vexl::IFC::Application {

// The output base path of a run whose first input is `first_path` and that has `input_count`
// inputs: the folder part of `first_path` joined with its file name without the last extension
// (the bare name when it has no folder part), followed by " + N more" when N further inputs
// follow. The scene file is the base path + ".vexl", the data file the base path + "_data.json".
std::string OutputBasePath(const std::string& first_path, std::size_t input_count);

}  // namespace Tolvar::Vexl::IFC::Application
