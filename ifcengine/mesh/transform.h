#pragma once
// Affine transforms of 3D space: p' = M p + t, M a 3x3 matrix stored by columns.
// Notation: x, y, z are the images of the unit axes (the columns of M), origin is t.

#include "ifcengine/mesh/vec3.h"

namespace ifcengine {

struct Transform {
  Vec3 x{1, 0, 0};
  Vec3 y{0, 1, 0};
  Vec3 z{0, 0, 1};
  Vec3 origin{};

  static Transform identity() { return {}; }
  static Transform translation(const Vec3& t) { Transform r; r.origin = t; return r; }

  Vec3 applyPoint(const Vec3& p) const { return x * p.x + y * p.y + z * p.z + origin; }
  Vec3 applyVector(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }
  double determinant() const { return dot(x, cross(y, z)); }
  // this ∘ other: first other, then this.
  Transform operator*(const Transform& o) const {
    return {applyVector(o.x), applyVector(o.y), applyVector(o.z), applyPoint(o.origin)};
  }
  bool isIdentity() const { return *this == Transform{}; }
  friend bool operator==(const Transform&, const Transform&) = default;
};

}  // namespace ifcengine
