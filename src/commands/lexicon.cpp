/*
 * Answers the page's requests about a video's vocabulary, word marks and the learner's level by
 * calling the lexicon, vocabulary and settings modules. The ArgReader specialisations turn JSON
 * arguments into word records, and register_lexicon_commands ties each handler to its command name
 * and argument names. Most handlers return their Result directly; the analysis run and the
 * coverage report take a Reply instead and answer it from the blocking pool. Marks for one word or
 * for many pass through vocabulary::word_mark_rows before they reach the stored overrides.
 */
#include "commands/lexicon.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "app/runtime.hpp"
#include "cloud/cloud_state.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "db/settings.hpp"
#include "lexicon/coverage.hpp"
#include "lexicon/dictionary.hpp"
#include "lexicon/levels.hpp"
#include "lexicon/lexical.hpp"
#include "lexicon/mining.hpp"
#include "lexicon/overrides.hpp"
#include "lexicon/tokens.hpp"
#include "vocabulary/analysis_records.hpp"
#include "vocabulary/analysis_wake.hpp"

namespace vellumora {

template <>
struct ArgReader<vocabulary::WordRef> {
    // ArgReader reports failures as plain strings, so the Error of a refused record is reduced to
    // its text here.
    static std::expected<vocabulary::WordRef, std::string> read(const Json& v) {
        auto r = vocabulary::read_word_ref(v);
        if (!r) return std::unexpected(r.error().text());
        return std::move(*r);
    }
};

template <>
struct ArgReader<lexicon::WordPosPair> {
    // Pairs have a reader of their own, read_lemma_pos_pair, so a change to the JSON form of a
    // WordRef does not by itself change what lookup_cefr_with_pos accepts.
    static std::expected<lexicon::WordPosPair, std::string> read(const Json& v) {
        auto r = vocabulary::read_lemma_pos_pair(v);
        if (!r) return std::unexpected(r.error().text());
        return std::move(*r);
    }
};

}  // namespace vellumora

