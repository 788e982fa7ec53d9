/*
 * Turns a saved conversation into a library item and an evaluation into a study note.
 * register_session measures the combined WAV, creates or reuses the item, attaches the speakers,
 * generates subtitles and only then tells the page to refresh; the first error it checks ends the
 * run. ielts_report_markdown later reads the stored cues back by the item's id, so its word list
 * depends on subtitles already being there. The functions share no mutable state; what links them
 * is the database item.
 */
#include "voice/session_library.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unordered_set>

#include "core/ids.hpp"
#include "core/unicode.hpp"
#include "media/videos.hpp"
#include "speech/subtitle_gen.hpp"
#include "subtitles/speakers.hpp"
#include "subtitles/subtitles.hpp"
#include "vocabulary/target_span.hpp"

namespace vellumora::voice {
namespace {

// Builds the value by shifts, so the result does not depend on the host's byte order or on
// alignment. Each high byte is widened first, because a byte promoted to int could overflow when
// shifted by 24. Bytes 80 3E 00 00 give 0x3E80, which is 16000.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Why a file is not a WAV we can measure, or none with the duration set.
std::optional<std::string> read_wav_header(const std::filesystem::path& path, double& seconds) {
    // Walks the chunks in file order and remembers the format fields until "data" turns up. The
    // sample data itself is not read, since the chunk's declared size is enough to work out the
    // length.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string(std::strerror(errno));
    unsigned char riff[12];
    if (!in.read(reinterpret_cast<char*>(riff), 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return std::string("not a RIFF WAVE file");
    }
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    std::uint32_t rate = 0;
    // A hostile file could hold endless tiny chunks; a real one has a handful before "data".
    for (int chunk = 0; chunk < 64; ++chunk) {
        unsigned char head[8];
        if (!in.read(reinterpret_cast<char*>(head), 8)) break;
        // The size counts the chunk's body without these 8 header bytes, so it is also the
        // distance to the next chunk, apart from padding.
        const std::uint32_t size = le32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            // Besides rejecting a short format block, this keeps the unsigned size - 16 below from
            // wrapping round.
            if (size < 16) return std::string("bad fmt chunk");
            unsigned char fmt[16];
            if (!in.read(reinterpret_cast<char*>(fmt), 16)) return std::string("bad fmt chunk");
            channels = le16(fmt + 2);
            rate = le32(fmt + 4);
            bits = le16(fmt + 14);
            // Skips what follows the 16 bytes already read, plus the pad byte that RIFF puts after
            // an odd-sized chunk. A size of 18 skips 2 bytes, a size of 16 none.
            in.seekg(static_cast<std::streamoff>(size - 16 + (size & 1)), std::ios::cur);
        } else if (std::memcmp(head, "data", 4) == 0) {
            // The fields are still zero when "data" comes before "fmt ", so this also enforces the
            // order and prevents a division by zero. Depths that are not whole bytes are refused
            // because bits / 8 is an integer division.
            if (channels == 0 || rate == 0 || bits == 0 || bits % 8 != 0) {
                return std::string("no valid fmt chunk before data");
            }
            // For example 64000 bytes of 16-bit stereo at 16000 Hz are 32000 samples, 16000 per
            // channel, so 1 second.
            const double samples = static_cast<double>(size) / (bits / 8);
            seconds = samples / channels / static_cast<double>(rate);
            return std::nullopt;
        } else {
            // The size is converted before the pad byte is added, so the sum is not done in 32
            // bits, where the largest size would wrap to 0.
            in.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
        }
    }
    return std::string("no data chunk");
}

// Common words that make poor study cards (some appear twice in the list this came from).
const std::unordered_set<std::string_view>& stop_words() {
    // Built once on first use; the views point at string literals, which live as long as the
    // program. Entries are lower case, so look up lowered words. cue_candidate_words drops words
    // under four letters first, so the short entries have no effect there.
    static const std::unordered_set<std::string_view> words{
        "a", "an", "the", "and", "but", "or", "nor", "so", "yet", "for", "in", "on", "at", "to",
        "of", "by", "up", "as", "is", "it", "be", "am", "are", "was", "were", "been", "being",
        "have", "has", "had", "do", "does", "did", "will", "would", "could", "should", "may",
        "might", "shall", "must", "can", "that", "this", "these", "those", "which", "who",
        "whom", "what", "when", "where", "why", "how", "if", "then", "than", "i", "you", "he",
        "she", "we", "they", "me", "him", "her", "us", "them", "my", "your", "his", "its", "our",
        "their", "not", "no", "more", "all", "just", "also", "very", "with", "from", "into",
        "about", "out", "over", "after", "before", "because", "like", "too", "even", "there",
        "here", "only", "back", "never", "really", "now", "still", "going", "get", "got", "go",
        "come", "say", "said", "know", "think", "want", "make", "see", "look", "one", "two",
        "three", "right", "well", "again", "first", "last"};
    return words;
}

// Used to trim the ends of a word, so an apostrophe inside one survives. Digits do not count:
// "covid19," is trimmed to "covid". A hyphen does count and stays even at an end.
bool is_word_char(char32_t c) {
    if (c == U'-') return true;
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) return true;
    return c >= 0xAA && is_unicode_alnum(c) && !(c >= U'0' && c <= U'9');
}

// %g drops trailing zeros, so 6.5 prints as "6.5" and 7.0 as "7".
std::string band_text(float band) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(band));
    return text;
}

}  // namespace

