/*
 * Parses the parenthesised parameter list of one ISO 10303-21 instance into the flat node array
 * that node.h describes, reading the file bytes in place. parseParameterList scans left to right
 * and keeps a Frame per open list. Each open list collects its finished member nodes in
 * scratch.levels at its depth; when it closes, closeList copies those members to out as one block
 * and adds a list or typed node to the enclosing level. Strings, binaries, enumerations and
 * keywords keep only file offsets, so the file must outlive the nodes.
 */
#include "ifcengine/step/parameter_parser.h"
#include "ifcengine/step/string_scan.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ifcengine::step {
namespace {

bool isUpperOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One per open list; typed is set when a keyword came before its '(', and name_offset and
// name_length then locate that keyword in the file.
struct Frame {
  bool typed = false;
  std::size_t name_offset = 0;
  std::size_t name_length = 0;
};

// Position just past the ')' that closes `open` lists whose '(' lie before `pos`, passing over
// strings, binaries and comments; npos when the bytes end first.
std::size_t skipOpenLists(std::string_view file, std::size_t pos, std::size_t end, std::size_t open) {
  // Example: with open 2 and pos at x in "x)),y", the first ')' leaves 1 and the second returns
  // the position just past it. Parentheses inside strings and binaries never count, because the
  // scan jumps from each opening quote to its closing one and ++pos then passes that quote.
  while (pos < end) {
    const char c = file[pos];
    if (c == '\'') {
      pos = findStringEnd(file.substr(0, end), pos + 1);
      if (pos == std::string_view::npos) return pos;
    } else if (c == '"') {
      const void* q = std::memchr(file.data() + pos + 1, '"', end - pos - 1);
      if (!q) return std::string_view::npos;
      pos = static_cast<std::size_t>(static_cast<const char*>(q) - file.data());
    } else if (c == '/' && pos + 1 < end && file[pos + 1] == '*') {
      pos = skipSpace(file, pos, end);
      continue;
    } else if (c == '(') {
      ++open;
    } else if (c == ')' && --open == 0) {
      return pos + 1;
    }
    ++pos;
  }
  return std::string_view::npos;
}

}  // namespace

std::size_t skipSpace(std::string_view file, std::size_t pos, std::size_t end) {
  while (pos < end) {
    char c = file[pos];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v') {
      ++pos;
    } else if (c == '/' && pos + 1 < end && file[pos + 1] == '*') {
      std::size_t close = file.substr(0, end).find("*/", pos + 2);
      pos = close == std::string_view::npos ? end : close + 2;
    } else {
      break;
    }
  }
  return pos;
}

