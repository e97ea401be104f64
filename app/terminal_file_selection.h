#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Tolvar::Vexl::IFC::Application {

// Asks for file names line by line: one path per line, a relative path taken from
// `initial_folder`; an empty line confirms the names given so far; the end of the input confirms
// them too. With `multiselect` cleared the first name confirms at once. Nothing chosen (the input
// ends, or an empty line comes, before any path) cancels: the result is then absent. A '\r'
// ending a line is dropped; no other character is trimmed, so names may hold blanks.
// `prompt`, when given, receives the instructions before the first line is read.
std::optional<std::vector<std::string>> SelectFilesOnTerminal(std::istream& input, std::ostream* prompt,
                                                              const std::string& initial_folder,
                                                              bool multiselect);

}  // namespace Tolvar::Vexl::IFC::Application
