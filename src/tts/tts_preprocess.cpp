/*
 * Turns chat text into text for a speech engine, as a chain of string rewrites in which each step
 * works on the output of the one before. The entry points first repair the input to valid UTF-8,
 * because the regex wrapper matches with the engine's own UTF check switched off. From there the
 * order of steps carries the meaning: long markers go before the short ones they contain, and an
 * emotion is read before the tags and emoji that express it are removed. Patterns and the emoji
 * table are built once, on first use, and are only read afterwards.
 */
#include "tts/tts_preprocess.hpp"

// Must come before the pcre2.h include: the header uses it to map the generic pcre2_ names onto
// the 8-bit library, which takes UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::tts {
namespace {

// The regex engine's \s and \w follow its own tables; the classes are written out so that
// they mean Unicode White_Space and letters, decimal digits and underscore everywhere.
#define TTS_WS                                                                                  \
    "\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}" \
    "\\x{205F}\\x{3000}"
// TTS_WS is a bare list of ranges without brackets; the brackets added here make it a class that
// can be pasted next to other pattern literals.
#define TTS_S "[" TTS_WS "]"
#define TTS_W "[\\p{L}\\p{Nd}_]"

// One compiled pattern (UTF mode, Unicode properties), shared read-only by every thread.
class Regex {
  public:
    // A pattern that does not compile leaves code null, and nothing is reported: replace_all then
    // returns its text unchanged and first_group finds nothing. A mistake in a pattern therefore
    // shows only as a rewrite that never happens.
    explicit Regex(std::string_view pattern) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                             PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    }
    ~Regex() {
        if (code) pcre2_code_free(code);
    }
    // The object owns the raw code pointer, so a copy would free it twice.
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Calls `replace` with the whole match and its first group (empty when it has none) for
    // every non-overlapping match, left to right, and returns the text with the matches
    // replaced by what it answers. `text` must be valid UTF-8.
    [[nodiscard]] std::string replace_all(
        std::string_view text,
        const std::function<std::string(std::string_view whole, std::string_view group)>& replace)
        const {
        if (!code) return std::string(text);
        // The match data is created for each call and not kept in the object, since matching
        // writes to it and one Regex serves several threads at once.
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
        std::string out;
        PCRE2_SIZE pos = 0;
        PCRE2_SIZE copied = 0;
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
        while (pos <= text.size()) {
            const int rc =
                pcre2_match(code, subject, text.size(), pos, PCRE2_NO_UTF_CHECK, md, nullptr);
            // Negative covers both no further match and a matching error; either way the rest of
            // the text is copied unchanged after the loop.
            if (rc < 0) break;
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            const std::string_view whole = text.substr(ov[0], ov[1] - ov[0]);
            std::string_view group;
            // rc is one more than the highest group that took part, so above 1 means some group
            // matched. The unset test is still needed for patterns where group 1 stayed out and a
            // later one matched.
            if (rc > 1 && ov[2] != PCRE2_UNSET) group = text.substr(ov[2], ov[3] - ov[2]);
            // copied marks the end of the last match and pos the place to search from. They differ
            // after an empty match, and the character stepped over there is copied by a later
            // append.
            out.append(text.substr(copied, ov[0] - copied));
            out += replace(whole, group);
            copied = ov[1];
            if (ov[1] == ov[0]) {
                // An empty match: step over one whole character.
                if (ov[1] >= text.size()) break;
                std::size_t maximal = 1;
                // Searching again from the same place would find the same empty match forever. The
                // step covers a whole character because, without the UTF check, a search must not
                // start inside a multi-byte sequence.
                pos = ov[1] + std::max<std::size_t>(1, utf8_sequence_length(text, ov[1], maximal));
            } else {
                pos = ov[1];
            }
        }
        pcre2_match_data_free(md);
        out.append(text.substr(std::min<std::size_t>(copied, text.size())));
        return out;
    }

    [[nodiscard]] std::string replace_all(std::string_view text, std::string_view with) const {
        return replace_all(text,
                           [&](std::string_view, std::string_view) { return std::string(with); });
    }
    // Replaces every match by its first group.
    [[nodiscard]] std::string keep_group(std::string_view text) const {
        return replace_all(text,
                           [](std::string_view, std::string_view g) { return std::string(g); });
    }
    // The first group of the first match, none without a match.
    [[nodiscard]] std::optional<std::string> first_group(std::string_view text) const {
        if (!code) return std::nullopt;
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
        std::optional<std::string> found;
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                   PCRE2_NO_UTF_CHECK, md, nullptr);
        if (rc > 1) {
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            if (ov[2] != PCRE2_UNSET) found = std::string(text.substr(ov[2], ov[3] - ov[2]));
        }
        pcre2_match_data_free(md);
        return found;
    }

  private:
    pcre2_code* code = nullptr;
};

