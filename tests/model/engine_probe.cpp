// Calls IfcEngineWrapper operations named on the command line, in order, and prints one line per
// call: "ok" or the error's kind and message. Tests copy it into folders with broken engine
// installations beside it.
#include <cstdio>
#include <string_view>

#include "common/errors.h"
#include "model/ifc_engine_wrapper.h"

using Tolvar::Vexl::IFC::Implementations::IFC::IfcEngineWrapper;
namespace ifc = Tolvar::Vexl::IFC;

static void Call(std::string_view operation) {
  if (operation == "setStringUnicode") {
    IfcEngineWrapper::setStringUnicode(1);
  } else if (operation == "sdaiGetEntity") {
    IfcEngineWrapper::sdaiGetEntity(0, u"IfcProject");
  } else {
    IfcEngineWrapper::sdaiGetMemberCount(0);
  }
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    try {
      Call(argv[i]);
      std::printf("ok\n");
    } catch (const ifc::DllNotFoundError& error) {
      std::printf("DllNotFoundError: %s\n", error.what());
    } catch (const ifc::BadImageFormatError& error) {
      std::printf("BadImageFormatError: %s\n", error.what());
    } catch (const ifc::EntryPointNotFoundError& error) {
      std::printf("EntryPointNotFoundError: %s\n", error.what());
    }
  }
  return 0;
}
