/*
 * Plans the picture of a vocabulary card with a language model and keeps the plan usable
 * afterwards. The card and its cached answer become a BriefInput, which feeds the prompt; the
 * model's JSON reply is trimmed, checked and, where a template was requested, compared with it.
 * The same layer check runs on the model's words and on words edited later, so both obey one set
 * of length caps. The input also yields a fingerprint, and comparing it with the one stored beside
 * a picture shows whether the card has changed since. Planning stores nothing here; replacing a
 * layer writes the edited brief back.
 */
#include "card_content/card_image_brief.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "card_content/card_chat.hpp"
#include "card_content/card_translation.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "language/content_lang.hpp"
#include "llm/reply_extract.hpp"
#include "vocabulary/answer_records.hpp"
#include "vocabulary/card_images.hpp"
#include "vocabulary/decks.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::card_content {
namespace {

constexpr std::string_view kUnusable = "unusable brief";
constexpr std::string_view kInvalidLayer = "invalid-layer";
constexpr std::string_view kNoImage = "no-generated-image";

// Paired by index with kAllTemplates when the prompt lists the templates, so both arrays must keep
// one order: entry 4, the confusable meanings, belongs to Contrast.
constexpr std::array<std::string_view, 8> kTemplateUses = {
    "an everyday phrase in the moment it is said",
    "a request, offer or invitation and its usual reply",
    "a result or change (e.g. a perfect tense)",
    "two actions related in time (tenses, an interrupted action)",
    "two close or confusable meanings",
    "order words, routines, steps",
    "positions or a small group of related words",
    "a regret, wish, plan or intention",
};

constexpr std::array<BriefTemplate, 8> kAllTemplates = {
    BriefTemplate::Moment,   BriefTemplate::Dialogue, BriefTemplate::BeforeAfter,
    BriefTemplate::Timeline, BriefTemplate::Contrast, BriefTemplate::Sequence,
    BriefTemplate::Labelled, BriefTemplate::Thought,
};

std::string_view field_name(LayerField f) {
    switch (f) {
        case LayerField::Bubble:
            return "bubble";
        case LayerField::Caption:
            return "caption";
        case LayerField::Tag:
            return "tag";
        case LayerField::Label:
            return "label";
        case LayerField::Focus:
            return "focus";
        case LayerField::Long:
            return "long";
        case LayerField::Point:
            return "point";
    }
    return "";
}

// The fields each template lists in the prompt's caps text, in order.
std::vector<LayerField> cap_fields(BriefTemplate t) {
    // Feeds the prompt only; validate_layer picks its fields on its own, so a change to a
    // template's fields has to be made in both.
    switch (t) {
        case BriefTemplate::Moment:
        case BriefTemplate::Dialogue:
            return {LayerField::Bubble};
        case BriefTemplate::BeforeAfter:
            return {LayerField::Tag, LayerField::Caption, LayerField::Bubble};
        case BriefTemplate::Timeline:
            return {LayerField::Caption, LayerField::Long, LayerField::Point};
        case BriefTemplate::Contrast:
            return {LayerField::Caption, LayerField::Focus};
        case BriefTemplate::Sequence:
        case BriefTemplate::Thought:
            return {LayerField::Caption};
        case BriefTemplate::Labelled:
            return {LayerField::Label};
    }
    return {};
}

// Looks at the start of the lowered code, so "zh-TW" and "JA" count as well as "ko".
bool halves_limits(std::string_view lang) {
    const std::string code = ascii_lower(trim_ascii(lang));
    return code.size() >= 2 &&
           (code.starts_with("ko") || code.starts_with("ja") || code.starts_with("zh"));
}

Result<std::string> checked(std::string_view text, BriefTemplate t, LayerField f,
                            std::string_view lang) {
    return check_layer_text(text, t, f, lang);
}

Result<std::vector<std::string>> checked_words(const std::vector<std::string>& words,
                                               std::size_t min, std::size_t max, BriefTemplate t,
                                               LayerField f, std::string_view lang) {
    if (words.size() < min || words.size() > max) {
        return fail(std::string(field_name(f)) + ": wrong count");
    }
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(TRY(checked(w, t, f, lang)));
    return out;
}

std::string study_language_name(std::string_view code) {
    if (const auto* entry = language::content_lang_by_code(code)) {
        return std::string(entry->english_name);
    }
    return "the study language";
}

// Either sign is enough: the stored kind, or a space inside the trimmed headword. "give up" counts
// without any kind, while "run " does not, because its space is trimmed off first.
bool is_expression(const BriefInput& input) {
    if (input.entry_kind && *input.entry_kind == "expression") return true;
    return trim_unicode(input.headword).find(' ') != std::string::npos;
}

// The same four values are spelled out in the output shape of build_brief_prompt; one added there
// but not here would make parse_brief_reply turn the reply down.
bool is_strategy(const std::optional<std::string>& s) {
    return s && (*s == "object" || *s == "action" || *s == "situation" || *s == "idiom_meaning");
}

}  // namespace

