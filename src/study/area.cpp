/*
 * Connects a deck's deletion to the sentence cards: install registers an adapter under the
 * vocabulary area's interface, and the adapter passes the caller's connection and deck id on to
 * release_sentence_deck_cards.
 */
#include "study/area.hpp"

#include <memory>

#include "study/sentence_srs.hpp"
#include "vocabulary/decks.hpp"

namespace vellumora::study {
namespace {

class DeckCards final : public vocabulary::DeckSentenceCards {
  public:
    Result<void> release_deck_cards(db::Connection& conn, std::string_view deck_id) override {
        return release_sentence_deck_cards(conn, deck_id);
    }
};

}  // namespace

Result<void> install(AreaContext& ctx) {
    ctx.app.states().manage<vocabulary::DeckSentenceCards>(std::make_shared<DeckCards>());
    return {};
}

}  // namespace vellumora::study
