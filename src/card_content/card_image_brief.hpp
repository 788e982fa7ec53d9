#pragma once
// Planning a card picture and keeping its record: what a brief is planned from (BriefInput),
// the planning prompt and the reading of its reply, the rules of the text layer drawn over a
// picture (which fields each template has and how long their texts may be, halved for Korean,
// Japanese and Chinese), the image fingerprint that tells a stale picture, and the commands'
// bodies that plan a brief, read a picture's record and replace its layer.
//
// Pure apart from the store and the one planning request; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card_content/visual_brief.hpp"
#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}
namespace vellumora::platform {
class CredentialStore;
}
namespace vellumora::llm {
struct ModelsFolder;
}

namespace vellumora::card_content {

enum class LayerField { Bubble, Caption, Tag, Label, Focus, Long, Point };

// The limit in characters of one layer text.
[[nodiscard]] std::size_t text_cap(BriefTemplate t, LayerField field, std::string_view lang);
// The trimmed text; fails when it is empty or longer than its cap.
[[nodiscard]] Result<std::string> check_layer_text(std::string_view text, BriefTemplate t,
                                                   LayerField field, std::string_view lang);
// A layer holding only the template's fields, each text checked; fails on the first problem.
[[nodiscard]] Result<Layer> validate_layer(BriefTemplate t, const Layer& layer,
                                           std::string_view lang);

struct BriefInput {
    std::string lang;  // the study-language code
    std::string headword;
    std::string form_in_sentence;
    std::string definition;
    std::string meaning_in_sentence;
    std::string sentence;
    std::vector<std::string> examples;
    std::optional<std::string> part_of_speech;
    std::optional<std::string> entry_kind;
};

// "no-answer" without a usable answer; store errors as their texts.
[[nodiscard]] Result<BriefInput> prepare_brief_input(const db::DbPool& pool,
                                                     std::string_view card_id);
[[nodiscard]] std::string build_brief_prompt(const BriefInput& input,
                                             std::optional<BriefTemplate> requested);
// "unusable brief" unless the reply is a brief that can be used as the rules say.
[[nodiscard]] Result<VisualBrief> parse_brief_reply(std::string_view reply, std::string_view lang);
// "template-unplannable" when a requested template was not planned.
[[nodiscard]] Result<VisualBrief> require_brief_template(VisualBrief brief,
                                                         std::optional<BriefTemplate> requested);
// The learner's own scene: an "ok" brief with that scene, no reason, and strategy "situation"
// when it had none.
[[nodiscard]] VisualBrief scene_or_empty(VisualBrief brief, std::string scene);

// [lang, headword, partOfSpeech or null, definition, meaningInThisSentence, sentence].
[[nodiscard]] std::string image_fingerprint(const BriefInput& input);

// The bodies of vocab_card_image_brief, vocab_card_image_info and vocab_card_image_set_layer.
[[nodiscard]] Result<VisualBrief> plan_card_image_brief(const db::DbPool& pool,
                                                        platform::CredentialStore& secrets,
                                                        const llm::ModelsFolder& models,
                                                        std::string_view card_id,
                                                        std::optional<BriefTemplate> requested);
[[nodiscard]] Result<std::optional<CardImageBrief>> card_image_info(const db::DbPool& pool,
                                                                    std::string_view card_id);
[[nodiscard]] Result<CardImageBrief> set_card_image_layer(const db::DbPool& pool,
                                                          std::string_view card_id,
                                                          const Layer& layer);

}  // namespace vellumora::card_content