namespace vellumora::commands {
namespace {

using Text = std::optional<std::string>;

// Turns the empty path that app_data_dir gives into an error, so that a caller can stop with TRY.
Result<std::filesystem::path> data_folder() {
    auto data = app_data_dir();
    if (data.empty()) return fail("dict path: no data folder");
    return data;
}

// Runs `work` on the blocking pool (it may wait for the analysis lock or the network) and
// answers with its result; an exception that leaves it answers its text.
template <class T, class Work>
void answer_blocking(App& app, Reply<T> reply, Work work) {
    // The task owns both the reply and the work, since the command may have returned before the
    // pool runs it. The lambda is mutable because captured objects would otherwise be const when
    // called.
    app.runtime().spawn_blocking([reply = std::move(reply), work = std::move(work)]() mutable {
        try {
            // A failed Result is an ordinary answer and goes out here; just a thrown exception
            // takes the path below.
            reply(work());
        } catch (const std::exception& e) {
            reply(fail(e.what()));
        }
    });
}

Result<std::vector<vocabulary::VocabularyWord>> get_vocabulary(AppState& state,
                                                               std::int64_t video_id) {
    return lexicon::video_vocabulary_rows(state.db, video_id);
}

void vocab_run_nlp(App& app, std::shared_ptr<AppState> state,
                   std::shared_ptr<lexicon::Dictionary> dictionary, Reply<lexicon::NlpStatus> reply,
                   std::int64_t video_id, Text access_token) {
    // The shared pointers are captured by value and keep the database state, the dictionary and
    // the cloud state alive until the task ends. The cloud state is fetched now, so the task needs
    // no reference to the App.
    answer_blocking(app, std::move(reply),
                    [state, dictionary, video_id, cloud = app.states().shared<cloud::CloudState>(),
                     token = std::move(access_token)]() -> Result<lexicon::NlpStatus> {
                        lexicon::NlpRunContext ctx;
                        // A token of blanks alone counts as signed out: "  " trims to nothing and
                        // the context keeps its default address. The token itself still goes to
                        // run_nlp as it came.
                        ctx.dictionary = dictionary;
                        // The address is looked up only for a signed-in learner.
                        if (token && !trim_unicode(*token).empty()) {
                            ctx.lexical_base_url = lexicon::resolve_lexical_base_url(*cloud);
                        }
                        return lexicon::run_nlp(ctx, state->db, video_id, token);
                    });
}

Result<bool> vocab_has_nlp(AppState& state, std::int64_t video_id) {
    // A count of 0 answers false and 1 or more answers true. A failed count leaves through TRY as
    // an error, so it cannot be mistaken for a video without analysis.
    return TRY(lexicon::lemma_token_count(state.db, video_id)) > 0;
}

Result<std::optional<std::string>> vocab_token_source(AppState& state, std::int64_t video_id) {
    return lexicon::lemma_token_source(state.db, video_id);
}

Result<lexicon::CefrLookups> lookup_cefr_with_pos(lexicon::Dictionary& dictionary,
                                                  std::vector<lexicon::WordPosPair> pairs) {
    // Called for its failure alone; the path is dropped. Without a data folder the command ends
    // here, before the dictionary file is asked for.
    TRY(data_folder());
    return lexicon::lookup_cefr_with_pos(dictionary.ready_file(), pairs);
}

Result<vocabulary::BulkAddResult> vocab_add_cards_bulk(AppState& state,
                                                       vocabulary::AnalysisWake& wake,
                                                       std::int64_t video_id,
                                                       std::vector<vocabulary::WordRef> words,
                                                       Text card_type_id) {
    // Only the lemmas go on to the mining, in the order given. The part of speech is dropped, so
    // "run" as a verb and "run" as a noun arrive as the same text twice.
    std::vector<std::string> lemmas;
    lemmas.reserve(words.size());
    for (auto& w : words) lemmas.push_back(std::move(w.lemma));
    return lexicon::mine_words(state.db, video_id, lemmas, card_type_id, wake);
}

Result<std::vector<std::string>> vocab_carded_words(AppState& state, std::int64_t video_id) {
    return lexicon::carded_words(state.db, video_id);
}

void vocab_coverage(App& app, std::shared_ptr<AppState> state,
                    std::shared_ptr<lexicon::Dictionary> dictionary,
                    Reply<vocabulary::CoverageReport> reply, std::int64_t video_id) {
    answer_blocking(app, std::move(reply),
                    [state, dictionary, video_id]() -> Result<vocabulary::CoverageReport> {
                        return lexicon::video_coverage(*dictionary, state->db, video_id);
                    });
}

Result<void> vocab_mark_word(AppState& state, std::string lemma, Text pos, std::string mark) {
    // A single word takes the same route as a bulk mark, so both commands accept the same marks,
    // and a refused mark returns before anything is written.
    const auto rows = TRY(vocabulary::word_mark_rows({vocabulary::WordRef{lemma, pos}}, mark));
    // Relies on word_mark_rows giving a row for the one word passed in; front() on an empty vector
    // is undefined.
    const auto& row = rows.front();
    // A row without a state removes the override, one with a state sets it. The lemma and part of
    // speech come from the row, not from the arguments.
    if (!row.state) return lexicon::clear_word_override(state.db, row.lemma, row.pos);
    return lexicon::set_word_override(state.db, row.lemma, row.pos, *row.state);
}

Result<std::int64_t> vocab_mark_words_bulk(AppState& state, std::vector<vocabulary::WordRef> words,
                                           std::string mark) {
    const auto rows = TRY(vocabulary::word_mark_rows(words, mark));
    return lexicon::set_word_overrides_bulk(state.db, rows);
}

Result<std::vector<vocabulary::WordRef>> vocab_excluded_words(AppState& state) {
    std::vector<vocabulary::WordRef> out;
    for (auto& [lemma, pos] : TRY(lexicon::excluded_words(state.db))) {
        // An empty part of speech becomes an absent one: ("run", "") is answered as "run" with no
        // value, while ("run", "verb") keeps its text.
        out.push_back({std::move(lemma), pos.empty() ? Text{} : Text{std::move(pos)}});
    }
    return out;
}

Result<std::optional<std::string>> vocab_get_level(AppState& state) {
    return db::app_setting_get(state.db, lexicon::kLevelSetting);
}

Result<void> vocab_set_level(AppState& state, std::string level) {
    // Only the normalised spelling is stored, so vocab_get_level can return the setting as it is.
    // A refused level is quoted back as the page sent it.
    auto normal = lexicon::normalize_level(level);
    if (!normal) return fail("invalid level: " + level);
    return db::app_setting_set(state.db, lexicon::kLevelSetting, *normal);
}

}  // namespace

// The names follow the order of each handler's parameters and must match them in number. "state"
// marks a shared object and not one type: in vocab_run_nlp the first is the AppState and the
// second the Dictionary.
void register_lexicon_commands(CommandRegistry& r) {
    r.add_async("get_vocabulary", {"state", "videoId"}, get_vocabulary);
    r.add_async("vocab_run_nlp", {"app", "state", "state", "reply", "videoId", "accessToken"},
                vocab_run_nlp);
    r.add_async("vocab_has_nlp", {"state", "videoId"}, vocab_has_nlp);
    r.add_async("vocab_token_source", {"state", "videoId"}, vocab_token_source);
    r.add_async("lookup_cefr_with_pos", {"state", "pairs"}, lookup_cefr_with_pos);
    r.add_async("vocab_add_cards_bulk", {"state", "wake", "videoId", "words", "cardTypeId"},
                vocab_add_cards_bulk);
    r.add_async("vocab_carded_words", {"state", "videoId"}, vocab_carded_words);
    r.add_async("vocab_coverage", {"app", "state", "state", "reply", "videoId"}, vocab_coverage);
    r.add_async("vocab_mark_word", {"state", "lemma", "pos", "mark"}, vocab_mark_word);
    r.add_async("vocab_mark_words_bulk", {"state", "words", "mark"}, vocab_mark_words_bulk);
    r.add_async("vocab_excluded_words", {"state"}, vocab_excluded_words);
    r.add_async("vocab_get_level", {"state"}, vocab_get_level);
    r.add_async("vocab_set_level", {"state", "level"}, vocab_set_level);
}

}  // namespace vellumora::commands
