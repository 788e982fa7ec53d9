/*
 * Speaks a card's recording, front, example or selected words through the CardSpeech object in the
 * context. The playback functions load the card first; those that synthesise then work out
 * language and voice settings, obtain a clip file and play it, or let the operating system's voice
 * speak directly. A failed synthesis goes to one shared fallback step, while a missing cloud
 * credential is returned at once. A process-wide counter links stopping to selection playback,
 * which compares it with the value it saw at its start.
 */
#include "vocabulary/hear.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "core/unicode.hpp"
#include "vocabulary/answer_records.hpp"
#include "vocabulary/card_media.hpp"
#include "vocabulary/card_updates.hpp"
#include "vocabulary/cards.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::vocabulary {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "vellumora_lib::vocabulary";

// Shared by the whole process, not kept per card: one stop ends each selection playback that began
// before it.
std::atomic<std::uint64_t> generation{0};

// Playback of the front and the check of a selection both use this, so a selection is compared
// with the text that is spoken. A generated sentence wins whenever it is present.
std::string front_text(const VocabCard& card) {
    return card.generated_sentence ? *card.generated_sentence : card.sentence;
}

// The settings are read anew on each call. The OS voice is not allowed as an automatic choice
// here, so an unrecognised engine without a local voice becomes "none", which still takes the
// local synthesis route and reaches the OS voice through after_failure if that fails.
EffectiveTts card_settings(CardSpeech& speech) {
    return parse_tts_engine(read_card_tts_spec(), speech.local_voice_available(), false);
}

// Runs blocking work; the work's own failure becomes `prefix` and its text.
Result<void> blocking(const HearContext& ctx, std::string_view prefix,
                      const std::function<Result<void>()>& job) {
    // Two failures are kept apart: `ran` says whether the runner could carry out the job,
    // `outcome` what the job itself answered. Only the first gets the prefix. The lambda writes to
    // this local by reference, so `run` must not return before the job has ended.
    Result<void> outcome;
    if (auto ran = ctx.run([&] { outcome = job(); }); !ran) {
        return fail(fmt::format("{}{}", prefix, ran.error().text()));
    }
    return outcome;
}

Result<fs::path> blocking_clip(const HearContext& ctx,
                               const std::function<Result<fs::path>()>& job) {
    // A Result needs a starting value; this blank failure is replaced as soon as the job runs.
    Result<fs::path> outcome = fail("");
    if (auto ran = ctx.run([&] { outcome = job(); }); !ran) {
        return fail("TTS thread: " + ran.error().text());
    }
    return outcome;
}

Result<void> play(const HearContext& ctx, const fs::path& clip, float gain) {
    return blocking(ctx, "Playback thread: ", [&] { return ctx.speech.play_wav_file(clip, gain); });
}

// The cloud voice's clip, with its usage reported when the service was really asked.
Result<fs::path> cloud_clip(const HearContext& ctx, const std::string& text, const std::string& key,
                            const std::string& lang, const EffectiveTts& tts, bool regenerate,
                            const std::optional<std::string>& token, bool& credential_failed) {
    // The credential comes before any synthesis. The flag lets callers tell this failure from a
    // failed synthesis: they return it as it is instead of going to the fallback voice.
    auto credential = ctx.speech.cloud_credential(token);
    if (!credential) {
        credential_failed = true;
        return fail(credential.error());
    }
    Result<CloudClip> clip = fail("");
    if (auto ran = ctx.run([&] {
            clip = ctx.speech.cloud_card_clip(text, *credential, key, lang, tts, regenerate);
        });
        !ran) {
        return fail("TTS thread: " + ran.error().text());
    }
    if (!clip) return fail(clip.error());
    // Usage is recorded before playback, so it counts even if the clip then fails to play or a
    // stop makes the caller drop it.
    if (clip->usage_chars) ctx.speech.record_usage(token, *clip->usage_chars);
    return clip->path;
}

// After a failed synthesis: the fallback voice, unless the cloud voice failed on a card that is
// not in English.
Result<void> after_failure(const HearContext& ctx, std::string_view card_id,
                           const EffectiveTts& tts, const std::string& lang,
                           const std::string& text, const Error& error) {
    // With lang "it", a failed "kokoro" voice still falls back to the OS voice, but a failed
    // "cartesia" voice returns the error below. With "en" both fall back.
    if (tts.engine != "cartesia" || lang == "en") {
        logging::warn(kLogTarget, "card {}: {} voice failed, falling back to the OS voice: {}",
                      card_id, tts.engine, error.text());
        return blocking(ctx, "TTS fallback thread: ", [&] {
            return ctx.speech.speak_card_fallback(text, tts.voice_index, tts.speed);
        });
    }
    logging::warn(kLogTarget, "card {}: {} voice failed ({}): {}", card_id, tts.engine, lang,
                  error.text());
    return fail(cloud_voice_failed_message(lang, error.text()));
}

