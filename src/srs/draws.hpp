#pragma once
// The random draws of the study area (the lucky bonus): uniform 64-bit values from a generator of
// the calling thread, seeded from the operating system (getrandom(2)) on its first use.
//
// Safe from any thread; each thread has its own generator and takes no lock. A scripted sequence
// (for tests) replaces every thread's draws while it lives.

#include <cstdint>
#include <vector>

namespace vellumora::srs {

// One uniform 64-bit value.
[[nodiscard]] std::uint64_t draw_u64();
// A real in [0, 1): the value shifted right by 11 bits, times 2^-53.
[[nodiscard]] double draw_unit();
// The real draw_unit() makes of `value`.
[[nodiscard]] constexpr double unit_from_u64(std::uint64_t value) {
    return static_cast<double>(value >> 11) * 0x1p-53;
}
// The smallest 64-bit value whose unit_from_u64 is at least `unit` (0 <= unit < 1), for
// scripting draws.
[[nodiscard]] constexpr std::uint64_t u64_for_unit(double unit) {
    const double scaled = unit * 0x1p53;
    auto steps = static_cast<std::uint64_t>(scaled);
    if (static_cast<double>(steps) < scaled) ++steps;
    return steps << 11;
}

// While it lives, draws come from `values` in order (cycling when used up) on every thread.
class ScriptedDraws {
  public:
    explicit ScriptedDraws(std::vector<std::uint64_t> values);
    ~ScriptedDraws();
    ScriptedDraws(const ScriptedDraws&) = delete;
    ScriptedDraws& operator=(const ScriptedDraws&) = delete;
    // How many values were drawn so far.
    [[nodiscard]] std::size_t drawn() const;
};

}  // namespace vellumora::srs
