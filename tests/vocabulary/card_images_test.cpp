// Card pictures and cached translations on a real database.

#include "vocabulary/card_images.hpp"

#include <gtest/gtest.h>

#include "vocabulary/fixture.hpp"

namespace vellumora::vocabulary {
namespace {

// Each test starts from the database the base fixture sets up and drives the image and translation
// functions through `pool`, while `sql`, `text` and `count` change or read the tables directly to
// check what those functions left behind.
class CardImagesTest : public testing::CardStoreTest {};

// Only the file and the provider differ between the images stored here; the other fields are fixed
// filler that the assertions never read.
CardImage image(const std::string& file, const std::string& provider = "openai") {
    return {file, provider, "m", "ink", R"({"status":"ok"})", "fp", 5};
}

TEST_F(CardImagesTest, AStoredImageIsCurrentWhileItIsTheCardsMedia) {
    card("a", add_video());
    auto previous = store_card_image(pool, "a", image("one.webp"));
    ASSERT_TRUE(previous) << previous.error().text();
    // The value inside the result is the file that was replaced, so a first store succeeds and
    // holds nothing.
    EXPECT_FALSE(*previous);
    EXPECT_EQ(text("SELECT media_kind FROM vocab_cards"), "image");
    EXPECT_EQ((*get_card_image(pool, "a"))->file, "one.webp");

    previous = store_card_image(pool, "a", image("two.webp", "gemini"));
    EXPECT_EQ(*previous, "one.webp");
    EXPECT_EQ(count("SELECT COUNT(*) FROM vocab_card_images"), 1);
    EXPECT_EQ((*get_card_image(pool, "a"))->provider, "gemini");
    // The brief is written only if the named file is still the card's current image: "two.webp"
    // matches, the replaced "one.webp" does not, and a mismatch is a false answer rather than an
    // error.
    EXPECT_TRUE(*set_card_image_brief(pool, "a", "two.webp", "{}"));
    EXPECT_FALSE(*set_card_image_brief(pool, "a", "one.webp", "{}"));

    // Another media file takes its place: the row stays but is no longer current.
    sql("UPDATE vocab_cards SET media_file = 'clip.mp4', media_kind = 'video'");
    // The star unwraps the result, so this checks that the read succeeded and found no current
    // image.
    EXPECT_FALSE(*get_card_image(pool, "a"));
    EXPECT_FALSE(*set_card_image_brief(pool, "a", "two.webp", "{}"));

    auto missing = store_card_image(pool, "nope", image("x.webp"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "card not found");
    EXPECT_EQ(count("SELECT COUNT(*) FROM vocab_card_images"), 1);
}

TEST_F(CardImagesTest, ATranslationIsCachedForItsLanguageAndFingerprint) {
    card("a", add_video());
    ASSERT_TRUE(store_card_translation(pool, "a", "fp", {"es", "s", "d", "c", {"e"}}));
    EXPECT_TRUE(*cached_card_translation(pool, "a", "es", "fp"));
    EXPECT_FALSE(*cached_card_translation(pool, "a", "en", "fp"));
    EXPECT_FALSE(*cached_card_translation(pool, "a", "es", "other"));
    // A card keeps one cached translation, so storing English pushes the Spanish one out.
    ASSERT_TRUE(store_card_translation(pool, "a", "fp", {"en", "s", "d", "c", {}}));
    EXPECT_FALSE(*cached_card_translation(pool, "a", "es", "fp"));
    EXPECT_EQ((*cached_card_translation(pool, "a", "en", "fp"))->lang, "en");
    // A payload that lacks the other fields reads as a cache miss, not as a failure.
    sql("UPDATE vocab_card_translations SET payload = '{\"sentence\":\"s\"}'");
    EXPECT_FALSE(*cached_card_translation(pool, "a", "en", "fp"));
}

}  // namespace
}  // namespace vellumora::vocabulary
