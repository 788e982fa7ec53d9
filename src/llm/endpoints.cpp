#include "llm/endpoints.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>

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

}  // namespace vellumora::llm