// A contrast caption may have 60 characters, and 30 when the language is Japanese; a tag goes from
// 12 to 6. The prompt states these numbers and check_layer_text enforces them, so both follow a
// change made here.
std::size_t text_cap(BriefTemplate t, LayerField field, std::string_view lang) {
    std::size_t cap = 0;
    switch (field) {
        case LayerField::Bubble:
            cap = t == BriefTemplate::BeforeAfter ? 40 : 60;
            break;
        case LayerField::Caption:
            cap = t == BriefTemplate::BeforeAfter || t == BriefTemplate::Sequence ? 40
                  : t == BriefTemplate::Contrast                                  ? 60
                                                                                  : 80;
            break;
        case LayerField::Tag:
            cap = 12;
            break;
        case LayerField::Label:
        case LayerField::Focus:
            cap = 24;
            break;
        case LayerField::Long:
        case LayerField::Point:
            cap = 20;
            break;
    }
    return halves_limits(lang) ? cap / 2 : cap;
}

// Length is counted in code points after trimming, not in bytes: a label of 24 Cyrillic letters
// takes 48 bytes in UTF-8 and still fits its cap of 24. The field's name leads both errors.
Result<std::string> check_layer_text(std::string_view text, BriefTemplate t, LayerField field,
                                     std::string_view lang) {
    std::string trimmed = trim_unicode(text);
    if (trimmed.empty()) return fail(std::string(field_name(field)) + ": empty");
    if (count_code_points(trimmed) > text_cap(t, field, lang)) {
        return fail(std::string(field_name(field)) + ": too long");
    }
    return trimmed;
}

// Starts from an empty Layer and copies over just what the template uses, so stray fields from the
// model or an editor disappear without an error. A required text that is blank or too long fails
// the whole layer.
Result<Layer> validate_layer(BriefTemplate t, const Layer& layer, std::string_view lang) {
    Layer out;
    const auto bubble_text = [&](std::string_view s) {
        return checked(s, t, LayerField::Bubble, lang);
    };
    switch (t) {
        case BriefTemplate::Moment:
            out.bubbles = TRY(validate_layer_bubbles(layer, 1, bubble_text));
            break;
        case BriefTemplate::Dialogue:
            out.bubbles = TRY(validate_layer_bubbles(layer, 2, bubble_text));
            break;
        case BriefTemplate::BeforeAfter:
            if (layer.panels.size() != 2) return fail("panels: wrong count");
            for (const auto& p : layer.panels) {
                Panel kept{TRY(checked(p.tag, t, LayerField::Tag, lang)), ""};
                // The caption is optional here, so a blank one is kept as "" and does not reach
                // checked, which would fail on it. The tag above has no such way out.
                if (!trim_unicode(p.caption).empty()) {
                    kept.caption = TRY(checked(p.caption, t, LayerField::Caption, lang));
                }
                out.panels.push_back(std::move(kept));
            }
            if (!trim_unicode(layer.bubble).empty()) out.bubble = TRY(bubble_text(layer.bubble));
            break;
        case BriefTemplate::Contrast:
        case BriefTemplate::Sequence: {
            const std::size_t n = t == BriefTemplate::Contrast ? 2 : 3;
            if (layer.panels.size() != n) return fail("panels: wrong count");
            for (const auto& p : layer.panels) {
                // The tag is emptied even if one was sent, because these two templates carry
                // captions alone in their panels.
                out.panels.push_back({"", TRY(checked(p.caption, t, LayerField::Caption, lang))});
            }
            if (t == BriefTemplate::Contrast) {
                out.focus = TRY(checked_words(layer.focus, 2, 2, t, LayerField::Focus, lang));
            }
            break;
        }
        case BriefTemplate::Labelled:
            out.labels = TRY(checked_words(layer.labels, 2, 4, t, LayerField::Label, lang));
            break;
        case BriefTemplate::Timeline:
            out.caption = TRY(checked(layer.caption, t, LayerField::Caption, lang));
            out.long_action = TRY(checked(layer.long_action, t, LayerField::Long, lang));
            out.point = TRY(checked(layer.point, t, LayerField::Point, lang));
            break;
        case BriefTemplate::Thought:
            out.caption = TRY(checked(layer.caption, t, LayerField::Caption, lang));
            break;
    }
    return out;
}