// Examples and selections: no kept clip, no regeneration, nothing stored in the card.
Result<void> speak_card_clip(const HearContext& ctx, const std::string& text,
                             std::string_view card_id, const std::string& key,
                             const std::string& lang, const EffectiveTts& tts,
                             const std::function<bool()>& stale,
                             const std::optional<std::string>& token) {
    Result<fs::path> clip = fail("");
    if (tts.engine == "cartesia") {
        bool credential_failed = false;
        clip = cloud_clip(ctx, text, key, lang, tts, false, token, credential_failed);
        if (!clip && credential_failed) return fail(clip.error());
    } else if (tts.engine == "say") {
        // This engine speaks directly and yields no clip, so the stop check has to come before the
        // call. Its failure is returned without going through after_failure.
        if (stale()) return {};
        return blocking(ctx, "TTS thread: ", [&] {
            return ctx.speech.speak_with_os_voice(text, tts.voice_index, tts.speed);
        });
    } else {
        clip = blocking_clip(
            ctx, [&] { return ctx.speech.synthesize_card_clip(text, key, tts, false); });
    }
    // Synthesis can take a while, so the stop is checked again before any sound. A stopped request
    // ends as a success, even when the synthesis failed, and starts no fallback.
    if (stale()) return {};
    if (clip) return play(ctx, *clip, tts.volume);
    return after_failure(ctx, card_id, tts, lang, text, clip.error());
}

// Both apostrophe forms count as part of a word, so "dell'" keeps its ending. U+2019 must be
// listed here because it is rewritten only after the stripping.
bool stripped_char(char32_t c) { return !is_letter_or_digit(c) && c != '\'' && c != U'\u2019'; }

}  // namespace

// An engine named in the settings is taken even when no local voice is available; availability
// matters only for an unrecognised name. "kokoro" with local_available false therefore stays
// "kokoro", and any failure shows up later, at synthesis.
EffectiveTts parse_tts_engine(const CardTtsSpec& spec, bool local_available,
                              bool os_voice_allowed) {
    EffectiveTts t;
    t.voice_index = spec.voice_index;
    t.speed = spec.speed;
    t.volume = spec.volume;
    t.cartesia_voice_id = spec.cartesia_voice_id;
    if (spec.engine == "say" || spec.engine == "cartesia" || spec.engine == "kokoro") {
        t.engine = spec.engine;
    } else if (local_available) {
        t.engine = "kokoro";
    } else {
        t.engine = os_voice_allowed ? "say" : "none";
    }
    return t;
}

Result<void> play_word_tts(const HearContext& ctx, std::string_view card_id,
                           std::string_view accent) {
    // An accent that cannot be parsed ends the call before the card is looked up. TRY returns the
    // error to the caller.
    const Accent a = TRY(parse_accent(accent));
    const auto card = TRY(get_vocab_card(ctx.pool, card_id));
    const auto& stored = a == Accent::Us ? card.audio_us_file : card.audio_uk_file;
    if (stored) {
        auto path = card_media_path(*stored);
        if (!path) {
            // A name that cannot be resolved is logged and its reference kept; only a resolved
            // path whose file cannot be read leads to clearing. Both cases then end in the "no
            // recording" answer below.
            logging::error(kLogTarget, "[pronunciation] failed to resolve uploaded clip {}: {}",
                           *stored, path.error().text());
        } else if (metadata_readable(*path)) {
            // A recording plays at gain 1.0; the volume in the voice settings applies to
            // synthesised clips.
            return play(ctx, *path, 1.0f);
        } else {
            logging::diag(fmt::format(
                "[pronunciation] uploaded clip {} is missing; clearing the reference", *stored));
            // A failed clearing is only logged, so the caller gets the same answer either way, and
            // the next call finds the reference again.
            if (auto cleared = set_card_accent_audio(ctx.pool, card_id, accent, std::nullopt);
                !cleared) {
                logging::error(kLogTarget,
                               "[pronunciation] clearing the stale {} clip reference failed: {}",
                               accent, cleared.error().text());
            }
        }
    }
    return fail(fmt::format("no recording for the {} pronunciation", accent));
}

