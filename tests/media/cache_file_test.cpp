// What a process ended half-way through a cache write leaves in the items' cache folders, and
// what the sweep at start removes of it.

#include "media/cache_file.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora::media {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(CacheLeftovers, OnlyOldUnfinishedWritesAreSwept) {
    TempDir dir;
    const fs::path root = dir.path() / "media-cache";
    const auto now = fs::file_time_type::clock::now();
    const struct {
        const char* path;
        std::chrono::minutes age;
        bool swept;
    } cases[] = {
        {"7/.waveform.pek.tmp-a1b2c3d4", std::chrono::minutes(11), true},
        {"7/.pitch.bin.tmp-zz09zz09", std::chrono::minutes(60 * 24), true},
        {"8/scrub.123.456.0.jpg.tmp", std::chrono::minutes(30), true},
        // Another process may be writing these right now.
        {"7/.spectrogram.bin.tmp-q1w2e3r4", std::chrono::minutes(2), false},
        {"8/scrub.9.9.9.jpg.tmp", std::chrono::minutes(0), false},
        // Finished files and names no writer of the cache makes.
        {"7/waveform.pek", std::chrono::minutes(60), false},
        {"8/scrub.jpg", std::chrono::minutes(60), false},
        {"8/notes.tmp", std::chrono::minutes(60), false},
        {".loose.tmp-x", std::chrono::minutes(60), false},
        // Not the writer's random part: its length and alphabet are exact.
        {"7/.pitch.bin.tmp-zz", std::chrono::minutes(60), false},
        {"7/.pitch.bin.tmp-A1B2C3D4", std::chrono::minutes(60), false},
    };
    for (const auto& c : cases) {
        write_file(root / c.path, "partial");
        fs::last_write_time(root / c.path, now - c.age);
    }
    // A link named like a leftover is not followed or removed.
    fs::create_symlink(root / "7" / "waveform.pek", root / "8" / ".waveform.pek.tmp-linklink");
    fs::last_write_time(root / "7" / "waveform.pek", now - std::chrono::minutes(60));

    EXPECT_EQ(sweep_cache_leftovers(root, now), 3u);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(root / c.path), !c.swept) << c.path;
    EXPECT_TRUE(fs::is_symlink(root / "8" / ".waveform.pek.tmp-linklink"));
    EXPECT_EQ(sweep_cache_leftovers(dir.path() / "missing", now), 0u);
}

}  // namespace
}  // namespace vellumora::media
