/*
 * Supplies the program's version and the content security policy of its pages. Both policies share
 * one table of directives and differ only in their connect sources; a build macro chooses between
 * them.
 */
#include "platform/gtk/product.hpp"

#include <array>

#ifndef VELLUMORA_ACCOUNT_ORIGIN
// Used only when the build does not define an origin of its own.
#define VELLUMORA_ACCOUNT_ORIGIN "https://account.vellumora.app"
#endif

namespace vellumora::gtk {

namespace {

std::string policy_with_connect(std::string_view connect) {
    struct Directive {
        std::string_view name;
        std::string_view sources;
    };
    // The size must follow the table: a larger number would leave empty directives in the policy.
    const std::array<Directive, 13> directives{{
        {"default-src", "'self'"},
        {"script-src", "'self' 'unsafe-eval' blob:"},
        {"style-src", "'self' 'unsafe-inline'"},
        {"img-src", "'self' data: blob: speakerimg: http://speakerimg.localhost"},
        {"media-src", "'self' data: blob: localvideo: http://localvideo.localhost"},
        {"font-src", "'self' data:"},
        {"connect-src", connect},
        {"worker-src", "'self' blob:"},
        {"child-src", "'self' blob:"},
        {"object-src", "'none'"},
        {"base-uri", "'self'"},
        {"form-action", "'self'"},
        {"frame-ancestors", "'none'"},
    }};
    std::string out;
    for (const auto& d : directives) {
        // Puts the separator between directives only, giving "default-src 'self'; script-src ..."
        // with none at the end.
        if (!out.empty()) out += "; ";
        out += d.name;
        out += ' ';
        out += d.sources;
    }
    return out;
}

constexpr std::string_view kIpcSources = "'self' ipc: http://ipc.localhost https://ipc.localhost";

}  // namespace

std::string_view product_version() { return VELLUMORA_VERSION; }

std::string release_policy(std::string_view account_origin) {
    // The joined text is a temporary that lives until the call returns, long enough for the views
    // in the table.
    return policy_with_connect(std::string(kIpcSources) + " " + std::string(account_origin));
}

std::string development_policy() {
    return policy_with_connect(std::string(kIpcSources) +
                               " http://localhost:* ws://localhost:* https:");
}

std::string configured_policy() {
#ifdef VELLUMORA_DEVELOPMENT
    return development_policy();
#else
    return release_policy(VELLUMORA_ACCOUNT_ORIGIN);
#endif
}

}  // namespace vellumora::gtk
