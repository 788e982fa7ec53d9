#pragma once
// The persistent part of the example-sentence batch of card content generation: which cards of
// which media item still wait for their sentence (vocab_example_queue), read in a fixed order so
// a batch can be resumed after a restart, and the cards of an item without a sentence yet.
//
// Each operation checks one pooled connection out; errors are SQLite's texts. Safe from any
// thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::vocabulary {

// Queues the cards under `media_id`, all with the same time, in one transaction: a card already
// queued keeps its row (also under another item) and adds 0; a card or item that does not exist
// fails the whole list. The number of cards newly queued.
[[nodiscard]] Result<std::uint64_t> enqueue_example_cards(const db::DbPool& pool,
                                                          std::int64_t media_id,
                                                          const std::vector<std::string>& card_ids,
                                                          std::int64_t queued_at);
// The queue of one media item: first queued first, then by card id.
[[nodiscard]] Result<std::vector<std::string>> example_queue_for_media(const db::DbPool& pool,
                                                                       std::int64_t media_id);
// The item's cards without a generated sentence, oldest first.
[[nodiscard]] Result<std::vector<std::string>> cards_without_sentence(const db::DbPool& pool,
                                                                      std::int64_t media_id);
// Takes a card off the queue; a card that is not queued is no error.
[[nodiscard]] Result<void> dequeue_example_card(const db::DbPool& pool, std::string_view card_id);

}  // namespace vellumora::vocabulary
