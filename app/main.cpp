/*
 * Passes the command-line arguments, minus the program name, to Program::Main.
 */
#include <string>
#include <vector>

#include "app/program.h"

int main(int argc, char** argv) {
  Tolvar::Vexl::IFC::Application::Program::Main(std::vector<std::string>(argv + 1, argv + argc));
}
