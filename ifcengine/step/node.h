#pragma once
// Compact storage of parsed ISO 10303-21 parameters. An instance's parameters parse into one
// flat array of 16-byte nodes; node 0 is the list of the instance's parameters, and the members
// of every list lie next to each other, so that member i of a list is one index away.
//
// Node fields by kind:
//   kInteger      b = the value (int64 bits)
//   kReal         b = the value (double bits)
//   kEnumeration  b = file offset of the identifier (without dots), a = its length
//   kString       b = file offset of the raw text between the quotes, a = its length
//   kBinary       b = file offset of the raw hex digits between the quotes, a = its length
//   kReference    b = the instance id named by "#id"
//   kList         b = index of the first member, a = number of members
//   kTyped        b = file offset of the type keyword, name_length = its length,
//                 a = index of a kList node holding the typed value's parameters

#include <cstdint>

namespace ifcengine::step {

enum class NodeKind : std::uint8_t {
  kNull,        // $
  kDerived,     // *
  kInteger,
  kReal,
  kEnumeration, // .X. (booleans and logicals too: .T. .F. .U.)
  kString,
  kBinary,
  kReference,
  kList,
  kTyped,       // KEYWORD(value) or one part of a complex instance
};

struct Node {
  NodeKind kind = NodeKind::kNull;
  std::uint8_t reserved = 0;
  std::uint16_t name_length = 0;
  std::uint32_t a = 0;
  std::uint64_t b = 0;
};
static_assert(sizeof(Node) == 16);

}  // namespace ifcengine::step
