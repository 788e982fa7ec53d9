/*
 * Carries out the card operations by validating input, working out derived values and calling the
 * store functions in a fixed order. Creation and editing both pass the word through
 * find_target_span, and the normalised word it returns is what gets stored and compared. No state
 * is held here between calls: cards live in the database behind the pool and media files in the
 * card-media folder. Since the store steps commit separately, checks come before the write they
 * guard, and old file names are read before the row that holds them changes. Failures of secondary
 * steps are logged, while failures of the main step are returned.
 */
#include "vocabulary/cards.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "language/content_lang.hpp"
#include "media/videos.hpp"
#include "srs/scheduler.hpp"
#include "subtitles/subtitles.hpp"
#include "vocabulary/card_creation.hpp"
#include "vocabulary/card_lists.hpp"
#include "vocabulary/card_media.hpp"
#include "vocabulary/card_updates.hpp"
#include "vocabulary/decks.hpp"
#include "vocabulary/occurrences.hpp"
#include "vocabulary/target_span.hpp"

namespace vellumora::vocabulary {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "vellumora_lib::vocabulary";

// Null, empty and whitespace-only strings all count as holding no text.
bool holds_text(const std::optional<std::string>& s) { return s && !trim_unicode(*s).empty(); }

// A blank note becomes none, so it is stored like a missing one. A note with text is kept as
// typed, outer spaces included.
std::optional<std::string> kept_note(const std::optional<std::string>& note) {
    return holds_text(note) ? note : std::nullopt;
}

// Maps "classic" to none, the stored form of the default type. Other ids pass through unchecked.
std::optional<std::string> stored_card_type(const std::optional<std::string>& type) {
    if (type && *type == "classic") return std::nullopt;
    return type;
}

// Seconds as whole milliseconds, truncated toward zero and saturating; NaN is 0.
std::int64_t seconds_to_ms(double seconds) {
    const double ms = seconds * 1000.0;
    // NaN must be caught first: it fails both range comparisons below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(ms)) return 0;
    // The bound is 2^63 as a double, one more than the largest int64. Casting a value at or beyond
    // it would be undefined, hence >= and the clamp.
    if (ms >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    // The cast drops the fraction: 1.2345 s is 1234.5 ms and gives 1234, and -1.2345 s gives
    // -1234.
    return static_cast<std::int64_t>(ms);
}

// The scheduler's view of a stored card. Rating and preview both build their input here, so a
// scheduling field added to the card has to be copied here to reach either of them.
srs::SrsCardState memory_state(const VocabCard& card) {
    srs::SrsCardState s;
    s.learning_state = srs::learning_state_from_name(card.learning_state);
    s.current_step_index = card.current_step_index;
    s.stability = card.stability;
    s.difficulty = card.difficulty;
    s.interval_days = card.interval_days;
    s.last_review_ms = card.last_review_ms;
    s.due_at_ms = card.due_at_ms;
    return s;
}

}  // namespace

std::string target_language(const db::DbPool& pool) { return language::target_language(pool); }

std::string card_language(const db::DbPool& pool, const std::optional<std::string>& lang,
                          std::int64_t media_id) {
    // A missing or unrecognised code falls through to the media item's study language, so the
    // caller gets a language without an error to handle.
    if (auto code = language::content_lang_code(lang)) return std::string(*code);
    return language::study_lang_for_media(pool, media_id);
}

Result<AddedCard> add_card_core(const db::DbPool& pool, std::int64_t subtitle_id,
                                std::string_view target_word,
                                const std::optional<std::string>& user_note,
                                const std::optional<std::string>& card_type_id,
                                const std::optional<std::string>& deck_id,
                                const std::optional<ProposedAnalysis>& proposed,
                                AnalysisWake& wake) {
    const auto type = stored_card_type(card_type_id);
    std::optional<std::string> deck;
    // The deck list is read only when an id with text was given. Trimming serves the blank test
    // alone; the match below is on the id exactly as passed, so an id with stray spaces matches no
    // deck.
    if (deck_id && !trim_unicode(*deck_id).empty()) {
        const auto decks = TRY(list_decks_with_due(pool));
        const bool known = std::any_of(decks.begin(), decks.end(),
                                       [&](const srs::DeckCount& d) { return d.id == deck_id; });
        if (known) deck = deck_id;
    }
    const auto cue = TRY(subtitles::get_cue(pool, subtitle_id));
    // A missing title is not an error: the card is stored with an empty one.
    const std::string title = media::video_title(pool, cue.video_id).value_or("");
    auto span = find_target_span(target_word, cue.text);
    if (!span) return fail(kEmptyTarget);
    // Looks up the normalised word, not the caller's text, so different spellings that normalise
    // alike find the same card. On a hit the note, type, deck and proposal of this call are
    // ignored.
    if (auto existing = TRY(find_card_id(pool, cue.video_id, span->target_word, subtitle_id))) {
        return AddedCard{std::move(*existing), false, std::nullopt};
    }

    VocabCard card;
    card.analysis_state = "pending";
    if (proposed) {
        // A span of 0 to 0 means the word was not found in the cue. A word at the very start still
        // counts as located, because its end is above 0: a four-letter word there spans 0 to 4.
        const bool located = span->start != 0 || span->end != 0;
        // The proposal's span is used only as a fallback and only when it is not empty or
        // reversed. Otherwise the span stays as find_target_span left it.
        if (!located && proposed->start < proposed->end) {
            // The last argument is a length, not an end: a proposal from 4 to 9 takes 5 characters
            // starting at character 4.
            span->surface_form =
                char_substring(cue.text, proposed->start, proposed->end - proposed->start);
            span->start = proposed->start;
            span->end = proposed->end;
        }
        // Serialising can fail, and then the function returns before anything has been inserted.
        card.proposed_analysis = TRY(serialize_analysis(proposed->analysis));
        card.analysis_state = "proposed";
    }
    card.card_id = new_card_id();
    card.media_id = cue.video_id;
    card.media_title = title;
    card.subtitle_id = subtitle_id;
    card.sentence = cue.text;
    card.target_word = span->target_word;
    card.surface_form = span->surface_form;
    card.target_start = span->start;
    card.target_end = span->end;
    card.start_ms = seconds_to_ms(cue.start_time);
    card.end_ms = seconds_to_ms(cue.end_time);
    card.learning_state = "New";
    card.user_note = kept_note(user_note);
    // A clock set before 1970 would give a negative time; it is stored as 0.
    card.created_at = std::max<std::int64_t>(now_ms(), 0);
    card.source_title = title;
    card.card_type_id = type;
    // False means no row was inserted. The earlier lookup cannot rule that out, because another
    // connection may insert between that lookup and this call.
    if (!TRY(insert_vocab_card(pool, card, wake))) {
        // Another creation took this word on this cue first: its card is the answer.
        if (auto taken = TRY(find_card_id(pool, cue.video_id, span->target_word, subtitle_id))) {
            return AddedCard{std::move(*taken), false, std::nullopt};
        }
        return fail("the card could not be stored");
    }
    // A separate step after the insert: if it fails the error is returned, but the card is already
    // stored.
    if (deck) TRY(set_card_deck(pool, card.card_id, deck));
    // Copied out first, because the card itself is moved into the result on the next line.
    std::string id = card.card_id;
    return AddedCard{std::move(id), true, std::move(card)};
}

Result<void> validate_card_media(std::string_view file, std::string_view kind) {
    if (kind != "image" && kind != "video")
        return fail(fmt::format("unknown media kind: {}", kind));
    // Both kinds of slash are refused on every platform, as are "." and "..", because the name is
    // joined to the folder path below and must name an entry directly inside it.
    if (file.empty() || file.find_first_of("/\\") != std::string_view::npos || file == "." ||
        file == "..") {
        return fail("invalid media filename");
    }
    const fs::path dir = TRY(card_media_dir());
    if (!metadata_readable(dir / std::string(file))) return fail("media file not found");
    return {};
}

Result<ManualCard> add_manual_card(
    const db::DbPool& pool, std::string_view target_word, const std::string& sentence,
    const std::optional<std::string>& user_note, const std::optional<std::string>& deck_id,
    const std::optional<std::string>& media_file, const std::optional<std::string>& media_kind,
    const std::optional<std::string>& card_type_id, AnalysisWake& wake) {
    if (trim_unicode(sentence).empty()) return fail("sentence is empty");
    auto span = find_target_span(target_word, sentence);
    if (!span) return fail(kEmptyTarget);
    // Exactly one of the two being present is the error; both or neither pass.
    if (media_file.has_value() != media_kind.has_value()) {
        return fail("mediaFile and mediaKind must be set together");
    }
    // Checked before the insert, so a bad file name or kind fails the call without leaving a card
    // behind.
    if (media_file) TRY(validate_card_media(*media_file, *media_kind));
    auto made = TRY(insert_manual_card(pool, *span, sentence, kept_note(user_note), deck_id,
                                       card_type_id, wake));
    // An existing card keeps the media it has. A new card has no earlier file to release and the
    // file is already validated, so the store call is used directly instead of
    // set_card_media_file.
    if (made.created && media_file) {
        if (auto attached = set_card_media(pool, made.card_id, media_file, media_kind); !attached) {
            logging::diag(fmt::format("[vocab] attaching media to {} failed: {}", made.card_id,
                                      attached.error().text()));
        }
    }
    return ManualCard{{std::move(made.card_id), made.created},
                      std::move(span->surface_form),
                      std::move(span->target_word)};
}

Result<EditedCard> edit_card(const db::DbPool& pool, std::string_view card_id,
                             std::string_view target_word, const std::string& sentence,
                             const std::optional<std::string>& user_note, AnalysisWake& wake) {
    // The card is read before the update because the old word and sentence are needed afterwards
    // to decide what has gone stale.
    const auto card = TRY(get_vocab_card(pool, card_id));
    const auto span = find_target_span(target_word, sentence);
    if (!span) return fail(kEmptyTarget);
    // Runs before any clearing, so a duplicate word or another failure here leaves the IPA and
    // grammar untouched.
    TRY(update_card_text(pool, card_id, span->target_word, span->surface_form, sentence,
                         span->start, span->end, kept_note(user_note), wake));
    // Compares normalised words, so retyping the word in a form that normalises to the stored one
    // does not count as a change and keeps the IPA.
    const bool word_changed = span->target_word != card.target_word;
    if (word_changed) {
        for (const char* accent : {"us", "uk"}) {
            // Each accent is cleared on its own; a failure for "us" does not stop the attempt for
            // "uk".
            if (auto cleared = set_card_ipa(pool, card_id, accent, std::nullopt); !cleared) {
                logging::error(kLogTarget, "[pronunciation] clearing {} IPA for {} failed: {}",
                               accent, card_id, cleared.error().text());
            }
        }
    }
    // Grammar depends on the sentence as well: with the same word in a new sentence the IPA stays
    // and the grammar goes.
    if (word_changed || sentence != card.sentence) {
        if (auto cleared = set_card_grammar(pool, card_id, std::nullopt); !cleared) {
            logging::error(kLogTarget, "[grammar] clearing grammar for {} failed: {}", card_id,
                           cleared.error().text());
        }
    }
    return EditedCard{std::string(card_id), span->surface_form, span->target_word, sentence};
}

Result<void> delete_card(const db::DbPool& pool, std::string_view card_id) {
    // The names are collected before the deletion, since the card's row is where they are stored.
    // A failed lookup is logged and does not block the deletion, but that file is then not
    // released.
    std::vector<std::optional<std::string>> files;
    if (auto media = card_media_file(pool, card_id)) {
        files.push_back(*media);
    } else {
        logging::diag(fmt::format("[vocab] lookup of {}'s previous media failed: {}", card_id,
                                  media.error().text()));
    }
    for (const char* accent : {"us", "uk"}) {
        if (auto audio = get_card_accent_audio(pool, card_id, accent)) {
            files.push_back(*audio);
        } else {
            logging::diag(fmt::format("[vocab] lookup of {}'s {} clip failed: {}", card_id, accent,
                                      audio.error().text()));
        }
    }
    // If the deletion fails the function returns here, so a card that still exists keeps its
    // files.
    TRY(delete_vocab_card(pool, card_id));
    for (const auto& f : files) release_card_media_file(pool, f);
    return {};
}

Result<srs::SrsState> rate_card(const db::DbPool& pool, std::string_view card_id,
                                std::string_view rating) {
    // The schedule follows from the card as the rating's transaction reads it, so a rating made
    // at the same time elsewhere is never overwritten with a schedule computed before it.
    const auto rated = TRY(
        record_rating(pool, card_id, rating, [rating](const VocabCard& card) -> Result<RatedCard> {
            // An error from the scheduler, such as an unknown rating, leaves the callback here and
            // makes record_rating abandon the whole transaction.
            const auto next = TRY(srs::schedule_review(memory_state(card), rating));
            RatedCard r;
            CardSchedule& s = r.schedule;
            s.stability = next.stability;
            s.difficulty = next.difficulty;
            s.interval_days = next.interval_days;
            s.last_review_ms = next.last_review_ms;
            s.learning_state = std::string(srs::learning_state_name(next.learning_state));
            s.current_step_index = next.current_step_index;
            s.due_at_ms = next.due_at_ms.value_or(0);
            // The review row takes the same moment as the card's last review, so the two agree.
            // The clock, held at 0 or above, is used only when the scheduler gives no review time.
            r.rated_at = next.last_review_ms.value_or(std::max<std::int64_t>(now_ms(), 0));
            return r;
        }));
    // The answer is built from what the transaction wrote, without a second read that could
    // already see a later rating.
    const CardSchedule& s = rated.schedule;
    return srs::SrsState{s.learning_state, s.current_step_index, s.due_at_ms};
}

Result<std::array<std::int64_t, 4>> preview_card_intervals(const db::DbPool& pool,
                                                           std::string_view card_id) {
    const auto card = TRY(get_vocab_card(pool, card_id));
    return srs::preview_intervals(memory_state(card));
}

Result<std::optional<LlmAnswer>> cached_answer(const db::DbPool& pool, std::string_view card_id) {
    const auto card = TRY(get_vocab_card(pool, card_id));
    if (!card.cached_answer) return std::optional<LlmAnswer>{};
    auto answer = parse_llm_answer(*card.cached_answer);
    // An answer that does not parse or has a blank definition is reported as no answer rather than
    // as an error. The stored text is left in place.
    if (!answer || trim_unicode(answer->definition).empty()) return std::optional<LlmAnswer>{};
    return std::optional<LlmAnswer>{std::move(*answer)};
}

// Failure to resolve becomes none rather than an error, so one bad path costs a card its media and
// not the whole list.
std::optional<std::string> resolve_media_path(const std::optional<std::string>& file) {
    if (!file) return std::nullopt;
    auto path = card_media_path(*file);
    if (!path) {
        logging::error(kLogTarget, "[card_media] failed to resolve media path for {}: {}", *file,
                       path.error().text());
        return std::nullopt;
    }
    return std::move(*path);
}

Result<std::vector<VocabStudyCard>> all_due_cards(const db::DbPool& pool,
                                                  const std::optional<std::string>& deck_id,
                                                  bool default_only) {
    const auto cards = TRY(list_due_cards(pool, deck_id, default_only));
    // Gathering the ids first lets the occurrences of all cards come from one store call instead
    // of one per card.
    std::vector<std::string> ids;
    ids.reserve(cards.size());
    for (const auto& c : cards) ids.push_back(c.card_id);
    auto forms = TRY(occurrences_for_cards(pool, ids));
    std::vector<VocabStudyCard> out;
    out.reserve(cards.size());
    for (const auto& c : cards) {
        auto s = build_study_card(c);
        s.media_path = resolve_media_path(c.media_file);
        // Forms are matched by card id, so the output keeps the order of the due list whatever
        // order the map has. A card without an entry keeps the forms build_study_card gave it.
        if (auto it = forms.find(c.card_id); it != forms.end()) s.forms = std::move(it->second);
        out.push_back(std::move(s));
    }
    return out;
}

Result<VocabStudyCard> get_study_card(const db::DbPool& pool, std::string_view card_id) {
    const auto card = TRY(get_vocab_card(pool, card_id));
    auto s = build_study_card(card);
    s.media_path = resolve_media_path(card.media_file);
    // The same assembly as in all_due_cards for a list of one id; a change to how study cards are
    // filled belongs in both.
    auto forms = TRY(occurrences_for_cards(pool, {card.card_id}));
    if (auto it = forms.find(card.card_id); it != forms.end()) s.forms = std::move(it->second);
    return s;
}

std::pair<std::int64_t, std::int64_t> count_all_cards(const db::DbPool& pool) {
    std::int64_t due = 0;
    std::int64_t total = 0;
    // Counts by loading the due list over all decks, so the number follows the same rule as the
    // list itself. The two counts are separate reads, and one failing does not affect the other.
    if (auto list = list_due_cards(pool, std::nullopt, false)) {
        due = static_cast<std::int64_t>(list->size());
    } else {
        logging::warn(kLogTarget, "the due-card count could not be read: {}", list.error().text());
    }
    if (auto n = count_vocab_cards(pool)) {
        total = *n;
    } else {
        logging::warn(kLogTarget, "the card count could not be read: {}", n.error().text());
    }
    return {due, total};
}

Result<std::vector<VocabCardListItem>> list_cards_with_paths(const db::DbPool& pool,
                                                             std::optional<std::int64_t> media_id) {
    std::vector<VocabCardListItem> items;
    if (media_id) {
        items = TRY(list_cards_for_media(pool, *media_id));
    } else {
        items = TRY(list_all_cards(pool));
    }
    // The folder is the same for every item: resolve it once.
    auto dir = card_media_dir();
    // A folder failure is reported only for items that have media, so a list without any logs
    // nothing. The items themselves stay in the list, just without a path.
    for (auto& item : items) {
        if (!item.media_path) continue;
        if (!dir) {
            logging::error(kLogTarget, "[card_media] failed to resolve media path for {}: {}",
                           *item.media_path, dir.error().text());
            item.media_path.reset();
            continue;
        }
        // The field arrives as a bare file name and leaves as a full path, so this loop must run
        // only once over a list.
        item.media_path = to_valid_utf8((*dir / *item.media_path).string());
    }
    return items;
}

std::string new_deck_id() {
    std::array<unsigned char, 16> b{};
    // RAND_bytes reports success as exactly 1.
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        // The system source failed: fall back to the clock, still unique enough for a deck id.
        const auto ns = std::chrono::steady_clock::now().time_since_epoch().count();
        for (std::size_t i = 0; i < b.size(); ++i) {
            // The shift is (i % 8) * 8, from 0 to 56 bits, which stays within the 64-bit count.
            // Bytes 8 to 15 therefore repeat bytes 0 to 7: byte 9 takes the same bits as byte 1.
            b[i] = static_cast<unsigned char>(ns >> (i % 8 * 8));
        }
    }
    // Sets the high half of byte 6 to the version number 4 and keeps the low half: 0xE7 becomes
    // 0x47.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    // Sets the top two bits of byte 8 to 10, the UUID variant, and keeps the other six: 0xFF
    // becomes 0xBF.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    std::string hex;
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, so the id is 39
        // characters long with its prefix.
        if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
        hex += fmt::format("{:02x}", b[i]);
    }
    return "vd_" + hex;
}

