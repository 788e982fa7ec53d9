/*
 * Reads the system clock, which may jump backwards when it is set.
 */
#include "core/time.hpp"

#include <chrono>

namespace vellumora {

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace vellumora
