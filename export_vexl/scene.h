#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/rgba.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// A scene held in full, in the form the scene file stores it: for writing a payload from given
// arrays (BuildScenePayload). The export itself never holds its scene like this; it writes each
// item's part of every array straight from the item's geometry (ScenePayloadContent).
struct Scene {
  // Three single-precision coordinates per global vertex number, X Y Z, already transformed.
  std::vector<float> Positions;
  // Per corner its global vertex number, negated when the edge to the next corner of its
  // triangle is interior to its face.
  std::vector<std::int32_t> CornerIndices;
  // Per corner its palette position.
  std::vector<std::uint32_t> CornerColours;
  // Per corner the string-table position of its item's visual id (never 0), held as runs: all
  // corners of one item share it, so a run per item costs 8 bytes instead of 4 per corner.
  struct ObjectRun {
    std::uint32_t Object = 0;
    std::uint32_t Corners = 0;
  };
  std::vector<ObjectRun> CornerObjects;
  // Distinct colours in order of first use.
  std::vector<Models::RGBA> Palette;
  // Entry 0 is the empty text; then the visual ids in order of first use. A deque, so that its
  // texts stay in place and the assembly can look them up by view without a second copy.
  std::deque<std::string> StringTable{std::string{}};

  std::size_t PositionCount() const { return Positions.size() / 3; }
  std::size_t CornerObjectCount() const {
    std::size_t count = 0;
    for (const ObjectRun& run : CornerObjects) count += run.Corners;
    return count;
  }
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
