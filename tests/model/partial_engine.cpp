// An engine library that has only setStringUnicode among the entry points: the bindings of every
// other operation must fail on their own, without disturbing this one.
#define IFCENGINE_BUILDING
#include "ifcengine/api/ifcengine_api.h"

std::int64_t setStringUnicode(std::int64_t flag) { return flag; }
