#include "common/console.h"

int main() {
  Tolvar::Vexl::IFC::Console::WriteLine("ifc2vexl: not yet able to convert.");
  return 255;
}
