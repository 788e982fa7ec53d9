// The card-media folder: content-named files, video imports with their limits, releases and the
// sweep's shield for files of the running launch.

#include "vocabulary/card_media.hpp"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "vocabulary/fixture.hpp"

namespace vellumora::vocabulary {
namespace {

namespace fs = std::filesystem;

// Points the data folder into the test's temporary directory, so that storing, importing,
// releasing and sweeping all work on real files there. The tests then look at the folder itself,
// since what matters is which files exist and whether they were touched, not only what the calls
// return.
class CardMediaTest : public testing::CardStoreTest {
  protected:
    void SetUp() override {
        CardStoreTest::SetUp();
        // The value depends on the temporary directory, so the variable is set here and not in a
        // member initialiser. It must be in place before the first call that resolves the media
        // folder.
        home =
            std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", (dir.path() / "data").string());
    }
    fs::path folder() { return *card_media_dir(); }
    // resize_file needs an existing file, hence the empty write first. It then extends the file
    // without the test writing the bytes itself, which keeps the cases at the size limit cheap.
    fs::path sparse(const std::string& name, std::uintmax_t size) {
        const fs::path p = dir.path() / name;
        testing::write_file(p, "");
        fs::resize_file(p, size);
        return p;
    }
    std::unique_ptr<testing::ScopedEnv> home;
};

TEST_F(CardMediaTest, EqualBytesAreStoredOnceUnderTheirContentName) {
    auto first = store_card_jpg("picture bytes");
    ASSERT_TRUE(first) << first.error().text();
    // The first 8 bytes of SHA-256("picture bytes"), then the extension.
    EXPECT_EQ(*first, content_name("picture bytes", "jpg"));
    // Eight bytes of the hash give 16 hex digits, and ".jpg" adds 4 characters.
    EXPECT_EQ(first->size(), 16u + 4u);
    const auto stored = folder() / *first;
    const auto written_at = fs::last_write_time(stored);
    auto second = store_card_jpg("picture bytes");
    EXPECT_EQ(*second, *first);
    // An unchanged write time proves that the second store left the file alone; equal bytes alone
    // would also pass after a rewrite.
    EXPECT_EQ(fs::last_write_time(stored), written_at);
    EXPECT_EQ(testing::read_file(stored), "picture bytes");
    // A name that exists is never rewritten, whatever it holds; nothing temporary is left.
    testing::write_file(folder() / content_name("other", "wav"), "kept");
    EXPECT_EQ(*store_card_wav("other"), content_name("other", "wav"));
    EXPECT_EQ(testing::read_file(folder() / content_name("other", "wav")), "kept");
    // One .jpg and one .wav: a leftover temporary file would raise this count.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator{}), 2);
}

TEST_F(CardMediaTest, VideoImportChecksTypeAndSize) {
    struct Case {
        std::string name;
        std::uintmax_t size;
        const char* error;  // nullptr: stored
    };
    // The limit is inclusive: a file of exactly kMaxCardVideoBytes is stored and one byte more is
    // refused. The extension is compared without regard to case and stored in lower case, so
    // "clip.MOV" ends in ".mov". The name ".webm" is refused because std::filesystem treats a
    // leading dot as part of the name, not as the start of an extension.
    const Case cases[] = {
        {"clip.MOV", 10, nullptr},
        {"limit.mp4", kMaxCardVideoBytes, nullptr},
        {"over.mp4", kMaxCardVideoBytes + 1, "video is 50 MB; the limit is 50 MB"},
        {"x.avi", 10, "unsupported video type; allowed: mp4, m4v, webm, mov"},
        {"noext", 10, "unsupported video type; allowed: mp4, m4v, webm, mov"},
        {".webm", 10, "unsupported video type; allowed: mp4, m4v, webm, mov"},
    };
    for (const auto& c : cases) {
        auto r = import_card_video(sparse(c.name, c.size));
        if (c.error) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().text(), c.error);
        } else {
            ASSERT_TRUE(r) << c.name << ": " << r.error().text();
            EXPECT_TRUE(r->ends_with(c.name == "clip.MOV" ? ".mov" : ".mp4"));
        }
    }
    // A missing source must come back as a failed result; an exception would fail the test.
    EXPECT_FALSE(import_card_video(dir.path() / "missing.mp4"));
}

TEST_F(CardMediaTest, ReleaseRemovesOnlyUnreferencedFiles) {
    const std::string used = *store_card_jpg("used");
    const std::string free = *store_card_jpg("free");
    card("a", add_video());
    // No WHERE is needed because the test has a single card; this row is the reference that keeps
    // the file.
    sql("UPDATE vocab_cards SET media_file = '" + used + "'");
    release_card_media_file(pool, used);
    release_card_media_file(pool, free);
    // Releasing no file at all is allowed and does nothing, so a caller can pass a card's optional
    // media file straight through.
    release_card_media_file(pool, std::nullopt);
    delete_card_media_file("../outside");
    EXPECT_TRUE(fs::exists(folder() / used));
    EXPECT_FALSE(fs::exists(folder() / free));
    EXPECT_EQ(*card_media_path(used), (folder() / used).string());
}

TEST_F(CardMediaTest, TheSweepSparesFilesOfTheRunningLaunch) {
    testing::write_file(folder() / "old.jpg", "o");
    fs::last_write_time(folder() / "old.jpg",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    // The cutoff lies between the two files: "old.jpg" is set back an hour, and "fresh.jpg" is
    // written after this moment. Both times come from the file clock, since other clocks may count
    // from another epoch.
    const auto launch = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    testing::write_file(folder() / "fresh.jpg", "f");
    // The empty set means that no card refers to either file, so only the write time can save
    // "fresh.jpg".
    auto swept = prune_orphan_card_media(std::set<std::string>{}, launch);
    ASSERT_TRUE(swept);
    EXPECT_EQ(swept->removed, 1u);
    EXPECT_FALSE(fs::exists(folder() / "old.jpg"));
    EXPECT_TRUE(fs::exists(folder() / "fresh.jpg"));
}

}  // namespace
}  // namespace vellumora::vocabulary
