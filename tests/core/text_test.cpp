// The shared UTF-8 helpers.

#include "core/text.hpp"

#include <gtest/gtest.h>

namespace vellumora {
namespace {

TEST(Utf8Lossy, ReplacesEachInvalidSequence) {
    EXPECT_EQ(to_valid_utf8("ok €"), "ok €");
    EXPECT_EQ(to_valid_utf8("\xE2\x82"), "\xEF\xBF\xBD");  // truncated: one replacement
    EXPECT_EQ(to_valid_utf8("\xE2\x82x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(to_valid_utf8("\xC0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong
    EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

}  // namespace
}  // namespace vellumora