bool parseParameterList(std::string_view file, std::size_t begin, std::size_t end, std::vector<Node>& out,
                        ParserScratch& scratch, bool complex) {
  // A reused vector starts empty; slot 0 is held for the outer list so that node 0 is always the
  // parameter list.
  out.clear();
  out.emplace_back();  // the outer list, filled in at the end
  if (end > file.size()) end = file.size();
  std::size_t pos = skipSpace(file, begin, end);
  if (pos >= end || file[pos] != '(') return false;
  ++pos;

  std::vector<Frame> frames;  // small; nesting depth
  frames.reserve(8);
  frames.push_back(Frame{});
  // scratch.levels keeps its capacity across calls; a level is cleared only when a list at that
  // depth opens.
  if (scratch.levels.size() < 1) scratch.levels.resize(1);
  scratch.levels[0].clear();

  // Closes the innermost list: its members move to `out` as one block, and the list (or the
  // typed value holding it) becomes a member of the enclosing list.
  auto closeList = [&]() -> bool {
    // Example "(1,(2,3))": the inner ')' copies 2 and 3 to out[1..2] and puts list{b=1,a=2} in
    // level 0. The outer ')' appends 1 and that list at out[3..4] and sets out[0] = list{b=3,a=2}.
    std::size_t depth = frames.size() - 1;
    std::vector<Node>& members = scratch.levels[depth];
    Node list;
    list.kind = NodeKind::kList;
    list.a = static_cast<std::uint32_t>(members.size());
    list.b = out.size();
    out.insert(out.end(), members.begin(), members.end());
    Frame frame = frames.back();
    frames.pop_back();
    if (frames.empty()) {
      out[0] = list;
      return true;
    }
    std::vector<Node>& parent = scratch.levels[depth - 1];
    // The list node goes to out right after its members, and the typed node points at it through
    // a. For IFCLABEL('x') this gives out [..., 'x', list{a=1}] and a typed node in the parent
    // level.
    if (frame.typed) {
      Node typed;
      typed.kind = NodeKind::kTyped;
      typed.name_length = static_cast<std::uint16_t>(frame.name_length);
      typed.b = frame.name_offset;
      typed.a = static_cast<std::uint32_t>(out.size());
      out.push_back(list);
      parent.push_back(typed);
    } else {
      parent.push_back(list);
    }
    return true;
  };
  // The members of this level are the instance's attributes (one level further in for the parts
  // of a complex instance).
  const std::size_t attribute_level = complex ? 2 : 1;
  // Opens a list whose '(' lies just before `pos`. A list nested deeper than kMaxDepth holds no
  // value any schema defines: the attribute around it is read as absent ($) and the parse goes on
  // after it, so that the instance keeps its other attributes.
  auto openList = [&](Frame frame) -> bool {
    // Past the cap, the count passed to skipOpenLists is every list open inside the attribute plus
    // the one just opened. The scan therefore ends past the attribute's outermost ')', frames fall
    // back to the attribute level, and one null node stands for the whole attribute.
    if (frames.size() < kMaxDepth) {
      frames.push_back(frame);
      if (scratch.levels.size() < frames.size()) scratch.levels.resize(frames.size());
      scratch.levels[frames.size() - 1].clear();
      return true;
    }
    pos = skipOpenLists(file, pos, end, frames.size() - attribute_level + 1);
    if (pos == std::string_view::npos) return false;
    frames.resize(attribute_level);
    scratch.levels[attribute_level - 1].push_back(Node{});
    return true;
  };

  // Cleared after each value. A ',' while it is set, or a ')' after a ',', fails the parse; "()"
  // is still accepted as an empty list.
  bool expect_value = true;  // after '(' or ','
  while (true) {
    pos = skipSpace(file, pos, end);
    // The bytes ended before the outer list closed.
    if (pos >= end) return false;
    char c = file[pos];
    std::vector<Node>& members = scratch.levels[frames.size() - 1];
    if (c == ')') {
      if (expect_value && !members.empty()) return false;  // "(a,)"
      ++pos;
      closeList();
      if (frames.empty()) return true;
      expect_value = false;
      continue;
    }
    if (c == ',') {
      if (expect_value) return false;
      expect_value = true;
      ++pos;
      continue;
    }
    // In a complex instance the parts follow each other without commas, as in "(A(1)B(2))", so a
    // keyword may start where a ',' would otherwise be required.
    if (!expect_value && !(complex && frames.size() == 1 && isUpperOrDigit(c))) return false;
    expect_value = false;
    Node node;
    if (c == '$') {
      node.kind = NodeKind::kNull;
      ++pos;
    } else if (c == '*') {
      node.kind = NodeKind::kDerived;
      ++pos;
    } else if (c == '#') {
      // At most 19 digits are read, and these always fit in 64 bits (up to
      // 9,999,999,999,999,999,999). A 20th digit, or a '#' with no digit, fails the parse.
      std::size_t start = ++pos;
      std::uint64_t id = 0;
      while (pos < end && isDigit(file[pos]) && pos - start < 19) id = id * 10 + static_cast<std::uint64_t>(file[pos++] - '0');
      if (pos == start || (pos < end && isDigit(file[pos]))) return false;
      node.kind = NodeKind::kReference;
      node.b = id;
    } else if (c == '\'') {
      std::size_t start = ++pos;
      // The returned position is used as the closing quote. The node spans the raw bytes between
      // the quotes, so a is the length without the quotes.
      pos = findStringEnd(file.substr(0, end), start);
      if (pos == std::string_view::npos) return false;
      ++pos;
      node.kind = NodeKind::kString;
      node.b = start;
      node.a = static_cast<std::uint32_t>(pos - 1 - start);
    } else if (c == '"') {
      std::size_t start = ++pos;
      const void* q = pos < end ? std::memchr(file.data() + pos, '"', end - pos) : nullptr;
      if (!q) return false;
      pos = static_cast<std::size_t>(static_cast<const char*>(q) - file.data());
      node.kind = NodeKind::kBinary;
      node.b = start;
      node.a = static_cast<std::uint32_t>(pos - start);
      ++pos;
    } else if (c == '.') {
      std::size_t start = ++pos;
      while (pos < end && isUpperOrDigit(file[pos])) ++pos;
      // ".T." gives b at T and a = 1. The forms ".." and an enumeration with no closing '.' are
      // rejected.
      if (pos >= end || file[pos] != '.' || pos == start) return false;
      node.kind = NodeKind::kEnumeration;
      node.b = start;
      node.a = static_cast<std::uint32_t>(pos - start);
      ++pos;
    } else if (isDigit(c) || c == '-' || c == '+') {
      std::size_t start = pos;
      // A leading '+' is stepped over because std::from_chars accepts none, so "+5" reads as 5; a
      // '-' stays part of the number.
      if (c == '+') start = ++pos;
      else ++pos;
      bool real = false;
      while (pos < end) {
        char d = file[pos];
        if (isDigit(d)) {
          ++pos;
        } else if (d == '.' || d == 'E' || d == 'e') {
          real = true;
          ++pos;
          if ((d == 'E' || d == 'e') && pos < end && (file[pos] == '-' || file[pos] == '+')) ++pos;
        } else {
          break;
        }
      }
      const char* first = file.data() + start;
      const char* last = file.data() + pos;
      if (!real) {
        std::int64_t value = 0;
        auto result = std::from_chars(first, last, value);
        // A 20-digit integer, for example, is outside the int64 range and goes on to be parsed as
        // a real.
        if (result.ec == std::errc::result_out_of_range) {
          real = true;  // too large for 64 bits: keep it as a real
        } else if (result.ec != std::errc() || result.ptr != last) {
          return false;
        } else {
          node.kind = NodeKind::kInteger;
          node.b = static_cast<std::uint64_t>(value);
        }
      }
      if (real) {
        double value = 0;
        auto result = std::from_chars(first, last, value);
        // On range errors std::from_chars leaves value untouched. strtod gives HUGE_VAL for
        // overflow, such as "1E999", and a value near zero for underflow.
        if (result.ec == std::errc::result_out_of_range) {
          // Underflow or overflow: strtod semantics are good enough here.
          std::string copy(first, last);
          value = std::strtod(copy.c_str(), nullptr);
        } else if (result.ec != std::errc() || result.ptr != last) {
          return false;
        }
        node.kind = NodeKind::kReal;
        std::memcpy(&node.b, &value, sizeof value);
      }
    } else if (isUpperOrDigit(c)) {
      std::size_t start = pos;
      while (pos < end && isUpperOrDigit(file[pos])) ++pos;
      Frame frame;
      frame.typed = true;
      frame.name_offset = start;
      frame.name_length = pos - start;
      // The keyword length must fit the 16-bit name_length of the typed node.
      if (frame.name_length > 0xFFFF) return false;
      pos = skipSpace(file, pos, end);
      if (pos >= end || file[pos] != '(') return false;
      ++pos;
      const std::size_t depth = frames.size();
      if (!openList(frame)) return false;
      // True when a list was opened. After an over-deep list was skipped it is false, so a ',' or
      // ')' must follow.
      expect_value = frames.size() > depth;
      continue;
    } else if (c == '(') {
      ++pos;
      const std::size_t depth = frames.size();
      if (!openList(Frame{})) return false;
      expect_value = frames.size() > depth;
      continue;
    } else {
      return false;
    }
    // The value joins the pending members of the innermost open list; frames did not change since
    // that reference was taken.
    members.push_back(node);
  }
}

}  // namespace ifcengine::step