// The limit of 40 counts characters, not bytes, as the pattern runs in UTF mode. The group holds
// the words without their asterisks, for the word count in preprocess_for_tts.
const Regex& short_action_re() {
    static const Regex re("\\*([^*\\n]{1,40})\\*");
    return re;
}
// Covers blanks and tabs only, so line breaks survive preprocess_for_tts; blanks_re folds them as
// well.
const Regex& space_run_re() {
    static const Regex re("[ \\t]{2,}");
    return re;
}
const Regex& blanks_re() {
    static const Regex re(TTS_S "+");
    return re;
}
// The tag word must be in capitals, while the name inside may have any case and surrounding
// blanks, since extract_emotion trims and lowers it.
const Regex& tag_emotion_re() {
    static const Regex re("\\[EMOTION:([^\\]]+)\\]");
    return re;
}
// Letter case is ignored and the quotes are optional on either side, so value=happy and
// value="Happy" both match, with the bare word as the group.
const Regex& xml_emotion_re() {
    static const Regex re("(?i)<emotion" TTS_S "+value" TTS_S "*=" TTS_S "*[\"']?(" TTS_W
                          "+)[\"']?" TTS_S "*/>");
    return re;
}

// The size and the list must change together: with one name too few, the last element would be an
// empty view and is_emotion_name would accept an empty string.
constexpr std::array<std::string_view, 58> kEmotionNames{
    "happy",        "excited",    "enthusiastic",  "elated",       "euphoric",     "triumphant",
    "amazed",       "surprised",  "flirtatious",   "curious",      "content",      "peaceful",
    "serene",       "calm",       "grateful",      "affectionate", "trust",        "sympathetic",
    "anticipation", "mysterious", "angry",         "mad",          "outraged",     "frustrated",
    "agitated",     "threatened", "disgusted",     "contempt",     "envious",      "sarcastic",
    "ironic",       "sad",        "dejected",      "melancholic",  "disappointed", "hurt",
    "guilty",       "bored",      "tired",         "rejected",     "nostalgic",    "wistful",
    "apologetic",   "hesitant",   "insecure",      "confused",     "resigned",     "anxious",
    "panicked",     "alarmed",    "scared",        "neutral",      "proud",        "confident",
    "distant",      "skeptical",  "contemplative", "determined"};

struct EmojiRow {
    const char* emotion;
    std::initializer_list<char32_t> chars;
};

// Flattens the rows into character and emotion pairs. The character lists live only as long as
// rows, so they are copied out, while the names point at literals that stay valid. Each emotion
// used here should also be in kEmotionNames, because extract_emotion returns it without checking.
const std::vector<std::pair<char32_t, const char*>>& emoji_table() {
    static const std::vector<std::pair<char32_t, const char*>> table = [] {
        const EmojiRow rows[] = {
            {"excited",
             {0x1F600, 0x1F603, 0x1F604, 0x1F606, 0x1F60D, 0x1F64C, 0x1F929, 0x1F973, 0x2728,
              0x2B50, 0x1F389, 0x1F44F, 0x1F496, 0x1F4AF, 0x1F525}},
            {"content", {0x1F607, 0x1F60A, 0x1F60C, 0x1F642, 0x2615, 0x263A, 0x1F338, 0x1F49A}},
            {"sad", {0x1F614, 0x1F61E, 0x1F622, 0x1F629, 0x1F62D, 0x1F63F, 0x1F97A, 0x1F494}},
            {"scared", {0x1F61F, 0x1F626, 0x1F628, 0x1F630, 0x1F631, 0x1F976}},
            {"angry", {0x1F620, 0x1F621, 0x1F624, 0x1F92C, 0x1F47F, 0x1F4A2}},
        };
        std::vector<std::pair<char32_t, const char*>> t;
        for (const auto& row : rows)
            for (char32_t c : row.chars) t.emplace_back(c, row.emotion);
        return t;
    }();
    return table;
}

