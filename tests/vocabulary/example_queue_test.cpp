// The example-sentence queue on a real database.

#include "vocabulary/example_queue.hpp"

#include <gtest/gtest.h>

#include "vocabulary/card_updates.hpp"
#include "vocabulary/fixture.hpp"

namespace vellumora::vocabulary {
namespace {

// Exercises the queue of cards waiting for an example sentence and the search for cards that still
// lack one. Cards of two videos show that an entry stays with the medium that queued it first.
class ExampleQueueTest : public testing::CardStoreTest {};

TEST_F(ExampleQueueTest, QueueOrderFirstQueuerAndWholeListFailures) {
    const auto one = add_video();
    const auto two = add_video();
    card("a", one, "a", 1);
    card("b", one, "b", 2);
    // The repeated "b" counts once, giving 2, and the list reads back as a, b whatever order was
    // passed in.
    EXPECT_EQ(*enqueue_example_cards(pool, one, {"b", "a", "b"}, 10), 2u);
    EXPECT_EQ(*example_queue_for_media(pool, one), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*enqueue_example_cards(pool, two, {"a"}, 20), 0u);
    EXPECT_TRUE(example_queue_for_media(pool, two)->empty());

    EXPECT_FALSE(enqueue_example_cards(pool, one, {"c", "nope"}, 30));  // a card that is not there
    ASSERT_TRUE(dequeue_example_card(pool, "a"));
    // Removing a card that is no longer queued is not an error.
    ASSERT_TRUE(dequeue_example_card(pool, "a"));
    EXPECT_EQ(*example_queue_for_media(pool, one), std::vector<std::string>{"b"});
}

TEST_F(ExampleQueueTest, CardsWithoutSentence) {
    const auto video = add_video();
    card("a", video, "a", 1);
    card("b", video, "b", 2);
    ASSERT_TRUE(store_generated_sentence(pool, "a", "Gen.", std::nullopt, std::nullopt, 1));
    EXPECT_EQ(*cards_without_sentence(pool, video), std::vector<std::string>{"b"});
    // Editing the text clears the generated sentence, so "a" needs one again.
    ASSERT_TRUE(update_card_text(pool, "a", "a", "a", "New a.", 0, 1, std::nullopt, wake));
    EXPECT_EQ(*cards_without_sentence(pool, video), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace vellumora::vocabulary
