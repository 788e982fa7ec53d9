// Which variables hold secrets, and the environment a child inherits. That the start-up block
// itself is overwritten is shown on the real program (tests/tools/cli_test.cpp).

#include "core/environment.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vellumora {
namespace {

// Names match in either case, but KEY or AUTH inside a longer word is not enough, as KEYBOARD and
// XAUTHORITY show. An address is judged by its value: "me:hunter2@db" carries a password, "me@db"
// only a user, and in HOMEPAGE the "a:b@c" stands in the path, after the host.
TEST(SecretVariables, NamesAndAddressesWithPasswords) {
    struct Case {
        const char* entry;
        bool secret;
    } cases[] = {
        {"OPENAI_API_KEY=sk-1", true},
        {"VELLUMORA_ACCOUNT_KEY=k", true},
        {"openai_api_key=sk-1", true},
        {"GITHUB_PAT=ghp_1", true},
        {"GH_TOKEN=t", true},
        {"PGPASSWORD=p", true},
        {"AWS_SECRET_ACCESS_KEY=s", true},
        {"MYSQL_PASS=p", true},
        {"SSH_AUTH_SOCK=/run/agent", true},
        {"NPM_AUTHTOKEN=x", true},
        {"GOOGLE_APPLICATION_CREDENTIALS=/k.json", true},
        {"DATABASE_URL=postgres://me:hunter2@db:5432/x", true},
        {"PROXY=http://user:pw@proxy:3128", true},
        {"PATH=/usr/bin:/bin", false},
        {"HOME=/home/me", false},
        {"PWD=/home/me", false},
        {"XAUTHORITY=/run/user/1000/xauth", false},
        {"XKB_KEYMAP=us", false},
        {"KEYBOARD=us", false},
        {"DATABASE_URL=postgres://me@db/x", false},
        {"HOMEPAGE=https://example.org/a:b@c", false},
        {"NOEQUALSIGN", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_secret_variable(c.entry), c.secret) << c.entry;
}

TEST(SecretVariables, InheritedEnvironmentLeavesThemOut) {
    // The strings own the writable characters that the char* block points into, so they must
    // outlive the call. The block ends with a null pointer, as a real environment does.
    std::string entries[] = {"HOME=/h", "OPENAI_API_KEY=sk", "LANG=C", "GH_TOKEN=t"};
    char* env[] = {entries[0].data(), entries[1].data(), entries[2].data(), entries[3].data(),
                   nullptr};
    // The remaining entries keep their order; a null block counts as an empty environment.
    EXPECT_EQ(inherited_environment(env), (std::vector<std::string>{"HOME=/h", "LANG=C"}));
    EXPECT_TRUE(inherited_environment(nullptr).empty());
}

}  // namespace
}  // namespace vellumora