// The ranges also take in the variation selectors U+FE00 to U+FE0F, so an emoji followed by U+FE0F
// leaves no invisible remainder. They contain every character of emoji_table, which is why
// emotions have to be read before stripping.
bool is_pictograph(char32_t c) {
    return (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B50 && c <= 0x2B55) ||
           (c >= 0xFE00 && c <= 0xFEFF) || (c >= 0x1F000 && c <= 0x1FFFF);
}

// Every occurrence of the ASCII `phrase`, letter case ignored, replaced by `with`.
std::string replace_caseless(std::string_view text, std::string_view phrase,
                             std::string_view with) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + phrase.size() <= text.size() &&
            std::equal(phrase.begin(), phrase.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                       [](char a, char b) { return ascii_lower(a) == ascii_lower(b); })) {
            out += with;
            i += phrase.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Makes one pass from left to right and does not look at its own output again: ",,,," with ",," to
// "," gives ",,". An empty from would match at the same place without end.
std::string replace_plain(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t i = 0;
    while (true) {
        const auto at = text.find(from, i);
        if (at == std::string_view::npos) break;
        out.append(text.substr(i, at - i));
        out += to;
        i = at + from.size();
    }
    out.append(text.substr(i));
    return out;
}

// Counts the changes from space to non-space, so leading, trailing and repeated blanks do not
// matter; punctuation standing alone counts as a word.
std::size_t count_words(std::string_view text) {
    std::size_t words = 0;
    bool in_word = false;
    for (char32_t c : utf8_to_u32(text)) {
        const bool space = is_unicode_space(c);
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words;
}

// Both asterisks belong to each phrase, so "*laugh*" cannot match inside "*laughs*" and the order
// of the rows is free. An empty sound just removes the direction.
constexpr std::pair<std::string_view, std::string_view> kStageDirections[] = {
    {"*laughs*", "haha,"},   {"*laugh*", "haha,"},   {"*chuckles*", "heh,"},
    {"*chuckle*", "heh,"},   {"*giggles*", "hehe,"}, {"*sighs*", "... "},
    {"*sigh*", "... "},      {"*pauses*", "... "},   {"*pause*", "... "},
    {"*thinks*", "hmm, "},   {"*think*", "hmm, "},   {"*gasps*", "oh!, "},
    {"*gasp*", "oh!, "},     {"*excited*", "wow, "}, {"*surprised*", "oh!, "},
    {"*confused*", "hmm, "}, {"*smiles*", ""},       {"*smile*", ""},
    {"*grins*", ""},         {"*grin*", ""},         {"*nods*", ""},
    {"*nod*", ""},           {"*shrugs*", ""},       {"*shrug*", ""},
    {"*winks*", ""},         {"*wink*", ""},         {"*claps*", ""},
    {"*waves*", ""},         {"*wave*", ""},         {"*facepalm*", ""},
    {"*eye roll*", ""},
};

std::string collapse_blanks(std::string_view text) {
    return blanks_re().replace_all(trim_unicode(text), " ");
}

}  // namespace

// The comparison is exact, so the caller has to lower the name first.
bool is_emotion_name(std::string_view lower_name) {
    return std::find(kEmotionNames.begin(), kEmotionNames.end(), lower_name) != kEmotionNames.end();
}

std::string strip_pictographs(std::string_view text) {
    std::u32string kept;
    for (char32_t c : utf8_to_u32(to_valid_utf8(text)))
        if (!is_pictograph(c)) kept.push_back(c);
    return u32_to_utf8(kept);
}

// The order of the text decides, not that of the table: U+1F622 followed by U+1F389 gives "sad",
// although the "excited" row comes first.
std::optional<std::string> emotion_from_emoji(std::string_view text) {
    const auto& table = emoji_table();
    for (char32_t c : utf8_to_u32(to_valid_utf8(text))) {
        for (const auto& [emoji, emotion] : table)
            if (emoji == c) return std::string(emotion);
    }
    return std::nullopt;
}

std::string preprocess_for_tts(std::string_view input) {
    std::string t = to_valid_utf8(input);
    // Runs before the short asides are dropped, since those would remove "*laughs*" before it
    // could become a sound.
    for (const auto& [phrase, with] : kStageDirections) t = replace_caseless(t, phrase, with);
    // Double asterisks go before the aside pattern runs; otherwise the inner "*word*" of a bold
    // word would count as an aside and the word would be lost.
    t = replace_plain(t, "**", "");
    t = replace_plain(t, "__", "");
    t = short_action_re().replace_all(t, [](std::string_view whole, std::string_view group) {
        // Five or more words are taken as emphasised speech and stay, asterisks included; "*looks
        // away*" has two and disappears.
        return count_words(trim_unicode(group)) >= 5 ? std::string(whole) : std::string();
    });
    t = strip_pictographs(t);
    t = replace_plain(t, "\u201C", "\"");
    t = replace_plain(t, "\u201D", "\"");
    t = replace_plain(t, "\u2018", "'");
    t = replace_plain(t, "\u2019", "'");
    t = replace_plain(t, "\u2013", ", ");
    t = replace_plain(t, "\u2014", ", ");
    // Repairs the punctuation that earlier replacements pushed together, so it has to follow them.
    // "*laughs*, ok" has become "haha,, ok" and turns into "haha, ok". A dash between blanks has
    // become a blank, a comma and two blanks; the " , " row removes the blank before the comma and
    // space_run_re then folds the two after it.
    constexpr std::pair<std::string_view, std::string_view> kTidy[] = {
        {",,", ","}, {",.", "."},   {".,", "."},  {"!.", "!"},
        {"?.", "?"}, {" , ", ", "}, {" . ", ". "}};
    for (const auto& [from, to] : kTidy) t = replace_plain(t, from, to);
    t = space_run_re().replace_all(t, " ");
    return trim_unicode(t);
}

SpeechText clean_text_for_speech(std::string_view input) {
    static const Regex think("(?s)<think>.*?</think>");
    static const Regex bold("\\*\\*([^*]+)\\*\\*");
    static const Regex heading("(?m)^#{1,6}" TTS_S "*");
    static const Regex fenced("(?s)```.*?```");
    static const Regex inline_code("`([^`]+)`");
    static const Regex starred("\\*[^*\\n]+\\*");
    static const Regex laughter(
        "(?i)((?:ha){2,}|(?:he){2,}|ha{2,}|he{2,}|lol|lmao|\\x{1F923}|\\x{1F602})");
    static const Regex laughter_run("(\\[laughter\\]" TTS_S "*){2,}");

    std::string t = to_valid_utf8(input);
    // Lazy matching ends each reasoning block at its nearest closing tag, so text between two
    // blocks survives; a block without a closing tag is left in place.
    t = think.replace_all(t, "");
    // Has to precede starred, which would match the inner "*hi*" of "**hi**" and leave only "**",
    // losing the word.
    t = bold.keep_group(t);
    t = heading.replace_all(t, "");
    // Fenced blocks go before inline code, whose pattern would otherwise match the innermost
    // backticks of a one-line fence and keep the code as speech.
    t = fenced.replace_all(t, "");
    t = inline_code.keep_group(t);
    t = starred.replace_all(t, "");
    t = laughter.replace_all(t, "[laughter]");
    // "haha haha" has become two marks with a blank between them and is folded into one. The run
    // also swallows the blanks after it, so the replacement ends in one to keep the next word
    // apart.
    t = laughter_run.replace_all(t, "[laughter] ");
    SpeechText out;
    // Tested after the removals, so dots inside a reasoning block or code do not slow the voice.
    if (t.find("...") != std::string::npos) out.params.speed = 0.9f;
    out.text = collapse_blanks(t);
    return out;
}

EmotionPiece extract_emotion(std::string_view input) {
    const std::string t = to_valid_utf8(input);
    std::optional<std::string> emotion;
    // The first bracket tag has priority: "[EMOTION: Happy ] Hi" gives "happy" and "Hi". If its
    // content is not a known name, an emoji inside it may still decide.
    if (auto tag = tag_emotion_re().first_group(t)) {
        const std::string trimmed = trim_unicode(*tag);
        const std::string lower = to_lower_unicode(trimmed);
        if (is_emotion_name(lower)) {
            emotion = lower;
        } else {
            emotion = emotion_from_emoji(trimmed);
        }
    }
    // Next comes the first listed emoji anywhere in the piece, and only after that the XML tag, so
    // an emoji outranks the XML value.
    if (!emotion) emotion = emotion_from_emoji(t);
    if (!emotion) {
        if (auto value = xml_emotion_re().first_group(t)) {
            const std::string lower = to_lower_unicode(*value);
            if (is_emotion_name(lower)) emotion = lower;
        }
    }
    // Removes every tag, including those whose name was unknown or that lost to another source, so
    // none of them is read aloud.
    std::string text = tag_emotion_re().replace_all(t, "");
    text = xml_emotion_re().replace_all(text, "");
    text = strip_pictographs(text);
    return {collapse_blanks(text), std::move(emotion)};
}

}  // namespace vellumora::tts
