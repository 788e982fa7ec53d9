/*
 * Compares names with environment variables read afresh at each call, and kills the process on a
 * match; without VELLUMORA_DEVELOPMENT the functions do nothing or return false.
 */
#include "core/kill_points.hpp"

#include <signal.h>

#include <cstdlib>

namespace vellumora {

void kill_point([[maybe_unused]] std::string_view name) {
#ifdef VELLUMORA_DEVELOPMENT
    const char* at = std::getenv("VELLUMORA_KILL_AT");
    if (at != nullptr && name == at) ::raise(SIGKILL);
#endif
}

void kill_point([[maybe_unused]] std::string_view name, [[maybe_unused]] std::string_view subject) {
#ifdef VELLUMORA_DEVELOPMENT
    const char* at = std::getenv("VELLUMORA_KILL_AT");
    if (at == nullptr) return;
    const std::string_view wanted = at;
    // The size test comes first, so the index at name.size() is in range: a 17-byte name and a
    // 12-byte subject need exactly 30 bytes.
    if (wanted.size() == name.size() + 1 + subject.size() && wanted.starts_with(name) &&
        wanted[name.size()] == ':' && wanted.ends_with(subject)) {
        ::raise(SIGKILL);
    }
#endif
}

bool fault_enabled([[maybe_unused]] std::string_view name) {
#ifdef VELLUMORA_DEVELOPMENT
    const char* list = std::getenv("VELLUMORA_FAULTS");
    if (list == nullptr) return false;
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        // The last entry has no comma, and substr with npos takes all that is left.
        if (rest.substr(0, comma) == name) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
#endif
    return false;
}

}  // namespace vellumora
