#pragma once

#include <stdexcept>
#include <string>

namespace Tolvar::Vexl::IFC {

// Base of every error the system raises itself. It records the call stack where it was raised,
// so that the front end's catch-all can print message + "\n" + stack trace.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message);
  const std::string& StackTrace() const { return stack_trace_; }

 private:
  std::string stack_trace_;
};

// The kinds of error that the system distinguishes; each carries a fixed English message.
class ApplicationError : public Error { using Error::Error; };
class FileNotFoundError : public Error { using Error::Error; };
class IndexOutOfRangeError : public Error { using Error::Error; };
class ArgumentError : public Error { using Error::Error; };
class DllNotFoundError : public Error { using Error::Error; };
class BadImageFormatError : public Error { using Error::Error; };
class EntryPointNotFoundError : public Error { using Error::Error; };
class IOError : public Error { using Error::Error; };

// The stack trace text of any exception: the recorded one for ours, empty for others.
std::string StackTraceOf(const std::exception& error);

}  // namespace Tolvar::Vexl::IFC
