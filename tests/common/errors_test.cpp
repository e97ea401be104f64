/*
 * Checks that an ApplicationError thrown from a non-inlined function keeps its message and carries
 * a non-empty stack trace, and that StackTraceOf returns an empty string for standard exceptions.
 */
#include "common/errors.h"

#include <gtest/gtest.h>

namespace Tolvar::Vexl::IFC {
namespace {

[[gnu::noinline]] void RaiseApplicationError() { throw ApplicationError("Failed to read IFC file header."); }

TEST(Errors, OurErrorsCarryTheirMessageAndAStackTrace) {
  try {
    RaiseApplicationError();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Failed to read IFC file header.");
    EXPECT_FALSE(StackTraceOf(e).empty());
  }
}

TEST(Errors, ForeignErrorsHaveAnEmptyTrace) {
  EXPECT_EQ(StackTraceOf(std::runtime_error("x")), "");
}

}  // namespace
}  // namespace Tolvar::Vexl::IFC
