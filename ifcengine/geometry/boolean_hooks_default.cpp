// Defaults of the boolean hooks: no boolean builders, openings left uncut.
#include "ifcengine/geometry/boolean_hooks.h"

namespace ifcengine::geometry {

void registerBooleanBuilders(BuilderTable&) {}
void subtractOpenings(BuildContext&, InstanceRef, Mesh&) {}

}  // namespace ifcengine::geometry