Result<void> set_card_media_file(const db::DbPool& pool, std::string_view card_id,
                                 const std::optional<std::string>& media_file,
                                 const std::optional<std::string>& media_kind) {
    if (media_file.has_value() != media_kind.has_value()) {
        return fail("mediaFile and mediaKind must be set together");
    }
    if (media_file) TRY(validate_card_media(*media_file, *media_kind));
    // Read before the update overwrites it. If the lookup fails, previous stays none and the new
    // media is still set.
    std::optional<std::string> previous;
    if (auto found = card_media_file(pool, card_id)) {
        previous = *found;
    } else {
        logging::diag(fmt::format("[vocab] lookup of {}'s previous media failed: {}", card_id,
                                  found.error().text()));
    }
    // On failure the function returns before the release, since the card still refers to its
    // earlier file.
    TRY(set_card_media(pool, card_id, media_file, media_kind));
    release_card_media_file(pool, previous);
    return {};
}

Result<void> rename_tag(const db::DbPool& pool, std::string_view old_tag,
                        std::string_view new_tag) {
    const std::string trimmed = trim_unicode(new_tag);
    if (trimmed.empty()) return fail("empty tag name");
    // Only the new name is trimmed, and the old one is compared as given. "verb" to " verb " stops
    // here, while " verb" to "verb" goes on and so can tidy a tag stored with a space.
    if (trimmed == old_tag) return {};
    TRY(rename_tag_everywhere(pool, old_tag, trimmed));
    return {};
}

}  // namespace vellumora::vocabulary
