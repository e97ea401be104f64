#pragma once
// Parser of one ISO 10303-21 parameter list, "(p1, p2, ...)", into compact nodes (node.h).
// Safe on untrusted input: every read is bounds-checked and the parser never recurses. Lists
// nest at most kMaxDepth deep: an attribute that nests deeper parses as absent ($), and the
// attributes around it parse as usual.

#include <cstddef>
#include <string_view>
#include <vector>

#include "ifcengine/step/node.h"

namespace ifcengine::step {

inline constexpr std::size_t kMaxDepth = 128;

// Reusable buffers of a parser; keep one per thread to avoid allocating per call.
struct ParserScratch {
  std::vector<std::vector<Node>> levels;
};

// Parses the parameter list that starts at `file[begin]` (which must be '(' after optional
// blanks and comments) and ends before `end`. Writes the nodes to `out` (cleared first), node 0
// being the outer list. String, enumeration and binary nodes keep offsets into `file`.
// With `complex`, the outer list is that of a complex instance, "(A(...)B(...))", whose parts
// follow each other without commas. Returns false on malformed input; `out` is then unspecified.
bool parseParameterList(std::string_view file, std::size_t begin, std::size_t end, std::vector<Node>& out,
                        ParserScratch& scratch, bool complex = false);

// Skips blanks, line breaks and /* comments */ from `pos`; returns the new position (at most `end`).
std::size_t skipSpace(std::string_view file, std::size_t pos, std::size_t end);

}  // namespace ifcengine::step
