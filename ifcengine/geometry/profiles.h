#pragma once
// Profiles (IFC IfcProfileDef and its subtypes) as 2D loops in the profile's plane (z = 0), with
// the profile's Position applied. One reader per entity through a table.
//
// Loops of a closed profile are oriented: outer boundaries counter-clockwise, holes clockwise, so
// that sweeping a loop upwards along +z gives outward side faces. The fillet and edge radii of
// the steel sections (I, L, T, U, C, Z) and the corner radii of the rounded and hollow rectangles
// are drawn as arcs by the chord rule of BuildContext::arcSegments; a radius too big for the
// edges it rounds is reduced until it fits (the section still draws), a negative one is malformed.

#include <vector>

#include "ifcengine/geometry/curves.h"
#include "ifcengine/mesh/transform.h"

namespace ifcengine::geometry {

struct Profile {
  struct Loop {
    Polyline line;
    bool hole = false;
  };
  std::vector<Loop> loops;
  bool closed = true;  // false: an open curve (IfcArbitraryOpenProfileDef), swept to a surface
};

// Reads a profile; an unsupported profile is counted and gives an empty profile. Safe on any
// input: dimensions that are missing, zero or negative, and negative radii, give an empty profile
// or a BuildError.
Profile readProfile(BuildContext& ctx, InstanceRef profile);

double signedArea(const Polyline& loop);  // in the XY plane; positive counter-clockwise
void orientLoop(Polyline& loop, bool counter_clockwise);
void transformProfile(Profile& profile, const Transform& t);

}  // namespace ifcengine::geometry