OrderedJson to_json(const VoiceSessionSummary& s) {
    OrderedJson j = OrderedJson::object();
    j["videoId"] = s.video_id;
    j["userTranscript"] = s.user_transcript;
    j["aiTranscript"] = s.ai_transcript;
    j["segmentCount"] = s.segment_count;
    j["acoustic"] = nullptr;
    return j;
}

Result<double> wav_duration_seconds(const std::filesystem::path& path) {
    double seconds = 0;
    // No reason returned means that seconds was set, since the reader assigns it just before its
    // only successful return.
    if (auto why = read_wav_header(path, seconds)) {
        return fail("WAV open " + path.string() + ": " + *why);
    }
    return seconds;
}

Result<VoiceSessionSummary> register_session(App& app, const CancelToken& cancel,
                                             const db::DbPool& pool, const std::string& save_path,
                                             const std::string& label,
                                             const std::optional<std::string>& user_speaker_id,
                                             const std::optional<std::string>& ai_speaker_id) {
    // This one string is the item's key for both the upsert and the duration write, and also the
    // file that gets transcribed, so it must stay the same throughout.
    const std::string path =
        (std::filesystem::path(save_path) / (label + "_combined.wav")).string();
    // Measured before the database is touched, so a missing or unreadable recording creates no
    // item.
    auto duration = wav_duration_seconds(path);
    if (!duration) return std::unexpected(duration.error());
    auto video = media::upsert_video_by_path(pool, path, "Voice Session " + label);
    if (!video) return fail("upsert_video: " + video.error().text());
    (void)media::set_duration_if_missing(pool, path, *duration);
    // An absent speaker is skipped. Each attachment gets a fresh random id, and a failed one ends
    // the registration before the transcription starts.
    if (user_speaker_id) {
        auto attached =
            subtitles::attach_speaker(pool, "e_" + random_uuid_v4(), *user_speaker_id, video->id);
        if (!attached) return fail("attach user speaker: " + attached.error().text());
    }
    if (ai_speaker_id) {
        auto attached =
            subtitles::attach_speaker(pool, "e_" + random_uuid_v4(), *ai_speaker_id, video->id);
        if (!attached) return fail("attach ai speaker: " + attached.error().text());
    }
    auto cues = speech::run_local_generation(app, cancel, video->id, path, std::nullopt);
    if (!cues) return std::unexpected(cues.error());
    // Sent after the subtitles are generated, so a failed transcription causes no refresh.
    app.emit("library:refresh", nlohmann::json{{"videoId", video->id}});
    return VoiceSessionSummary{video->id, "", "", cues->size()};
}