Result<void> play_card_front(const HearContext& ctx, std::string_view card_id,
                             const std::optional<std::string>& access_token, bool regenerate) {
    const auto card = TRY(get_vocab_card(ctx.pool, card_id));
    const std::string lang = card_language(ctx.pool, card.lang, card.media_id);
    const std::string text = front_text(card);
    const EffectiveTts tts = card_settings(ctx.speech);
    const std::string key(card_id);
    Result<fs::path> clip = fail("");
    // Two cases return from inside the switch because they leave no new clip to store. The other
    // two fill `clip` and go on to the shared fallback, store and play steps.
    switch (choose_card_audio_source(card.audio_path, tts, regenerate)) {
        case AudioSource::KeptClip:
            // KeptClip is chosen only when the optional holds a path, which is what allows this
            // dereference.
            return play(ctx, *card.audio_path, tts.volume);
        case AudioSource::OsVoice:
            return blocking(ctx, "TTS thread: ", [&] {
                return ctx.speech.speak_with_os_voice(text, tts.voice_index, tts.speed);
            });
        case AudioSource::CloudVoice: {
            bool credential_failed = false;
            clip =
                cloud_clip(ctx, text, key, lang, tts, regenerate, access_token, credential_failed);
            if (!clip && credential_failed) return fail(clip.error());
            break;
        }
        case AudioSource::LocalSynthesis:
            clip = blocking_clip(
                ctx, [&] { return ctx.speech.synthesize_card_clip(text, key, tts, regenerate); });
            break;
    }
    // The fallback returns before the store below, so a failed synthesis leaves the card's earlier
    // audio path in place.
    if (!clip) return after_failure(ctx, card_id, tts, lang, text, clip.error());
    // The clip is the card's front from now on; a failed store only costs a later synthesis.
    (void)set_card_audio_path(ctx.pool, card_id, clip->string(),
                              std::max<std::int64_t>(now_ms(), 0));
    return play(ctx, *clip, tts.volume);
}

Result<void> play_example_tts(const HearContext& ctx, std::string_view card_id, std::uint64_t index,
                              const std::optional<std::string>& access_token) {
    const auto card = TRY(get_vocab_card(ctx.pool, card_id));
    // A missing, unreadable or blank example ends the call here, before the voice settings are
    // read.
    const std::string sentence = TRY(example_sentence_at(card.cached_answer, index));
    const std::string lang = card_language(ctx.pool, card.lang, card.media_id);
    const EffectiveTts tts = card_settings(ctx.speech);
    return speak_card_clip(
        ctx, sentence, card_id, example_clip_key(card_id, index), lang, tts, [] { return false; },
        access_token);
}

Result<void> play_selection_tts(const HearContext& ctx, std::string_view card_id,
                                std::string_view text,
                                const std::optional<std::string>& access_token) {
    // The counter is read before the card is loaded, so a stop that arrives during the lookup or
    // the checks already counts.
    const std::uint64_t started = card_tts_generation();
    const auto card = TRY(get_vocab_card(ctx.pool, card_id));
    if (!selection_in_sentence(text, front_text(card))) {
        return fail("selection is not in this card's sentence");
    }
    const auto words = selection_words(text);
    // A selection can be found in the sentence and still hold no word: a lone dash passes the
    // check above and is stripped to nothing.
    if (words.empty()) return fail("nothing to speak");
    const std::string lang = card_language(ctx.pool, card.lang, card.media_id);
    const EffectiveTts tts = card_settings(ctx.speech);
    const auto stale = [started] { return card_tts_generation() != started; };
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The pause comes before the stop check, so a stop made during the pause prevents the next
        // event and the next word.
        if (i > 0) ctx.sleep(kWordPause);
        if (stale()) return {};
        // The index counts the words of the selection from 0, not their place in the sentence. The
        // event goes out before synthesis, so it can come some time ahead of the sound. `emit` may
        // be unset; `sleep` is called without such a test and must be set for two or more words.
        if (ctx.emit) ctx.emit(HearWord{std::string(card_id), i});
        // The first word that fails ends the whole selection with its error. The key depends on
        // language and word, not on the card, so the same word in two cards has the same key.
        TRY(speak_card_clip(ctx, words[i], card_id, word_clip_key(lang, words[i]), lang, tts, stale,
                            access_token));
    }
    return {};
}

void stop_card_tts(CardSpeech* speech) {
    // The counter goes up first, so a playback loop that is interrupted by the flag already finds
    // the new value at its next check.
    generation.fetch_add(1);
    if (speech) speech->raise_stop_flag();
}

std::uint64_t card_tts_generation() { return generation.load(); }

AudioSource choose_card_audio_source(const std::optional<std::string>& kept_clip,
                                     const EffectiveTts& tts, bool regenerate) {
    // An empty file counts as no clip. The error_code form of file_size turns a missing file into
    // a value instead of an exception, and the choice moves on to the engine.
    if (!regenerate && kept_clip) {
        std::error_code ec;
        const auto size = fs::file_size(*kept_clip, ec);
        if (!ec && size != 0) return AudioSource::KeptClip;
    }
    if (tts.engine == "say") return AudioSource::OsVoice;
    if (tts.engine == "cartesia") return AudioSource::CloudVoice;
    // Both "kokoro" and "none" arrive here.
    return AudioSource::LocalSynthesis;
}

