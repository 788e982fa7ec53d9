#include "core/known_secrets.hpp"

#include <mutex>
#include <set>
#include <shared_mutex>

#include <nlohmann/json.hpp>

#include "core/text.hpp"

namespace vellumora {
namespace {

// Longest first, then by bytes, so masking takes the longer of two overlapping secrets.
struct LongerFirst {
    bool operator()(const std::string& a, const std::string& b) const {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    }
};

struct Registry {
    std::shared_mutex lock;
    std::set<std::string, LongerFirst> forms;
};

Registry& registry() {
    // Never destroyed: a tool result may still be masked while the program exits.
    static auto* r = new Registry;
    return *r;
}

void keep(Registry& r, std::string_view form) {
    if (form.size() >= kMinMaskedBytes) r.forms.emplace(form);
}

}  // namespace

void remember_secret(std::string_view value) {
    if (value.size() < kMinMaskedBytes) return;
    std::string escaped = nlohmann::json(std::string(value))
                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    escaped = escaped.substr(1, escaped.size() - 2);
    Registry& r = registry();
    std::unique_lock guard(r.lock);
    keep(r, value);
    keep(r, escaped);
    keep(r, trim_ascii(value));
}

std::string mask_known_secrets(std::string text) {
    Registry& r = registry();
    std::shared_lock guard(r.lock);
    for (const std::string& secret : r.forms) {
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + kMaskedSecret.size())) {
            text.replace(at, secret.size(), kMaskedSecret);
        }
    }
    return text;
}

}  // namespace vellumora