// Gathers what the prompt and the fingerprint need. The definition is the one part of the answer
// that must be there; the other parts are copied as they are, even when empty.
Result<BriefInput> prepare_brief_input(const db::DbPool& pool, std::string_view card_id) {
    const vocabulary::VocabCard card = TRY(vocabulary::get_vocab_card(pool, card_id));
    if (!card.cached_answer) return fail("no-answer");
    auto answer = vocabulary::parse_llm_answer(*card.cached_answer);
    if (!answer || trim_unicode(answer->definition).empty()) return fail("no-answer");
    BriefInput in;
    // The card's own language wins only if it is a known content language; otherwise the language
    // is looked up through the card's media.
    if (card.lang && language::content_lang_by_code(*card.lang) != nullptr) {
        in.lang = *card.lang;
    } else {
        in.lang = language::study_lang_for_media(pool, card.media_id);
    }
    // With a lemma the headword comes with its part of speech and entry kind. Without one the
    // target word stands in and both stay unset, so the prompt says "unknown" and is_expression
    // depends on the space alone.
    if (card.lemma && !trim_unicode(*card.lemma).empty()) {
        in.headword = *card.lemma;
        in.part_of_speech = card.upos;
        in.entry_kind = TRY(vocabulary::card_entry_kind_if_analyzed(pool, card_id));
    } else {
        in.headword = card.target_word;
    }
    in.form_in_sentence = card.surface_form;
    in.definition = answer->definition;
    in.meaning_in_sentence = answer->contextual_meaning;
    in.sentence = card.sentence;
    in.examples = answer->example_sentences;
    return in;
}