// Splits at whitespace, trims both ends, then filters. "Well, the weather was really wonderful
// today!" gives weather, wonderful and today, provided find_word_span locates each: "well" and
// "really" are stop words, the others too short.
std::vector<std::string> cue_candidate_words(std::string_view cue_text) {
    const std::string lowered = to_lower_unicode(cue_text);
    std::vector<std::string> taken;
    std::size_t i = 0;
    // Compares bytes directly, as std::isspace is undefined for negative chars. Bytes of a
    // multi-byte UTF-8 character never match, so a cut cannot split one.
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (i < cue_text.size() && taken.size() < 3) {
        while (i < cue_text.size() && is_space(cue_text[i])) ++i;
        const std::size_t start = i;
        while (i < cue_text.size() && !is_space(cue_text[i])) ++i;
        // Only trailing whitespace was left, so there is no further word.
        if (start == i) break;
        std::u32string piece = utf8_to_u32(cue_text.substr(start, i - start));
        std::size_t a = 0;
        std::size_t b = piece.size();
        while (a < b && !is_word_char(piece[a])) ++a;
        while (b > a && !is_word_char(piece[b - 1])) --b;
        // Nothing but punctuation or digits, such as "2024".
        if (a == b) continue;
        const std::string word = to_lower_unicode(u32_to_utf8(piece.substr(a, b - a)));
        // Counts characters rather than bytes: "café" has 4 and passes, though it takes 5 bytes.
        const std::size_t length = count_code_points(word);
        if (length < 4 || length > 25) continue;
        if (stop_words().contains(word)) continue;
        if (std::find(taken.begin(), taken.end(), word) != taken.end()) continue;
        // The word is already lowered, so it is searched for in the lowered cue, not in the
        // original text.
        if (!vocabulary::find_word_span(lowered, word)) continue;
        taken.push_back(word);
    }
    return taken;
}

std::string ielts_report_text(const VoiceEvalResult& e) {
    std::string acoustic;
    if (e.acoustic) {
        // Stays out of the note entirely when there are no measurements. %u reads an unsigned int,
        // so the counts' types and this format must change together.
        char block[512];
        std::snprintf(block, sizeof block,
                      "\n### Acoustic measurements\n- Speech rate: %.0f wpm\n- Long pauses "
                      "(>1.5s): %u\n- Average pause: %.0f ms\n- Fillers (um/uh/er): %u\n- "
                      "Speaking time: %.1fs · %u words\n",
                      static_cast<double>(e.acoustic->speech_rate_wpm),
                      e.acoustic->long_pause_count, static_cast<double>(e.acoustic->avg_pause_ms),
                      e.acoustic->filler_count, static_cast<double>(e.acoustic->user_speech_seconds),
                      e.acoustic->user_word_count);
        acoustic = block;
    }
    return "# IELTS Speaking Evaluation\n\n## Overall — Band " + band_text(e.overall_band) + "\n" +
           e.overall_feedback + "\n\n## Fluency & Coherence — Band " + band_text(e.fluency_band) +
           "\n" + e.fluency_feedback + "\n\n## Lexical Resource — Band " +
           band_text(e.lexical_band) + "\n" + e.lexical_feedback +
           "\n\n## Grammatical Range and Accuracy — Band " + band_text(e.grammar_band) + "\n" +
           e.grammar_feedback + "\n\n## Pronunciation — Band " +
           band_text(e.pronunciation_band) + "\n" + e.pronunciation_feedback + "\n" + acoustic;
}

Result<std::pair<std::vector<std::string>, std::string>> ielts_report_markdown(
    const db::DbPool& pool, std::int64_t video_id, const VoiceEvalResult& eval) {
    std::string note = ielts_report_text(eval);
    auto cues = subtitles::list_cues(pool, video_id);
    if (!cues) return fail("get_subtitles: " + cues.error().text());
    std::vector<std::string> words;
    // The limit of three holds for each cue, not for the item: 40 cues can yield up to 120 words.
    for (const auto& cue : *cues) {
        for (auto& w : cue_candidate_words(cue.text)) {
            if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(std::move(w));
        }
    }
    return std::pair{std::move(words), std::move(note)};
}

}  // namespace vellumora::voice
