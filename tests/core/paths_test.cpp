#include "core/paths.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora {
namespace {

using testing::ScopedEnv;

// Answers the account's home folder for home_dir while it lives, in place of the password
// database.
class ScopedAccountHome {
  public:
    explicit ScopedAccountHome(std::optional<std::string> home) {
        set_account_home_lookup([home] { return home; });
    }
    ~ScopedAccountHome() { set_account_home_lookup(nullptr); }
};

TEST(HomeDir, HomeThenUserProfileThenTheAccount) {
    struct Case {
        std::optional<std::string> home;
        std::optional<std::string> profile;
        std::optional<std::string> account;
        std::string expected;
    } cases[] = {
        {"/home/learner", "C:\\Users\\learner", "/home/acct", "/home/learner"},  // HOME wins
        {"", "C:\\Users\\learner", "/home/acct", "C:\\Users\\learner"},
        {std::nullopt, "C:\\Users\\learner", "/home/acct", "C:\\Users\\learner"},
        // Without HOME the account's home from the password database, never "" while one is known.
        {std::nullopt, "", "/home/acct", "/home/acct"},
        {"", std::nullopt, "/home/acct", "/home/acct"},
        {std::nullopt, std::nullopt, "/home/acct", "/home/acct"},
        {std::nullopt, std::nullopt, std::nullopt, ""},
        {"/home/\xff", "/profile", "/home/acct", "/profile"},  // not valid UTF-8: skipped
    };
    for (const auto& c : cases) {
        ScopedEnv home("HOME", c.home);
        ScopedEnv profile("USERPROFILE", c.profile);
        ScopedAccountHome account(c.account);
        EXPECT_EQ(home_dir(), c.expected)
            << c.home.value_or("(unset)") << " / " << c.profile.value_or("(unset)");
    }
}

// The folders are never relative: without an absolute XDG folder or home they are empty, so
// nothing lands below the working folder.
TEST(AppFolders, NeverRelative) {
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv profile("USERPROFILE", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");
    {
        ScopedAccountHome account("/home/acct");
        EXPECT_EQ(app_data_dir(), "/home/acct/.local/share/com.vellumora.player");
        EXPECT_EQ(app_cache_dir(), "/home/acct/.cache/com.vellumora.player");
    }
    for (const std::optional<std::string>& account :
         {std::optional<std::string>{}, std::optional<std::string>{"relative/home"}}) {
        ScopedAccountHome none(account);
        EXPECT_EQ(app_data_dir(), "");
        EXPECT_EQ(app_cache_dir(), "");
        EXPECT_EQ(app_log_dir(), "");
    }
}

}  // namespace
}  // namespace vellumora
