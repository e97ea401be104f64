#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/errors.h"
#include "common/position.h"
#include "common/rgba.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

class IIfcGeometry {
 public:
  virtual ~IIfcGeometry() = default;
};

// The triangulated shape of one item, in the model's own coordinates and length unit.
//  - Vertices: one per engine vertex; a vertex's position in the list is its number.
//  - Faces: one list per conceptual face, three vertex numbers per triangle, in reversed order.
//    All faces' corners are held in one array, face after face (Corners), with the end of each
//    face in it (32 bits), so that a face costs 4 bytes beside its corners.
//  - Colours: the distinct colours of the corners, in order of first use.
//  - Corner colours: one index into Colours per corner, face after face, in the engine's corner
//    order (not reversed). Held as runs of equal indices: the corners of a face, and most often
//    of a whole item, share one colour.
class IfcGeometry final : public IIfcGeometry {
 public:
  static constexpr std::size_t kMaxCorners = 0xFFFFFFFFu;

  struct ColourRun {
    std::int32_t Colour = 0;
    std::uint32_t Corners = 0;
  };

  std::vector<Models::Position> Vertices;
  std::vector<Models::RGBA> Colours;

  std::size_t FaceCount() const { return face_ends_.size(); }
  std::span<const std::int32_t> Face(std::size_t face) const {
    const std::size_t begin = face == 0 ? 0 : face_ends_[face - 1];
    return std::span<const std::int32_t>(corners_).subspan(begin, face_ends_[face] - begin);
  }
  // Every face's corners, face after face.
  std::span<const std::int32_t> Corners() const { return corners_; }

  std::span<const ColourRun> CornerColourRuns() const { return colour_runs_; }
  std::size_t CornerColourCount() const { return colour_count_; }

  // Appends a face with these corners (kept in the order given). An item holds at most
  // kMaxCorners corners; more raise IndexOutOfRangeError.
  void AddFace(std::span<const std::int32_t> corners) {
    if (corners.size() > kMaxCorners - corners_.size()) {
      throw IndexOutOfRangeError("An item's faces have more corners than its geometry can hold.");
    }
    corners_.insert(corners_.end(), corners.begin(), corners.end());
    face_ends_.push_back(static_cast<std::uint32_t>(corners_.size()));
  }
  // Appends `count` corner colour entries of colour index `colour`.
  void AddCornerColours(std::int32_t colour, std::uint32_t count = 1) {
    if (count == 0) return;
    if (!colour_runs_.empty() && colour_runs_.back().Colour == colour) {
      colour_runs_.back().Corners += count;
    } else {
      colour_runs_.push_back(ColourRun{colour, count});
    }
    colour_count_ += count;
  }

  void Reserve(std::size_t faces, std::size_t corners) {
    face_ends_.reserve(faces);
    corners_.reserve(corners);
  }
  // Gives back the slack of every list (the geometry is kept for the model's life).
  void ShrinkToFit() {
    Vertices.shrink_to_fit();
    Colours.shrink_to_fit();
    corners_.shrink_to_fit();
    face_ends_.shrink_to_fit();
    colour_runs_.shrink_to_fit();
  }

 private:
  std::vector<std::int32_t> corners_;
  std::vector<std::uint32_t> face_ends_;
  std::vector<ColourRun> colour_runs_;
  std::size_t colour_count_ = 0;
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
