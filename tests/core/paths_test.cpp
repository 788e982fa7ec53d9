#include "core/paths.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora {
namespace {

using testing::ScopedEnv;

TEST(HomeDir, HomeThenUserProfile) {
    struct Case {
        std::optional<std::string> home;
        std::optional<std::string> profile;
        std::string expected;
    } cases[] = {
        {"/home/learner", "C:\\Users\\learner", "/home/learner"},  // HOME wins
        {"", "C:\\Users\\learner", "C:\\Users\\learner"},
        {std::nullopt, "C:\\Users\\learner", "C:\\Users\\learner"},
        {std::nullopt, "", ""},
        {"", std::nullopt, ""},
        {std::nullopt, std::nullopt, ""},
        {"/home/\xff", "/profile", "/profile"},  // HOME that is not valid UTF-8 is skipped
    };
    for (const auto& c : cases) {
        ScopedEnv home("HOME", c.home);
        ScopedEnv profile("USERPROFILE", c.profile);
        EXPECT_EQ(home_dir(), c.expected)
            << c.home.value_or("(unset)") << " / " << c.profile.value_or("(unset)");
    }
}

}  // namespace
}  // namespace vellumora
