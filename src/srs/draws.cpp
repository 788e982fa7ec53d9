/*
 * Supplies random 64-bit values from a generator owned by the calling thread, or from one
 * process-wide script while a script is active. The atomic flag lets ordinary draws skip the
 * script's mutex; the values and their position are touched only under that mutex.
 */
#include "srs/draws.hpp"

#include <sys/random.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <random>

namespace vellumora::srs {
namespace {

struct Script {
    std::mutex lock;
    std::optional<std::vector<std::uint64_t>> values;
    std::size_t next = 0;
};
Script& script() {
    static Script s;
    return s;
}
std::atomic<bool> scripted{false};

// Fills `out` from the system's random source; falls back on the clock only when the source is
// unusable, so a draw never fails.
void system_seed(std::array<std::uint32_t, 8>& out) {
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    std::size_t got = 0;
    while (got < sizeof out) {
        const ssize_t n = ::getrandom(bytes + got, sizeof out - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            // A signal interrupted the call before it gave any bytes, so it is tried again.
            continue;
        } else {
            break;
        }
    }
    if (got < sizeof out) {
        const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
        // Mixing by XOR keeps whatever random bytes did arrive.
        for (auto& word : out) word ^= static_cast<std::uint32_t>(t);
    }
}

std::mt19937_64& thread_generator() {
    thread_local std::mt19937_64 gen = [] {
        std::array<std::uint32_t, 8> seed{};
        system_seed(seed);
        std::seed_seq seq(seed.begin(), seed.end());
        return std::mt19937_64(seq);
    }();
    return gen;
}

}  // namespace

std::uint64_t draw_u64() {
    if (scripted.load(std::memory_order_acquire)) {
        auto& s = script();
        std::scoped_lock guard(s.lock);
        // Checked again under the lock, because the script may have ended after the flag was read.
        // An empty script also falls through to the thread's generator.
        if (s.values && !s.values->empty()) {
            // next is not wrapped, so drawn() keeps the full count: with three values the fourth
            // draw returns the first again and drawn() gives 4.
            const auto v = (*s.values)[s.next % s.values->size()];
            ++s.next;
            return v;
        }
    }
    return thread_generator()();
}

double draw_unit() { return unit_from_u64(draw_u64()); }

ScriptedDraws::ScriptedDraws(std::vector<std::uint64_t> values) {
    auto& s = script();
    std::scoped_lock guard(s.lock);
    // There is one script for the process, so a new one replaces the values and restarts the
    // count.
    s.values = std::move(values);
    s.next = 0;
    scripted.store(true, std::memory_order_release);
}

ScriptedDraws::~ScriptedDraws() {
    auto& s = script();
    std::scoped_lock guard(s.lock);
    // Ending a script goes back to the generators, not to an earlier script.
    s.values.reset();
    s.next = 0;
    scripted.store(false, std::memory_order_release);
}

std::size_t ScriptedDraws::drawn() const {
    auto& s = script();
    std::scoped_lock guard(s.lock);
    return s.next;
}

}  // namespace vellumora::srs