// Card "c7" with index 2 gives "c7-ex2", which keeps each example apart from the front, whose key
// is the bare card id.
std::string example_clip_key(std::string_view card_id, std::uint64_t index) {
    return fmt::format("{}-ex{}", card_id, index);
}

std::string word_clip_key(std::string_view lang, std::string_view word) {
    std::string input(lang);
    // The zero byte marks where the language ends. Without it "it" + "ala" and "ita" + "la" would
    // both hash "itala" and share a key.
    input += '\0';
    input += word;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int len = 0;
    EVP_Digest(input.data(), input.size(), digest.data(), &len, EVP_sha256(), nullptr);
    std::string key = "wd_";
    // Eight bytes at two hex digits each give 16 digits, so the key is 19 characters long with its
    // prefix.
    for (std::size_t i = 0; i < 8; ++i) key += fmt::format("{:02x}", digest[i]);
    return key;
}

Result<std::string> example_sentence_at(const std::optional<std::string>& cached,
                                        std::uint64_t index) {
    if (!cached) return fail("card has no generated answer yet");
    auto answer = parse_llm_answer(*cached);
    if (!answer) return fail(fmt::format("cached answer is unreadable: {}", answer.error().text()));
    // The range test must stand first, since the blank test reads the element. With 3 sentences,
    // index 3 is already refused.
    if (index >= answer->example_sentences.size() ||
        trim_unicode(answer->example_sentences[index]).empty()) {
        return fail(fmt::format("card has no example sentence at index {}", index));
    }
    return answer->example_sentences[index];
}

std::string normalize_selection_text(std::string_view text) {
    // Lower-casing comes first, on the whole text, so a selection and its sentence are folded
    // alike before they are compared.
    const std::string lowered = to_lower_unicode(text);
    std::string out;
    std::string piece;
    auto flush = [&] {
        if (piece.empty()) return;
        // The space is written before a piece, and only when something precedes it, which is why
        // neither end gets one: "  L’Amico   mio " becomes "l'amico mio".
        if (!out.empty()) out += ' ';
        out += piece;
        piece.clear();
    };
    for (const auto& c : decode_utf8(lowered)) {
        if (is_unicode_space(c.cp)) {
            flush();
        } else if (c.cp == U'\u2019') {
            piece += '\'';
        } else {
            append_utf8(piece, c.cp);
        }
    }
    flush();
    return out;
}

bool selection_in_sentence(std::string_view selection, std::string_view sentence) {
    const std::string s = normalize_selection_text(selection);
    // The limit applies to code points after normalising, so "è" counts as one although it takes
    // two bytes, and surplus spaces do not count.
    if (s.empty() || count_code_points(s) > kMaxSelectionChars) return false;
    // This is a plain substring search, so a selection may begin or end inside a word.
    return normalize_selection_text(sentence).find(s) != std::string::npos;
}

std::vector<std::string> selection_words(std::string_view selection) {
    std::vector<std::string> out;
    // Pieces are held as code points, not bytes, so that stripping at the ends removes whole
    // characters.
    std::vector<char32_t> piece;
    auto flush = [&] {
        // For "(it’s!)", 7 code points, b moves to 1 and e to 5, leaving "it's". Only the ends are
        // stripped, so "well-known" stays one word.
        std::size_t b = 0;
        std::size_t e = piece.size();
        while (b < e && stripped_char(piece[b])) ++b;
        while (e > b && stripped_char(piece[e - 1])) --e;
        std::string word;
        for (std::size_t i = b; i < e; ++i)
            append_utf8(word, piece[i] == U'\u2019' ? U'\'' : piece[i]);
        // A piece of punctuation alone ends with b equal to e and adds nothing; it is still
        // cleared so that the next word starts afresh.
        if (!word.empty()) out.push_back(std::move(word));
        piece.clear();
    };
    for (const auto& c : decode_utf8(selection)) {
        if (is_unicode_space(c.cp)) {
            flush();
        } else {
            piece.push_back(c.cp);
        }
    }
    // The last word has no white space after it, so it is added here.
    flush();
    return out;
}

std::string cloud_voice_failed_message(std::string_view lang, std::string_view error) {
    return fmt::format("card-tts-cloud-failed: the Tavrel voice could not speak this {} card ({})",
                       lang, error);
}

}  // namespace vellumora::vocabulary
