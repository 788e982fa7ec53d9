/*
 * Exposes account operations as named commands. Each handler is a thin adapter that passes its
 * arguments to a function in the cloud namespace and returns that function's result unchanged, so
 * storage rules and locking belong there and not here.
 */
#include "commands/account.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/oauth_loopback.hpp"
#include "cloud/service_tokens.hpp"
#include "cloud/token_store.hpp"
#include "platform/credential_store.hpp"

namespace vellumora::commands {
namespace {

// Handlers own their strings by value, so the views passed on stay valid for the whole call.
Result<std::optional<std::string>> auth_token_get(platform::CredentialStore& secrets,
                                                  std::string key) {
    return cloud::auth_token_get_body(secrets, key);
}

Result<void> auth_token_set(platform::CredentialStore& secrets, std::string key,
                            std::string value) {
    return cloud::auth_token_set_body(secrets, key, value);
}

Result<void> auth_token_clear(platform::CredentialStore& secrets, std::string key) {
    return cloud::auth_token_clear_body(secrets, key);
}

Result<std::uint16_t> oauth_start_loopback(App& app) { return cloud::oauth_listen(app); }

// Sign-out: forget the cloud's cached tokens so the next use asks again.
void clear_cloud_token_cache(cloud::CloudState& cloud) {
    cloud::clear_cloud_token_cache_body(cloud);
}

}  // namespace

void register_account_commands(CommandRegistry& r) {
    // Each name list follows its handler's parameter order. Key and value are both strings, so the
    // parameter types would not reveal a swap of the two.
    r.add_sync("auth_token_get", {"secrets", "key"}, auth_token_get);
    r.add_sync("auth_token_set", {"secrets", "key", "value"}, auth_token_set);
    r.add_sync("auth_token_clear", {"secrets", "key"}, auth_token_clear);
    r.add_sync("oauth_start_loopback", {"app"}, oauth_start_loopback);
    r.add_sync("clear_cloud_token_cache", {"cloud"}, clear_cloud_token_cache);
}

}  // namespace vellumora::commands
