// The account service's address and key are settings the shell hands the page; its origin must
// reach the page policy, and nothing in a setting may break out of the policy or the script.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/gtk/product.hpp"
#include "support/temp_home.hpp"

namespace vellumora::gtk {
namespace {

TEST(AccountSettings, OriginOfAnAddress) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://account.example", "https://account.example"},
        {"https://account.example/auth/v1?x=1", "https://account.example"},
        {"http://127.0.0.1:54321", "http://127.0.0.1:54321"},
        {"http://localhost:9/path#f", "http://localhost:9"},
        {"ftp://files.example", ""},
        {"https://", ""},
        {"https://a.example; script-src *", ""},
        {"https://a.example,'unsafe-inline'", ""},
        {"https://user@evil.example", ""},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(origin_of(url), origin) << url;
}

TEST(AccountSettings, EnvironmentSettingsReachPolicyAndPage) {
    testing::ScopedEnv url("VELLUMORA_ACCOUNT_URL", "http://127.0.0.1:40001/base");
    testing::ScopedEnv key("VELLUMORA_ACCOUNT_KEY", "pk-\"quoted\"</script>");
    const auto service = account_service();
    EXPECT_EQ(service.url, "http://127.0.0.1:40001/base");
    const std::string policy = configured_policy();
    const auto connect = policy.find("connect-src");
    ASSERT_NE(connect, std::string::npos);
    const auto connect_end = policy.find(';', connect);
    EXPECT_NE(policy.substr(connect, connect_end - connect).find("http://127.0.0.1:40001"),
              std::string::npos)
        << policy;

    const std::string script = account_settings_script(service);
    EXPECT_NE(
        script.find(R"({"url":"http://127.0.0.1:40001/base","key":"pk-\"quoted\"</script>"})"),
        std::string::npos)
        << script;
}

// A test's seeded page storage: texts only, quoted so that nothing in a value leaves the string.
TEST(AccountSettings, PageStorageSeedScript) {
    const std::string script =
        page_storage_script(R"({"first_run_model_wizard_done":"1","x":"a\"</script>"})");
    EXPECT_NE(script.find(R"({"first_run_model_wizard_done":"1","x":"a\"</script>"})"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("localStorage.getItem(k) === null"), std::string::npos) << script;
    for (const char* bad : {"", "[]", "{}", "{\"a\":1}", "{\"a\":null}", "not json"}) {
        EXPECT_EQ(page_storage_script(bad), "") << bad;
    }
}

}  // namespace
}  // namespace vellumora::gtk
