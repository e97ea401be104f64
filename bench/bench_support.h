#pragma once
// Small helpers shared by the engine benchmarks.

#include <chrono>
#include <string>

namespace bench {

inline double ms(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

// The schema file the program picks for a header schema identifier (its choice table; the
// engine benchmarks do not link the program's model classes).
inline std::string schemaFileFor(const std::string& id) {
  const auto has = [&](const char* text) { return id.find(text) != std::string::npos; };
  if (has("IFC2x4") || has("IFC2X4")) return "IFC4_ADD2.exp";
  if (has("IFC2")) return "IFC2X3_TC1.exp";
  if (has("IFC4x2") || has("IFC4X2")) return "IFC4.exp";
  if (has("IFC4x") || has("IFC4X")) return "IFC4X1.exp";
  if (has("IFC4")) return "IFC4_ADD2.exp";
  return {};
}

// A text as a JSON string for the benchmarks' one-line reports (control bytes dropped).
inline std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

}  // namespace bench