// Writes the system message of the planning request. What it promises the model must agree with
// parse_brief_reply and validate_layer, which judge the reply.
std::string build_brief_prompt(const BriefInput& input, std::optional<BriefTemplate> requested) {
    const std::string language = study_language_name(input.lang);
    const bool expression = is_expression(input);
    const nlohmann::json doc = {
        {"headword", input.headword},
        {"formInSentence", input.form_in_sentence},
        {"partOfSpeech", input.part_of_speech.value_or("unknown")},
        {"kind", expression ? "expression" : "word"},
        {"definition", input.definition},
        {"meaningInThisSentence", input.meaning_in_sentence},
        {"sentence", input.sentence},
        {"examples", input.examples},
    };
    std::string template_list;
    std::string caps;
    for (std::size_t i = 0; i < kAllTemplates.size(); ++i) {
        const auto t = kAllTemplates[i];
        template_list +=
            "\n- " + std::string(template_name(t)) + ": use for " + std::string(kTemplateUses[i]);
        if (i > 0) caps += "; ";
        caps += std::string(template_name(t)) + ": ";
        bool first = true;
        // For an English card BeforeAfter reads "tag 12, caption 40, bubble 40", for a Korean one
        // "tag 6, caption 20, bubble 20".
        for (const auto f : cap_fields(t)) {
            if (!first) caps += ", ";
            first = false;
            caps += std::string(field_name(f)) + " " + std::to_string(text_cap(t, f, input.lang));
        }
    }
    std::string p = "You plan a picture for a " + language +
                    " vocabulary card. The picture must help a learner understand and remember "
                    "ONE specific meaning: the one given by the definition and the sentence "
                    "below. It is not decoration.\n\nINPUT (JSON):\n";
    // Card text may hold broken UTF-8. With the replace handler dump puts U+FFFD in its place,
    // where the default handler would throw.
    p += doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    p += "\n\nRules:\n"
         "- Depict the meaning in the definition and sentence, not the word in general. A word "
         "with several meanings must be shown only in this one.\n"
         "- Prefer a concrete, everyday, recognizable scene. For an abstract meaning, show a "
         "situation or action where the meaning is obvious.\n"
         "- Use the sentence to decide the meaning. Do not add details that change it.\n"
         "- The picture must contain no text, letters, numbers, captions or speech bubbles.\n"
         "- Keep it to one clear subject or moment (for a template with panels, one per panel).";
    if (expression) {
        p += "\n- This is a multi-word expression. Show what it MEANS in the sentence, never the "
             "literal meaning of its individual words.";
    }
    p += "\n- Frame the meaning as a small situation, like an illustration in a grammar "
         "textbook. Pick the template that fits best, or null when none does:";
    p += template_list;
    p += "\n- The app writes words over the picture; you write them in \"layer\", in " + language +
         ", using the card's own sentence or expression. For moment and dialogue you may "
         "shorten the sentence to the part that contains the expression. Keep each text within "
         "its cap, in characters: " +
         caps + ".";
    p += "\n- The scene must describe the composition the template needs (who is on the left or "
         "right, which panel shows what). The picture itself still has no text and no speech "
         "bubbles: the app draws those. The scene must include the people the template needs "
         "(speakers, the person thinking); never say there are no people.";
    // This only asks. Whether the model complied is checked later by require_brief_template.
    if (requested) p += "\n- Use the template " + std::string(template_name(*requested)) + ".";
    p += "\n- If the definition and sentence do not settle which meaning is meant, answer "
         "\"ambiguous\". If no picture could convey the meaning (function words, purely "
         "grammatical items), answer \"not_depictable\". Do not guess.\n\n";
    p += R"P(OUTPUT: strict JSON, nothing else:
{"status": "ok" | "ambiguous" | "not_depictable", "strategy": "object" | "action" | "situation" | "idiom_meaning", "scene": "one or two English sentences describing the picture", "avoid": ["things the picture must not show"], "reason": "when not ok: one short English sentence for the learner", "template": "moment" | "dialogue" | "before_after" | "timeline" | "contrast" | "sequence" | "labelled" | "thought" | null, "layer": the words for the template, using only its fields: moment {"bubbles": 1-2 x {"side": "left"|"right", "text"}}; dialogue {"bubbles": exactly 2, the request first}; before_after {"panels": 2 x {"tag", "caption"?}, "bubble"?: what the person in the after panel says}; timeline {"caption", "long": the ongoing action, "point": the short event}; contrast {"panels": 2 x {"caption"}, "focus": the 2 contrasted words}; sequence {"panels": 3 x {"caption"}, each starting with its order word}; labelled {"labels": 2-4 words}; thought {"caption"}})P";
    return p;
}

// Has three outcomes: an error for an unusable reply, a refusal that keeps its reason, and a plan
// with a scene. `lang` sets the layer's caps, so it should be the language the prompt was built
// with.
Result<VisualBrief> parse_brief_reply(std::string_view reply, std::string_view lang) {
    const std::string_view text = llm::extract_json_object(reply).value_or(reply);
    auto parsed = parse_visual_brief(text);
    if (!parsed) return fail(std::string(kUnusable));
    VisualBrief b = std::move(*parsed);
    b.scene = trim_unicode(b.scene);
    b.reason = trim_unicode(b.reason);
    std::vector<std::string> avoid;
    for (const auto& a : b.avoid) {
        std::string t = trim_unicode(a);
        if (!t.empty()) avoid.push_back(std::move(t));
    }
    b.avoid = std::move(avoid);
    // A refusal needs a reason, as the prompt asks for one meant for the learner. Scene, strategy,
    // template and layer are cleared so that a refusal cannot pass for a drawable plan.
    if (b.status != BriefStatus::Ok) {
        if (b.reason.empty()) return fail(std::string(kUnusable));
        b.scene.clear();
        b.strategy.reset();
        b.template_kind.reset();
        b.layer.reset();
        return b;
    }
    if (!is_strategy(b.strategy) || b.scene.empty()) return fail(std::string(kUnusable));
    // A bad layer costs the template but not the plan. With one label of 25 English letters, the
    // labelled template and its layer are both dropped and the scene is kept, so template and
    // layer leave here set together or not at all.
    std::optional<Layer> kept;
    if (b.template_kind && b.layer) {
        if (auto valid = validate_layer(*b.template_kind, *b.layer, lang)) kept = std::move(*valid);
    }
    if (kept) {
        b.layer = std::move(kept);
    } else {
        b.template_kind.reset();
        b.layer.reset();
    }
    return b;
}

