#include "vocabulary/area.hpp"

#include "media/language_hooks.hpp"
#include "shell/due_cards.hpp"
#include "vocabulary/due_counts.hpp"
#include "vocabulary/vocab.hpp"

namespace vellumora::vocabulary {
namespace {

class CardLanguages final : public media::ItemLanguageHooks {
  public:
    Result<void> item_language_changed(db::Connection& conn, std::int64_t video_id) override {
        return reset_video_card_langs(conn, video_id);
    }
};

class DueCardCount final : public shell::DueCards {
  public:
    Result<std::uint32_t> due_now(const db::DbPool& pool) override { return due_counts(pool); }
};

}  // namespace

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.manage<media::ItemLanguageHooks>(std::make_shared<CardLanguages>());
    states.manage<shell::DueCards>(std::make_shared<DueCardCount>());
    return {};
}

}  // namespace vellumora::vocabulary
