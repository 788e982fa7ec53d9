// The registry of the secrets the process has held, and the masking of text with it.

#include "core/known_secrets.hpp"

#include <gtest/gtest.h>

namespace vellumora {
namespace {

TEST(KnownSecrets, EveryFormOfEveryHeldSecretIsMasked) {
    EXPECT_EQ(mask_known_secrets("nothing held yet: abc-secret"), "nothing held yet: abc-secret");
    remember_secret("abc-secret");
    remember_secret("abc-secret-longer");  // holds the first one
    remember_secret("  padded-key\n");     // stored with its white space
    remember_secret("pa\"ss\\word");       // written escaped inside JSON strings
    remember_secret("abc");                // too short to mask anything safely
    const std::pair<std::string, std::string> cases[] = {
        {"abc-secret", "***"},           {"x abc-secretabc-secret y", "x ****** y"},
        {"abc-secret-longer", "***"},    {"key=padded-key;", "key=***;"},
        {"raw pa\"ss\\word", "raw ***"}, {R"({"p":"pa\"ss\\word"})", R"({"p":"***"})"},
        {"abc abcd", "abc abcd"},        {"", ""},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(mask_known_secrets(text), masked) << text;
}

}  // namespace
}  // namespace vellumora
