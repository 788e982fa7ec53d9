/*
 * Builds, as plain strings, the page's content-security policy and the scripts that run at
 * document start. Both policies come from one directive table in which just the connect-src
 * sources vary. The account service's address flows from the environment or the build's defaults
 * through account_service and origin_of into configured_policy, which widens connect-src when
 * needed. Nothing is cached: account_service reads the environment on each call, so the settings
 * script and the policy agree only while those variables stay unchanged.
 */
#include "host/gtk/product.hpp"

#include <array>
#include <cstdlib>

#include "core/json.hpp"

#ifndef VELLUMORA_ACCOUNT_ORIGIN
#define VELLUMORA_ACCOUNT_ORIGIN "https://account.vellumora.app"
#endif
#ifndef VELLUMORA_ACCOUNT_KEY
#define VELLUMORA_ACCOUNT_KEY ""
#endif

namespace vellumora::gtk {

namespace {

// The table holds views, `connect` among them, so callers may pass a temporary string: the views
// are read before the call returns.
std::string policy_with_connect(std::string_view connect) {
    struct Directive {
        std::string_view name;
        std::string_view sources;
    };
    // The size must match the rows: a shorter list would still compile and leave empty directives
    // that print as stray separators.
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
        // The separator goes before every directive but the first, so the text has no trailing
        // ";".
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
    return policy_with_connect(std::string(kIpcSources) + " " + std::string(account_origin));
}

std::string development_policy() {
    return policy_with_connect(std::string(kIpcSources) +
                               " http://localhost:* ws://localhost:* https:");
}

namespace {

// A variable set to an empty text counts as unset, so it cannot blank out a default.
std::string env_or(const char* name, std::string_view fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string(fallback);
}

// Adds `source` to the end of the directive `name`; unchanged when either is missing.
std::string policy_with_source(std::string_view policy, std::string_view name,
                               std::string_view source) {
    std::string out(policy);
    if (source.empty()) return out;
    for (std::size_t start = 0; start < out.size();) {
        auto end = out.find(';', start);
        // The last directive has no ";" after it and ends with the text.
        if (end == std::string::npos) end = out.size();
        auto name_start = out.find_first_not_of(' ', start);
        // The name must be followed by a space or the directive's end, so "script-src" does not
        // match "script-src-elem". A blank directive gives a name_start at or past `end` and is
        // skipped.
        if (name_start < end && out.compare(name_start, name.size(), name) == 0 &&
            (name_start + name.size() == end || out[name_start + name.size()] == ' ')) {
            // Inserting before the ";" keeps the source in its directive: "media-src 'self';
            // font-src data:" plus "X" becomes "media-src 'self' X; font-src data:".
            out.insert(end, " " + std::string(source));
            return out;
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

AccountService account_service() {
#ifdef VELLUMORA_DEVELOPMENT
    constexpr std::string_view kUrl = "http://127.0.0.1:54321";
    constexpr std::string_view kKey = "vellumora-dev-publishable-key";
#else
    constexpr std::string_view kUrl = VELLUMORA_ACCOUNT_ORIGIN;
    constexpr std::string_view kKey = VELLUMORA_ACCOUNT_KEY;
#endif
    // Each setting falls back on its own: overriding just the address keeps the built-in key.
    return {env_or("VELLUMORA_ACCOUNT_URL", kUrl), env_or("VELLUMORA_ACCOUNT_KEY", kKey)};
}

std::string origin_of(std::string_view url) {
    std::string_view rest;
    std::string_view scheme;
    if (url.starts_with("https://")) {
        scheme = "https://";
    } else if (url.starts_with("http://")) {
        scheme = "http://";
    } else {
        return {};
    }
    rest = url.substr(scheme.size());
    // Cuts at the first path, query or fragment mark: "host:8443/v1" has its "/" at index 9,
    // leaving "host:8443". Without a mark, `end` is npos and the whole rest is kept.
    const auto end = rest.find_first_of("/?#");
    const auto authority = rest.substr(0, end);
    // Characters that would end the policy's source list or start another one are refused.
    if (authority.empty() ||
        authority.find_first_of(" ;,'\"\t\r\n@") != std::string_view::npos) {
        return {};
    }
    return std::string(scheme) + std::string(authority);
}

std::string account_settings_script(const AccountService& service) {
    OrderedJson settings{{"url", service.url}, {"key", service.key}};
    // If the settings cannot be serialised, the page gets null as the value.
    const auto text = dump_compact(settings).value_or("null");
    return "Object.defineProperty(window, '__VELLUMORA_ACCOUNT__', {value: Object.freeze(" +
           text + "), writable: false, configurable: false, enumerable: false});";
}

std::string page_storage_script(std::string_view entries) {
    auto parsed = parse_strict_ordered(entries);
    if (!parsed || !parsed->is_object() || parsed->empty()) return {};
    for (const auto& [key, value] : parsed->items()) {
        // One value that is not a text rejects the whole object, so storage is never seeded in
        // part.
        if (!value.is_string()) return {};
    }
    // The script embeds the parsed object written out again, not the caller's raw text.
    const auto text = dump_compact(*parsed);
    if (!text) return {};
    // Storage may be refused (a page without an origin): the page then starts as a first run.
    return "try { const seed = " + *text +
           "; for (const k of Object.keys(seed)) { if (localStorage.getItem(k) === null) "
           "localStorage.setItem(k, seed[k]); } } catch (e) {}";
}

std::string configured_policy() {
#ifdef VELLUMORA_DEVELOPMENT
    std::string policy = development_policy();
#else
    std::string policy = release_policy(VELLUMORA_ACCOUNT_ORIGIN);
#endif
    const auto origin = origin_of(account_service().url);
    if (!origin.empty() && origin != VELLUMORA_ACCOUNT_ORIGIN) {
        policy = policy_with_source(policy, "connect-src", origin);
    }
    return policy;
}

std::string policy_with_media_source(std::string_view policy, std::string_view source) {
    return policy_with_source(policy, "media-src", source);
}

}  // namespace vellumora::gtk
