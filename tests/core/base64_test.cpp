// Base64 as mail bodies, headers and the stored data key use it.

#include "core/base64.hpp"

#include <gtest/gtest.h>

namespace vellumora {
namespace {

TEST(Base64, DecodesOnlyCanonicalText) {
    EXPECT_EQ(base64_encode("ab"), "YWI=");
    EXPECT_EQ(base64_encode("abc"), "YWJj");
    EXPECT_EQ(base64_encode("a"), "YQ==");
    EXPECT_EQ(base64_decode("YWI="), "ab");
    EXPECT_EQ(base64_decode("YQ=="), "a");
    EXPECT_EQ(base64_decode(""), "");
    for (const char* bad : {"YR==", "YWJ=", "YQ=", "YQ", "Y===", "YQ==YQ==", "YW-j", "YW=j"}) {
        EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace vellumora