Result<VisualBrief> require_brief_template(VisualBrief brief,
                                           std::optional<BriefTemplate> requested) {
    // parse_brief_reply has already removed a template whose layer failed, and an empty
    // template_kind never equals a requested one, so that case ends here too.
    if (requested && (brief.status != BriefStatus::Ok || brief.template_kind != requested)) {
        return fail("template-unplannable");
    }
    return brief;
}

// Forces the status to ok even for a brief that was refused, and keeps its avoid list, template
// and layer. The scene is taken as given; draw_card_image trims it and calls this only when
// something is left.
VisualBrief scene_or_empty(VisualBrief brief, std::string scene) {
    brief.status = BriefStatus::Ok;
    brief.scene = std::move(scene);
    brief.reason.clear();
    if (!brief.strategy) brief.strategy = "situation";
    return brief;
}

// The form in the sentence, the examples and the entry kind are left out, so changes to them do
// not make a picture stale. The order, and the null for a missing part of speech, are part of what
// is compared: altering them could mark pictures drawn earlier as stale.
std::string image_fingerprint(const BriefInput& input) {
    return content_fingerprint(nlohmann::json::array(
        {input.lang, input.headword,
         input.part_of_speech ? nlohmann::json(*input.part_of_speech) : nlohmann::json(nullptr),
         input.definition, input.meaning_in_sentence, input.sentence}));
}

Result<VisualBrief> plan_card_image_brief(const db::DbPool& pool,
                                          platform::CredentialStore& secrets,
                                          const llm::ModelsFolder& models, std::string_view card_id,
                                          std::optional<BriefTemplate> requested) {
    const BriefInput input = TRY(prepare_brief_input(pool, card_id));
    CardChat chat{build_brief_prompt(input, requested),
                  "Return the picture plan as JSON.",
                  800,
                  0.2f,
                  true,
                  45};
    auto reply = TRY(send_card_chat(secrets, models, chat));
    if (!reply) return fail("empty brief response");
    return require_brief_template(TRY(parse_brief_reply(*reply, input.lang)), requested);
}

Result<std::optional<CardImageBrief>> card_image_info(const db::DbPool& pool,
                                                      std::string_view card_id) {
    auto image = TRY(vocabulary::get_card_image(pool, card_id));
    if (!image) return std::optional<CardImageBrief>{};
    CardImageBrief info;
    auto input = prepare_brief_input(pool, card_id);
    // A card that can no longer be turned into an input, for example because its answer is gone,
    // counts as stale instead of failing the whole read.
    info.stale = !input || image_fingerprint(*input) != image->fingerprint;
    // An unreadable record leaves the default brief, and the provider, model, style and time are
    // still reported.
    if (auto brief = parse_visual_brief(image->brief)) info.brief = std::move(*brief);
    info.provider = image->provider;
    info.model = image->model;
    info.style = image->style;
    info.created_at = image->created_at;
    return std::optional<CardImageBrief>(std::move(info));
}

// Replaces the words over a stored picture without drawing it again. The template stays the stored
// one, so a record without a template has nothing to check the words against and is rejected.
Result<CardImageBrief> set_card_image_layer(const db::DbPool& pool, std::string_view card_id,
                                            const Layer& layer) {
    auto image = TRY(vocabulary::get_card_image(pool, card_id));
    if (!image) return fail(std::string(kNoImage));
    auto brief = parse_visual_brief(image->brief);
    if (!brief || !brief->template_kind) return fail("no-template");
    auto input = prepare_brief_input(pool, card_id);
    // Without an input the language is empty, which halves_limits answers with false, so the full
    // caps apply and the edit can go on.
    const std::string lang = input ? input->lang : std::string();
    auto valid = validate_layer(*brief->template_kind, layer, lang);
    if (!valid) return fail(std::string(kInvalidLayer));
    brief->layer = std::move(*valid);
    const std::string text = TRY(serialize_visual_brief(*brief));
    // The write names the picture file read above, and a false result is reported as a missing
    // image.
    if (!TRY(vocabulary::set_card_image_brief(pool, card_id, image->file, text))) {
        return fail(std::string(kNoImage));
    }
    auto info = TRY(card_image_info(pool, card_id));
    if (!info) return fail(std::string(kNoImage));
    return std::move(*info);
}

}  // namespace vellumora::card_content
