// Time-based text ids and random UUIDs.

#include "core/ids.hpp"

#include <set>

#include <gtest/gtest.h>

namespace vellumora {
namespace {

TEST(TimeId, HexOfTheNanosecondsThenOfTheirGoldenRatioProductModulo2To128) {
    EXPECT_EQ(time_id_from_nanos(0), "00");
    EXPECT_EQ(time_id_from_nanos(1), "19e3779b97f4a7c15");
    EXPECT_EQ(time_id_from_nanos(16), "109e3779b97f4a7c150");
    // 2^64 × 0x9E3779B97F4A7C15 still fits 128 bits; 2^100 × it wraps.
    const Uint128 two64 = Uint128{1} << 64;
    EXPECT_EQ(time_id_from_nanos(two64), "100000000000000009e3779b97f4a7c150000000000000000");
    // In hex, 2^100 is a 1 and 25 zeros. Its product keeps just the low 28 bits of the multiplier,
    // f4a7c15, ahead of another 25 zeros, because the higher digits pass bit 128.
    EXPECT_EQ(time_id_from_nanos(Uint128{1} << 100),
              "10000000000000000000000000f4a7c150000000000000000000000000");
    const auto now = new_time_id();
    // A present-day clock gives 16 hex digits and a product of about 31, so 30 is a loose floor.
    EXPECT_GE(now.size(), 30u);
    EXPECT_EQ(now.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Uuid, VersionFourInLowerCaseHyphenatedForm) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto u = random_uuid_v4();
        ASSERT_EQ(u.size(), 36u) << u;
        for (std::size_t k : {8u, 13u, 18u, 23u}) EXPECT_EQ(u[k], '-') << u;
        EXPECT_EQ(u[14], '4') << u;
        // The character at index 19 carries the variant: its top two bits are 10, which leaves 8,
        // 9, a or b.
        EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
        EXPECT_EQ(u.find_first_not_of("0123456789abcdef-"), std::string::npos) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace vellumora
