#include "llm/endpoints.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/environment.hpp"

namespace vellumora::llm {
namespace {

std::mutex& table_lock() {
    static std::mutex lock;
    return lock;
}

std::optional<Endpoints>& replaced() {
    static std::optional<Endpoints> table;
    return table;
}

// Development and test builds only: the cloud providers' addresses from the environment, so
// that the real program can be run against a fake (a release build always talks to the real
// services, so nothing in the environment can send a learner's key elsewhere).
void apply_provider_overrides([[maybe_unused]] Endpoints& table) {
#ifdef VELLUMORA_DEVELOPMENT
    const std::pair<const char*, std::string Endpoints::*> vars[] = {
        {"VELLUMORA_OPENAI_URL", &Endpoints::openai},
        {"VELLUMORA_OPENROUTER_URL", &Endpoints::openrouter},
        {"VELLUMORA_ANTHROPIC_URL", &Endpoints::anthropic},
        {"VELLUMORA_GROK_URL", &Endpoints::grok},
        {"VELLUMORA_GEMINI_URL", &Endpoints::gemini},
    };
    for (const auto& [name, member] : vars) {
        if (const char* v = std::getenv(name); v != nullptr && *v != '\0') table.*member = v;
    }
#endif
}

}  // namespace

Endpoints endpoints() {
    {
        std::scoped_lock guard(table_lock());
        if (replaced()) return *replaced();
    }
    Endpoints table;
    if (const char* hub = std::getenv("VELLUMORA_MODEL_HUB_URL"); hub != nullptr && *hub != '\0') {
        table.model_hub = hub;
    }
    apply_provider_overrides(table);
    return table;
}

void set_endpoints(const Endpoints& table) {
    std::scoped_lock guard(table_lock());
    replaced() = table;
}

void reset_endpoints() {
    std::scoped_lock guard(table_lock());
    replaced().reset();
}

int local_server_port() {
#ifdef VELLUMORA_DEVELOPMENT
    if (const auto port = environment_integer("VELLUMORA_LOCAL_SERVER_PORT", 1, 65535)) {
        return static_cast<int>(*port);
    }
#endif
    return kLocalServerPort;
}

}  // namespace vellumora::llm
