/*
 * Captures the call stack when an Error is built and reads it back from any exception.
 */
#include "common/errors.h"

#include <boost/stacktrace.hpp>

#include <sstream>

namespace Tolvar::Vexl::IFC {

Error::Error(const std::string& message) : std::runtime_error(message) {
  std::ostringstream text;
  // Skip this constructor's own frame.
  text << boost::stacktrace::stacktrace(1, static_cast<std::size_t>(-1));
  // Trailing line feeds are trimmed next, so the printed trace ends without blank lines.
  stack_trace_ = text.str();
  while (!stack_trace_.empty() && stack_trace_.back() == '\n') stack_trace_.pop_back();
}

std::string StackTraceOf(const std::exception& error) {
  // The pointer cast yields null for foreign exception types, which then get empty text.
  if (const auto* ours = dynamic_cast<const Error*>(&error)) return ours->StackTrace();
  return {};
}

}  // namespace Tolvar::Vexl::IFC
