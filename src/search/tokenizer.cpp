/*
 * Reads a JSON tokenizer definition into a chain of stages and runs texts through it to get ids,
 * type ids, an attention mask and token strings. The read_ functions pick a stage by its "type"
 * and fail on one they do not know, so a definition is not loaded with a stage left out. encode
 * cuts out added tokens, normalizes, cuts out the added tokens that match normalized text,
 * pre-tokenizes and hands each word to the model. Truncation, the special-token template and
 * padding follow in that order, since truncation reserves room for the special tokens and padding
 * measures the finished sequence. The stages stay unchanged during encode, which keeps its working
 * state in local variables.
 */
#include "search/tokenizer.hpp"

// Must come before the include: PCRE2 has no generic function names without it, and 8 selects the
// byte-based functions that suit UTF-8 in std::string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::search {
namespace {

using nlohmann::json;

// 64 * 2^20 = 67,108,864 bytes; from_file compares the size with it before it reads anything.
constexpr std::uintmax_t kMaxDefinitionBytes = std::uintmax_t{64} << 20;
// The penalty of an unknown piece below the lowest piece score (the Unigram model's rule).
constexpr double kUnkPenalty = 10.0;

// ---- Small text helpers on code points

bool rust_whitespace(char32_t c) { return is_unicode_space(c); }

bool bert_whitespace(char32_t c) {
    // Covers the three characters bert_control lets through, so that BertNormalizer turns them
    // into spaces.
    return c == U'\t' || c == U'\n' || c == U'\r' || rust_whitespace(c);
}

bool bert_control(char32_t c) {
    // These three are control characters in Unicode as well. Without the exception cleaning would
    // delete them and join their neighbours: "a\tb" would become "ab", not "a b".
    if (c == U'\t' || c == U'\n' || c == U'\r') return false;
    return is_unicode_other(c);
}

bool chinese_char(char32_t c) {
    // Blocks of Chinese ideographs only. Hiragana, Katakana and Hangul syllables lie outside these
    // ranges, so BertNormalizer puts no spaces around them.
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2B73F) ||
           (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B920 && c <= 0x2CEAF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

bool ascii_punctuation(char32_t c) {
    // The four ASCII ranges between digits and letters. They include characters such as '$', '+',
    // '^' and '~', which Unicode classes as symbols and not as punctuation, so the Unicode test
    // alone would not do.
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
           (c >= 123 && c <= 126);
}

bool bert_punctuation(char32_t c) { return ascii_punctuation(c) || is_unicode_punctuation(c); }

bool word_char(char32_t c) { return c == U'_' || is_unicode_alnum(c); }

std::string lower_per_char(std::string_view s) {
    // Collected in a growing string, because a lower-case form can be longer than one code point.
    // Characters are passed on one by one, so a rule that looks at what follows, such as the final
    // form of the Greek sigma, does not apply.
    std::u32string out;
    for (char32_t c : utf8_to_u32(s)) append_lower_char(out, c);
    return u32_to_utf8(out);
}

// ---- JSON access with the texts the load reports

Result<const json*> field(const json& obj, std::string_view key) {
    if (!obj.is_object()) return fail("expected an object");
    auto it = obj.find(key);
    if (it == obj.end()) return fail(fmt::format("missing field `{}`", key));
    // Points into the parsed document and is valid as long as that lives; during a load
    // from_json's local `doc` keeps it alive.
    return &*it;
}

Result<std::string> text_field(const json& obj, std::string_view key) {
    const json* v = TRY(field(obj, key));
    if (!v->is_string()) return fail(fmt::format("field `{}` is not a string", key));
    return v->get<std::string>();
}

// For optional settings: a missing key, a null and a value of the wrong type all give the
// fallback. "lowercase": "yes" therefore reads as the default true and does not stop the load.
// Required settings go through field() or text_field().
template <class T>
T value_or(const json& obj, std::string_view key, T fallback) {
    if (!obj.is_object()) return fallback;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return fallback;
    try {
        // nlohmann's get throws on a type mismatch; the exception is caught here so that it does
        // not escape the Result-based load.
        return it->get<T>();
    } catch (const std::exception&) {
        return fallback;
    }
}

std::string type_of(const json& part) {
    // No object, no "type" and a "type" that is not a string all give an empty name. The callers
    // then report an unsupported type, except read_model, which may still take the part for a
    // WordPiece.
    if (!part.is_object()) return {};
    auto it = part.find("type");
    if (it == part.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// ---- Regular expressions (the definition's patterns), by PCRE2 in UTF mode with Unicode
// properties for \s, \w and \d. (Not Oniguruma: its library defines the POSIX regcomp and
// regexec, which would replace the C library's for every other user in the process.)

class Regex {
  public:
    static Result<std::shared_ptr<Regex>> make(const std::string& pattern) {
        // Built with new because the constructor is private and out of std::make_shared's reach.
        // The shared_ptr is in place before the compile, so a failed one is cleaned up by the
        // destructor.
        auto r = std::shared_ptr<Regex>(new Regex());
        int error = 0;
        PCRE2_SIZE offset = 0;
        // The length is passed explicitly, so a zero byte inside the pattern does not end it.
        r->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
        if (!r->code) {
            PCRE2_UCHAR msg[256];
            pcre2_get_error_message(error, msg, sizeof msg);
            return fail(fmt::format("invalid pattern '{}': {} at offset {}", pattern,
                                    reinterpret_cast<const char*>(msg), offset));
        }
        return r;
    }
    ~Regex() {
        if (code) pcre2_code_free(code);
    }
    // The non-empty, non-overlapping matches, left to right, as byte ranges. Text that is not
    // valid UTF-8 has none.
    std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view s) const {
        std::vector<std::pair<std::size_t, std::size_t>> out;
        // Match data is created per call, which leaves the compiled pattern read-only while
        // matching. If it cannot be allocated, the text counts as having no match.
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
        if (!md) return out;
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(s.data());
        // The first search checks the whole text's encoding; every later one starts on a
        // character boundary of the checked text.
        std::uint32_t options = 0;
        std::size_t pos = 0;
        // The position at the very end is tried too, since a pattern may match the empty string
        // there; the branch for empty matches then adds 1 and the loop ends.
        while (pos <= s.size()) {
            const int rc = pcre2_match(code, subject, s.size(), pos, options, md, nullptr);
            // Negative covers "no match" and real errors alike, such as bad UTF-8 or an exceeded
            // match limit. Matches found before are kept.
            if (rc < 0) break;
            options = PCRE2_NO_UTF_CHECK;
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            const auto b = static_cast<std::size_t>(ov[0]);
            const auto e = static_cast<std::size_t>(ov[1]);
            if (e > b) {
                out.emplace_back(b, e);
                pos = e;
            } else {
                // An empty match: step over one character.
                std::size_t maximal = 0;
                // Stepping by one byte could land inside a character, where a search with
                // PCRE2_NO_UTF_CHECK must not start. A length of 0 stands for a malformed
                // sequence, of which `maximal` bytes are skipped.
                const std::size_t n = b < s.size() ? utf8_sequence_length(s, b, maximal) : 1;
                pos = b + (n == 0 ? maximal : n);
            }
        }
        pcre2_match_data_free(md);
        return out;
    }

  private:
    Regex() = default;
    pcre2_code* code = nullptr;
};

// A pattern of Replace and Split: a literal text or a regular expression.
struct Pattern {
    // Used when `regex` is null.
    std::string literal;
    std::shared_ptr<Regex> regex;

    std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view s) const {
        if (regex) return regex->find_all(s);
        std::vector<std::pair<std::size_t, std::size_t>> out;
        // An empty literal is found at every position without moving the search on, so the loop
        // below would not end; it counts as no match.
        if (literal.empty()) return out;
        // The search goes on behind the last hit, so matches do not overlap: "aa" in "aaaaa" is
        // found at 0-2 and 2-4, and the last "a" stays outside.
        for (std::size_t at = s.find(literal); at != std::string_view::npos;
             at = s.find(literal, at + literal.size())) {
            out.emplace_back(at, at + literal.size());
        }
        return out;
    }
};

Result<Pattern> read_pattern(const json& part) {
    const json* p = TRY(field(part, "pattern"));
    Pattern out;
    // The pattern is an object keyed by its kind, such as {"String": " "} or {"Regex": "\\s+"}. A
    // regular expression is compiled here, so a bad one fails the load and not a later encode.
    if (p->is_object() && p->contains("String") && (*p)["String"].is_string()) {
        out.literal = (*p)["String"].get<std::string>();
        return out;
    }
    if (p->is_object() && p->contains("Regex") && (*p)["Regex"].is_string()) {
        out.regex = TRY(Regex::make((*p)["Regex"].get<std::string>()));
        return out;
    }
    return fail("field `pattern` is neither a String nor a Regex");
}

// ---- The double-array trie of a Precompiled character map

class CharsMap {
  public:
    static Result<CharsMap> parse(const std::string& blob) {
        // Layout of the blob: the trie's size in bytes as a little-endian 32-bit number, the
        // trie's 32-bit units, then the replacement texts, separated by zero bytes. With a size of
        // 8 the units fill bytes 4 to 11 and the texts start at byte 12.
        if (blob.size() < 4) return fail("precompiled_charsmap is too short");
        // The cast to uint8_t comes first because char may be signed: 0x80 would otherwise widen
        // to 0xFFFFFF80 and spoil the higher bytes.
        const std::uint32_t trie_bytes = std::uint32_t(std::uint8_t(blob[0])) |
                                         (std::uint32_t(std::uint8_t(blob[1])) << 8) |
                                         (std::uint32_t(std::uint8_t(blob[2])) << 16) |
                                         (std::uint32_t(std::uint8_t(blob[3])) << 24);
        // The size must be whole units and fit the blob, or the loop below would read past its
        // end. The sum is made in size_t, which where that has 64 bits cannot wrap.
        if (trie_bytes % 4 != 0 || 4 + std::size_t{trie_bytes} > blob.size()) {
            return fail("precompiled_charsmap has a bad trie size");
        }
        CharsMap m;
        m.units.resize(trie_bytes / 4);
        for (std::size_t i = 0; i < m.units.size(); ++i) {
            std::uint32_t u = 0;
            for (int b = 0; b < 4; ++b)
                u |= std::uint32_t(std::uint8_t(blob[4 + i * 4 + b])) << (8 * b);
            m.units[i] = u;
        }
        m.normalized = blob.substr(4 + trie_bytes);
        return m;
    }

    // The replacement of the shortest prefix of `key` that the map holds, if any.
    [[nodiscard]] std::optional<std::string_view> transform(std::string_view key) const {
        if (units.empty()) return std::nullopt;
        // The walk keeps an index into `units`. The root's offset gives the first base; XOR with a
        // key byte leads to the child for that byte, and XOR with the child's offset leads to the
        // base of its own children.
        std::size_t id = offset(units[0]);
        for (std::size_t i = 0; i < key.size(); ++i) {
            const auto c = static_cast<std::uint8_t>(key[i]);
            id ^= c;
            // Indices are computed from data in the definition, so each is checked before it is
            // used.
            if (id >= units.size()) return std::nullopt;
            const std::uint32_t unit = units[id];
            // The slot belongs to another parent or is unused: the map holds no key that goes on
            // with this byte.
            if (label(unit) != c) return std::nullopt;
            id ^= offset(unit);
            // Returning at the first leaf makes the shortest prefix win: if the map holds "a" and
            // "ab", the key "ab" gets the replacement of "a". The caller takes the result for the
            // whole key it passed.
            if (has_leaf(unit)) {
                if (id >= units.size()) return std::nullopt;
                // A leaf's value sits in the unit at its base. The top bit is masked off and the
                // other 31 are a byte position in `normalized`.
                const std::size_t at = units[id] & ((1U << 31) - 1);
                if (at >= normalized.size()) return std::nullopt;
                // The text runs to the next zero byte. If that stands at the position itself, the
                // replacement is empty, which deletes the key from the text and differs from
                // nullopt, "not in the map".
                const std::size_t end = normalized.find('\0', at);
                return std::string_view(normalized)
                    .substr(at, (end == std::string::npos ? normalized.size() : end) - at);
            }
        }
        return std::nullopt;
    }

  private:
    static bool has_leaf(std::uint32_t u) { return ((u >> 8) & 1) == 1; }
    // The top bit is kept beside the low byte, so a unit that has it set cannot equal a key byte
    // of 0 to 255 and is not taken for a child.
    static std::uint32_t label(std::uint32_t u) { return u & ((1U << 31) | 0xFF); }
    // Bit 9 selects a coarser scale: (u & 512) >> 6 is 8 when it is set and 0 otherwise. An upper
    // part of 3 thus gives 3 without the bit and 3 << 8 = 768 with it.
    static std::size_t offset(std::uint32_t u) { return (u >> 10) << ((u & (1U << 9)) >> 6); }
    std::vector<std::uint32_t> units;
    std::string normalized;
};

// ---- Normalizers

struct Normalizer {
    // Stages are destroyed through a unique_ptr to this base, which needs a virtual destructor.
    virtual ~Normalizer() = default;
    [[nodiscard]] virtual std::string apply(std::string s) const = 0;
};

// The steps run in a fixed order: clean, space out ideographs, strip accents, lower-case. With the
// defaults "É中" first becomes "É 中 ", then "E 中 " and at last "e 中 ".
struct BertNormalizer final : Normalizer {
    bool clean_text = true, chinese = true, lowercase = true;
    // Unset means "as lowercase says", which is different from false: unset with lowercase on
    // strips accents, false keeps them.
    std::optional<bool> strip_accents;
    std::string apply(std::string s) const override {
        std::u32string cps = utf8_to_u32(s);
        if (clean_text) {
            std::u32string out;
            for (char32_t c : cps) {
                // Dropped without leaving a gap, unlike whitespace, which becomes a plain space.
                if (c == 0 || c == 0xFFFD || bert_control(c)) continue;
                out.push_back(bert_whitespace(c) ? U' ' : c);
            }
            cps = std::move(out);
        }
        if (chinese) {
            std::u32string out;
            for (char32_t c : cps) {
                if (chinese_char(c)) {
                    // The spaces make each ideograph a word of its own for a pre-tokenizer that
                    // splits at whitespace. "中文" becomes " 中  文 "; such a splitter drops the
                    // doubled space.
                    out.push_back(U' ');
                    out.push_back(c);
                    out.push_back(U' ');
                } else {
                    out.push_back(c);
                }
            }
            cps = std::move(out);
        }
        std::string text = u32_to_utf8(cps);
        if (strip_accents.value_or(lowercase)) {
            std::u32string out;
            // A precomposed "é" is one code point with no separate mark, so the text is decomposed
            // first and then loses its nonspacing marks. It is not composed again: Hangul
            // syllables, for one, leave this step as separate jamo.
            for (char32_t c : utf8_to_u32(normalize_unicode(text, NormalForm::Nfd))) {
                if (!is_nonspacing_mark(c)) out.push_back(c);
            }
            text = u32_to_utf8(out);
        }
        if (lowercase) text = lower_per_char(text);
        return text;
    }
};

struct LowercaseNormalizer final : Normalizer {
    std::string apply(std::string s) const override { return lower_per_char(s); }
};

struct FormNormalizer final : Normalizer {
    NormalForm form = NormalForm::Nfc;
    std::string apply(std::string s) const override { return normalize_unicode(s, form); }
};

// Removes marks that stand as code points of their own. It does not decompose, so a precomposed
// "é" passes unchanged unless an NFD or NFKD stage comes before it in the sequence.
struct StripAccentsNormalizer final : Normalizer {
    std::string apply(std::string s) const override {
        std::u32string out;
        for (char32_t c : utf8_to_u32(s)) {
            if (!is_unicode_mark(c)) out.push_back(c);
        }
        return u32_to_utf8(out);
    }
};

struct StripNormalizer final : Normalizer {
    bool left = true, right = true;
    std::string apply(std::string s) const override {
        std::u32string cps = utf8_to_u32(s);
        // [b, e) is the part to keep. The right-hand loop stops at b, so a text of nothing but
        // whitespace ends as an empty range and not a negative one.
        std::size_t b = 0, e = cps.size();
        if (left) {
            while (b < e && rust_whitespace(cps[b])) ++b;
        }
        if (right) {
            while (e > b && rust_whitespace(cps[e - 1])) --e;
        }
        return u32_to_utf8(std::u32string_view(cps).substr(b, e - b));
    }
};

struct PrependNormalizer final : Normalizer {
    std::string prefix;
    // Empty text stays empty; a prefix alone would yield tokens for no input.
    std::string apply(std::string s) const override { return s.empty() ? s : prefix + s; }
};

// The content is inserted literally, for a regular expression too: a "$1" in it is not expanded.
struct ReplaceNormalizer final : Normalizer {
    Pattern pattern;
    std::string content;
    std::string apply(std::string s) const override {
        std::string out;
        std::size_t pos = 0;
        // Relies on find_all giving sorted ranges that do not overlap, so b - pos cannot go below
        // zero. With the pattern " " and the content "_", "a b" copies "a", adds "_" and copies
        // "b" after the loop.
        for (const auto& [b, e] : pattern.find_all(s)) {
            out.append(s, pos, b - pos);
            out += content;
            pos = e;
        }
        out.append(s, pos, std::string::npos);
        return out;
    }
};

// Looks up a short grapheme cluster as a whole first, so that a base letter and its combining mark
// can map to one replacement. If that finds nothing, or the cluster is too long, its code points
// are looked up one by one and those without an entry stay as they are.
struct PrecompiledNormalizer final : Normalizer {
    CharsMap map;
    std::string apply(std::string s) const override {
        std::string out;
        out.reserve(s.size());
        for (const std::string& grapheme : grapheme_clusters(s)) {
            // The limit counts bytes, not characters: "e" with U+0301 has 3 bytes and is tried
            // whole, while two characters of 3 bytes each are already too long.
            if (grapheme.size() < 6) {
                if (auto norm = map.transform(grapheme)) {
                    out += *norm;
                    continue;
                }
            }
            for (char32_t c : utf8_to_u32(grapheme)) {
                std::string part;
                append_utf8(part, c);
                if (auto norm = map.transform(part)) {
                    out += *norm;
                } else {
                    out += part;
                }
            }
        }
        return out;
    }
};

struct SequenceNormalizer final : Normalizer {
    std::vector<std::unique_ptr<Normalizer>> parts;
    std::string apply(std::string s) const override {
        // Each part works on the output of the one before, so the order of the list matters. An
        // empty list returns the text unchanged.
        for (const auto& p : parts) s = p->apply(std::move(s));
        return s;
    }
};

// Builds the stage its "type" names and calls itself for the members of a Sequence, so sequences
// may nest. An unknown type is an error, because leaving a stage out would change the ids without
// notice.
Result<std::unique_ptr<Normalizer>> read_normalizer(const json& part) {
    const std::string type = type_of(part);
    if (type == "BertNormalizer") {
        auto n = std::make_unique<BertNormalizer>();
        n->clean_text = value_or(part, "clean_text", true);
        n->chinese = value_or(part, "handle_chinese_chars", true);
        n->lowercase = value_or(part, "lowercase", true);
        // A null or missing value leaves the optional unset, so the lowercase setting decides;
        // value_or would lose that difference.
        if (part.contains("strip_accents") && part["strip_accents"].is_boolean()) {
            n->strip_accents = part["strip_accents"].get<bool>();
        }
        return std::unique_ptr<Normalizer>(std::move(n));
    }
    if (type == "Lowercase")
        return std::unique_ptr<Normalizer>(std::make_unique<LowercaseNormalizer>());
    if (type == "NFC" || type == "NFD" || type == "NFKC" || type == "NFKD") {
        auto n = std::make_unique<FormNormalizer>();
        n->form = type == "NFC"    ? NormalForm::Nfc
                  : type == "NFD"  ? NormalForm::Nfd
                  : type == "NFKC" ? NormalForm::Nfkc
                                   : NormalForm::Nfkd;
        return std::unique_ptr<Normalizer>(std::move(n));
    }
    if (type == "StripAccents") {
        return std::unique_ptr<Normalizer>(std::make_unique<StripAccentsNormalizer>());
    }
    if (type == "Strip") {
        auto n = std::make_unique<StripNormalizer>();
        n->left = value_or(part, "strip_left", true);
        n->right = value_or(part, "strip_right", true);
        return std::unique_ptr<Normalizer>(std::move(n));
    }
    if (type == "Prepend") {
        auto n = std::make_unique<PrependNormalizer>();
        n->prefix = TRY(text_field(part, "prepend"));
        return std::unique_ptr<Normalizer>(std::move(n));
    }
    if (type == "Replace") {
        auto n = std::make_unique<ReplaceNormalizer>();
        n->pattern = TRY(read_pattern(part));
        n->content = TRY(text_field(part, "content"));
        return std::unique_ptr<Normalizer>(std::move(n));
    }
    if (type == "Precompiled") {
        auto n = std::make_unique<PrecompiledNormalizer>();
        const json* blob = TRY(field(part, "precompiled_charsmap"));
        if (blob->is_null())
            return std::unique_ptr<Normalizer>(std::make_unique<SequenceNormalizer>());
        if (!blob->is_string()) return fail("field `precompiled_charsmap` is not a string");
        auto bytes = base64_decode(blob->get<std::string>());
        if (!bytes) return fail("field `precompiled_charsmap` is not base64");
        n->map = TRY(CharsMap::parse(*bytes));
        return std::unique_ptr<Normalizer>(std::move(n));
    }
    if (type == "Sequence") {
        auto n = std::make_unique<SequenceNormalizer>();
        const json* list = TRY(field(part, "normalizers"));
        if (!list->is_array()) return fail("field `normalizers` is not a list");
        for (const auto& p : *list) n->parts.push_back(TRY(read_normalizer(p)));
        return std::unique_ptr<Normalizer>(std::move(n));
    }
    return fail(fmt::format("unsupported normalizer type '{}'", type));
}

// ---- Pre-tokenizers: each turns the splits of a text into finer splits.

struct Split {
    std::string text;
    bool at_start = false;  // begins at the start of the input
};

// What becomes of the matches. Cutting "a-b" at "-": Removed gives "a", "b"; Isolated gives "a",
// "-", "b"; MergedWithPrevious gives "a-", "b"; MergedWithNext gives "a", "-b". Contiguous is like
// Isolated but keeps adjoining matches together: "a--b" gives "a", "--", "b".
enum class Behavior { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };

Result<Behavior> read_behavior(const json& part, Behavior fallback) {
    if (!part.contains("behavior")) return fallback;
    // The key is present here, so a value that is not a string reads as "" and ends in the error
    // below, not in the fallback.
    const std::string b = value_or<std::string>(part, "behavior", "");
    if (b == "Removed") return Behavior::Removed;
    if (b == "Isolated") return Behavior::Isolated;
    if (b == "MergedWithPrevious") return Behavior::MergedWithPrevious;
    if (b == "MergedWithNext") return Behavior::MergedWithNext;
    if (b == "Contiguous") return Behavior::Contiguous;
    return fail(fmt::format("unsupported split behavior '{}'", b));
}

// Cuts `s` at the given matches (sorted byte ranges) as the behaviour says; empty pieces drop.
std::vector<std::string> split_by(std::string_view s,
                                  const std::vector<std::pair<std::size_t, std::size_t>>& matches,
                                  Behavior behavior, bool invert) {
    // The segments cover `s` from start to end without gaps. `invert` swaps which of them count as
    // matches, so a pattern that describes the words can be used with Removed to drop what lies
    // between them.
    struct Segment {
        std::size_t b, e;
        bool match;
    };
    std::vector<Segment> segs;
    std::size_t pos = 0;
    // Needs sorted ranges that do not overlap, as find_all and char_matches return them; the text
    // between two matches becomes a segment of its own.
    for (const auto& [b, e] : matches) {
        if (b > pos) segs.push_back({pos, b, invert});
        segs.push_back({b, e, !invert});
        pos = e;
    }
    if (pos < s.size()) segs.push_back({pos, s.size(), invert});

    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    switch (behavior) {
        case Behavior::Removed:
            for (const auto& g : segs) {
                if (!g.match) pieces.emplace_back(g.b, g.e);
            }
            break;
        case Behavior::Isolated:
            for (const auto& g : segs) pieces.emplace_back(g.b, g.e);
            break;
        case Behavior::MergedWithPrevious: {
            bool previous_match = false;
            for (const auto& g : segs) {
                // Only the first match of a run joins the text before it; a further one starts its
                // own piece, so "a--b" gives "a-", "-", "b". At the start of the text there is
                // nothing to join.
                if (g.match && !previous_match && !pieces.empty()) {
                    pieces.back().second = g.e;
                } else {
                    pieces.emplace_back(g.b, g.e);
                }
                previous_match = g.match;
            }
            break;
        }
        case Behavior::MergedWithNext: {
            bool previous_match = false;
            for (const auto& g : segs) {
                if (g.match && !previous_match) {
                    pieces.emplace_back(g.b, g.e);
                } else if (!pieces.empty()) {
                    pieces.back().second = g.e;
                } else {
                    pieces.emplace_back(g.b, g.e);
                }
                previous_match = g.match;
            }
            break;
        }
        case Behavior::Contiguous: {
            bool previous_match = false;
            for (const auto& g : segs) {
                // Joins a match to the match directly before it. Segments that are not matches
                // each stay a piece.
                if (g.match && previous_match && !pieces.empty()) {
                    pieces.back().second = g.e;
                } else {
                    pieces.emplace_back(g.b, g.e);
                }
                previous_match = g.match;
            }
            break;
        }
    }
    std::vector<std::string> out;
    for (const auto& [b, e] : pieces) {
        if (e > b) out.emplace_back(s.substr(b, e - b));
    }
    return out;
}

// The byte ranges of single characters for which `pred` holds.
template <class Pred>
std::vector<std::pair<std::size_t, std::size_t>> char_matches(std::string_view s, Pred pred) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t i = 0, maximal = 0;
    while (i < s.size()) {
        std::size_t n = utf8_sequence_length(s, i, maximal);
        // A malformed sequence is stepped over without asking `pred`, so its bytes stay inside
        // whatever piece surrounds them.
        if (n == 0) {
            i += maximal;
            continue;
        }
        const char32_t c = utf8_to_u32(s.substr(i, n))[0];
        if (pred(c)) out.emplace_back(i, i + n);
        i += n;
    }
    return out;
}

struct PreTokenizer {
    // Needed for the same reason as in Normalizer: the stages are owned through pointers to the
    // base.
    virtual ~PreTokenizer() = default;
    [[nodiscard]] virtual std::vector<Split> apply(std::vector<Split> splits) const = 0;
};

// Applies `cut` to each split; only the first piece of a split keeps its at_start mark.
template <class Cut>
std::vector<Split> each_split(std::vector<Split> splits, Cut cut) {
    std::vector<Split> out;
    for (auto& s : splits) {
        // "First" means the first piece that is left: "  a" cut at spaces leaves just "a", which
        // keeps the mark. A split that yields no piece vanishes from the list.
        bool first = true;
        for (auto& piece : cut(s)) {
            out.push_back({std::move(piece), first && s.at_start});
            first = false;
        }
    }
    return out;
}

// Cuts twice: whitespace is removed, then each punctuation character in a word becomes a piece of
// its own. "don't stop" gives "don", "'", "t", "stop".
struct BertPreTokenizer final : PreTokenizer {
    std::vector<Split> apply(std::vector<Split> splits) const override {
        return each_split(std::move(splits), [](const Split& s) {
            std::vector<std::string> out;
            for (auto& word : split_by(s.text, char_matches(s.text, rust_whitespace),
                                       Behavior::Removed, false)) {
                for (auto& piece : split_by(word, char_matches(word, bert_punctuation),
                                            Behavior::Isolated, false)) {
                    out.push_back(std::move(piece));
                }
            }
            return out;
        });
    }
};

// Punctuation stays attached: "the end." gives "the" and "end.".
struct WhitespaceSplitPreTokenizer final : PreTokenizer {
    std::vector<Split> apply(std::vector<Split> splits) const override {
        return each_split(std::move(splits), [](const Split& s) {
            return split_by(s.text, char_matches(s.text, rust_whitespace), Behavior::Removed,
                            false);
        });
    }
};

// Serves both the "Split" type, with settings from the definition, and "Whitespace", with fixed
// ones.
struct PatternPreTokenizer final : PreTokenizer {
    Pattern pattern;
    Behavior behavior = Behavior::Removed;
    bool invert = false;
    std::vector<Split> apply(std::vector<Split> splits) const override {
        return each_split(std::move(splits), [&](const Split& s) {
            return split_by(s.text, pattern.find_all(s.text), behavior, invert);
        });
    }
};

// Whitespace is not removed here: by default "hi, you" gives "hi", "," and " you" with its space.
struct PunctuationPreTokenizer final : PreTokenizer {
    Behavior behavior = Behavior::Isolated;
    std::vector<Split> apply(std::vector<Split> splits) const override {
        return each_split(std::move(splits), [&](const Split& s) {
            return split_by(s.text, char_matches(s.text, bert_punctuation), behavior, false);
        });
    }
};

// Makes spaces visible as a marker and cuts in front of it, so a piece carries the information
// that a space stood before it. With the defaults "Hello world" becomes "▁Hello▁world" and then
// "▁Hello", "▁world".
struct MetaspacePreTokenizer final : PreTokenizer {
    std::string replacement = "\xE2\x96\x81";  // U+2581
    enum class Prepend { Always, First, Never } prepend = Prepend::Always;
    bool split = true;
    std::vector<Split> apply(std::vector<Split> splits) const override {
        return each_split(std::move(splits), [&](const Split& s) {
            std::string text;
            // Going byte by byte is fine in UTF-8, where the byte of a space is not part of a
            // longer character. Tabs and newlines are not replaced.
            for (char c : s.text) {
                if (c == ' ') {
                    text += replacement;
                } else {
                    text += c;
                }
            }
            // First marks just the split that begins the input, so text behind an added token gets
            // no marker; Always marks each split.
            const bool add =
                prepend == Prepend::Always || (prepend == Prepend::First && s.at_start);
            // Text that began with a space already starts with the marker and gets no second one:
            // both "a" and " a" become "▁a".
            if (add && !text.starts_with(replacement)) text = replacement + text;
            if (!split) return std::vector<std::string>{text};
            Pattern p;
            p.literal = replacement;
            return split_by(text, p.find_all(text), Behavior::MergedWithNext, false);
        });
    }
};

// Each part refines the splits of the one before, and the at_start mark travels along through
// each_split.
struct SequencePreTokenizer final : PreTokenizer {
    std::vector<std::unique_ptr<PreTokenizer>> parts;
    std::vector<Split> apply(std::vector<Split> splits) const override {
        for (const auto& p : parts) splits = p->apply(std::move(splits));
        return splits;
    }
};

// The counterpart of read_normalizer for splitting: it too calls itself for a Sequence and rejects
// types it does not know.
Result<std::unique_ptr<PreTokenizer>> read_pre_tokenizer(const json& part) {
    const std::string type = type_of(part);
    if (type == "BertPreTokenizer") {
        return std::unique_ptr<PreTokenizer>(std::make_unique<BertPreTokenizer>());
    }
    if (type == "WhitespaceSplit") {
        return std::unique_ptr<PreTokenizer>(std::make_unique<WhitespaceSplitPreTokenizer>());
    }
    if (type == "Whitespace") {
        auto p = std::make_unique<PatternPreTokenizer>();
        // Matches runs of word characters or runs of characters that are neither word nor space.
        // With `invert` these are the text and the gaps are the matches that Removed drops: "Hi,
        // you!" gives "Hi", ",", "you", "!".
        p->pattern.regex = TRY(Regex::make("\\w+|[^\\w\\s]+"));
        p->behavior = Behavior::Removed;
        p->invert = true;
        return std::unique_ptr<PreTokenizer>(std::move(p));
    }
    if (type == "Split") {
        auto p = std::make_unique<PatternPreTokenizer>();
        p->pattern = TRY(read_pattern(part));
        p->behavior = TRY(read_behavior(part, Behavior::Removed));
        p->invert = value_or(part, "invert", false);
        return std::unique_ptr<PreTokenizer>(std::move(p));
    }
    if (type == "Punctuation") {
        auto p = std::make_unique<PunctuationPreTokenizer>();
        p->behavior = TRY(read_behavior(part, Behavior::Isolated));
        return std::unique_ptr<PreTokenizer>(std::move(p));
    }
    if (type == "Metaspace") {
        auto p = std::make_unique<MetaspacePreTokenizer>();
        const std::string rep = value_or<std::string>(part, "replacement", p->replacement);
        // Counted in code points, since the default marker is one character but three bytes.
        if (count_code_points(rep) != 1) return fail("Metaspace replacement must be one character");
        p->replacement = rep;
        // When prepend_scheme is present it decides; add_prefix_space is read only in its absence.
        if (part.contains("prepend_scheme")) {
            const std::string scheme = value_or<std::string>(part, "prepend_scheme", "always");
            if (scheme == "always") {
                p->prepend = MetaspacePreTokenizer::Prepend::Always;
            } else if (scheme == "first") {
                p->prepend = MetaspacePreTokenizer::Prepend::First;
            } else if (scheme == "never") {
                p->prepend = MetaspacePreTokenizer::Prepend::Never;
            } else {
                return fail(fmt::format("unsupported prepend_scheme '{}'", scheme));
            }
        } else {
            p->prepend = value_or(part, "add_prefix_space", true)
                             ? MetaspacePreTokenizer::Prepend::Always
                             : MetaspacePreTokenizer::Prepend::Never;
        }
        p->split = value_or(part, "split", true);
        return std::unique_ptr<PreTokenizer>(std::move(p));
    }
    if (type == "Sequence") {
        auto p = std::make_unique<SequencePreTokenizer>();
        const json* list = TRY(field(part, "pretokenizers"));
        if (!list->is_array()) return fail("field `pretokenizers` is not a list");
        for (const auto& item : *list) p->parts.push_back(TRY(read_pre_tokenizer(item)));
        return std::unique_ptr<PreTokenizer>(std::move(p));
    }
    return fail(fmt::format("unsupported pre_tokenizer type '{}'", type));
}

// ---- Models

struct Token {
    std::string text;
    std::int64_t id = 0;
};

// Turns one word from the pre-tokenizer into tokens. An error from tokenize ends the whole encode,
// so a word that is merely unknown should yield an unknown token where the vocabulary has one.
struct Model {
    virtual ~Model() = default;
    [[nodiscard]] virtual Result<std::vector<Token>> tokenize(const std::string& word) const = 0;
    [[nodiscard]] virtual std::optional<std::int64_t> id_of(const std::string& token) const = 0;
};

// Takes the longest vocabulary piece at each position, without going back. With "un" and "##able"
// in the vocabulary "unable" is tried whole, then shortened to "un"; the rest is found as
// "##able". If some position has no piece, the word as a whole becomes the unknown token.
struct WordPiece final : Model {
    std::unordered_map<std::string, std::int64_t> vocab;
    std::string unk = "[UNK]";
    std::string prefix = "##";
    std::size_t max_chars = 100;

    std::optional<std::int64_t> id_of(const std::string& token) const override {
        auto it = vocab.find(token);
        if (it == vocab.end()) return std::nullopt;
        return it->second;
    }

    Result<std::vector<Token>> unknown() const {
        // Looked up when it is needed, so a vocabulary without the unknown token loads and fails
        // at the first word that needs it.
        auto id = id_of(unk);
        if (!id) return fail("WordPiece error: Missing [UNK] token from the vocabulary");
        return std::vector<Token>{{unk, *id}};
    }

    Result<std::vector<Token>> tokenize(const std::string& word) const override {
        const std::u32string cps = utf8_to_u32(word);
        // Counted in code points. The limit bounds the search below, which at worst tries n * (n +
        // 1) / 2 pieces: 5050 for a word of 100 characters.
        if (cps.size() > max_chars) return unknown();
        std::vector<Token> out;
        std::size_t start = 0;
        while (start < cps.size()) {
            std::size_t end = cps.size();
            std::optional<Token> found;
            // Shortens the candidate from its end by one code point at a time, so the first hit is
            // the longest.
            while (start < end) {
                std::string piece =
                    u32_to_utf8(std::u32string_view(cps).substr(start, end - start));
                // A piece that does not begin the word is stored with the prefix. The token text
                // keeps it, while `start` and `end` count just the characters of the word.
                if (start > 0) piece = prefix + piece;
                if (auto id = id_of(piece)) {
                    found = Token{std::move(piece), *id};
                    break;
                }
                --end;
            }
            // Pieces already in `out` are dropped with this return; a partly known word is not
            // mixed with an unknown token.
            if (!found) return unknown();
            out.push_back(std::move(*found));
            start = end;
        }
        return out;
    }
};

// Picks the segmentation with the highest sum of piece scores, by contrast to WordPiece's greedy
// choice. tokenize calls encode for the best pieces and then maps these to ids, with bytes or the
// unknown token as fallbacks.
struct Unigram final : Model {
    // A piece's id is its index here. encode and tokenize index with ids directly, so the order
    // must not change after loading.
    std::vector<std::pair<std::string, double>> pieces;
    std::unordered_map<std::string, std::int64_t> ids;
    std::optional<std::int64_t> unk_id;
    bool byte_fallback = false;
    // The lowest score in the vocabulary. Unknown characters score kUnkPenalty below it: with a
    // lowest score of -15 they get -25, so a path through known pieces is preferred.
    double min_score = 0;
    // Length of the longest piece; it limits how many substrings encode looks up at each position.
    std::size_t max_piece_bytes = 0;

    std::optional<std::int64_t> id_of(const std::string& token) const override {
        auto it = ids.find(token);
        if (it == ids.end()) return std::nullopt;
        return it->second;
    }

    // A candidate piece over the bytes [pos, pos + len). After the second pass `prev` is its best
    // left neighbour and `backtrace` the best total score from the start up to and including this
    // piece.
    struct Node {
        std::size_t pos, len;
        double score;
        std::int64_t id;
        std::optional<std::size_t> prev;
        double backtrace = 0;
    };

    // The best segmentation (Viterbi over the lattice of vocabulary pieces), unknown pieces of
    // one character at a score below every piece, consecutive unknown pieces fused.
    Result<std::vector<std::string>> encode(const std::string& s) const {
        if (s.empty()) return std::vector<std::string>{};
        const std::size_t len = s.size();
        std::vector<Node> nodes;
        // For each byte position, the nodes that begin and end there. They are indices and not
        // pointers, because `nodes` grows and may move its elements.
        std::vector<std::vector<std::size_t>> begins(len + 1), ends(len + 1);
        // The start node is not entered in `begins`, so it never gets a `prev`; the walk back
        // along the best path recognises it by that.
        nodes.push_back({0, 0, 0, -1, std::nullopt, 0});  // BOS
        ends[0].push_back(0);
        const double unk_score = min_score - kUnkPenalty;
        std::size_t pos = 0, maximal = 0;
        while (pos < len) {
            std::size_t mblen = utf8_sequence_length(s, pos, maximal);
            if (mblen == 0) mblen = maximal;
            bool single = false;
            // Lengths are bytes, so a cut inside a character is looked up too; it finds nothing,
            // as the vocabulary comes from JSON and holds whole characters.
            for (std::size_t n = 1; n <= max_piece_bytes && pos + n <= len; ++n) {
                auto it = ids.find(s.substr(pos, n));
                if (it == ids.end()) continue;
                const std::size_t at = nodes.size();
                nodes.push_back({pos, n, pieces[static_cast<std::size_t>(it->second)].second,
                                 it->second, std::nullopt, 0});
                begins[pos].push_back(at);
                ends[pos + n].push_back(at);
                // A piece covers exactly this character, so the position can be passed without an
                // unknown node.
                if (n == mblen) single = true;
            }
            // Bridges a character that has no piece of its own, so that with an unk_id a path
            // leads through the text at every position.
            if (!single && unk_id) {
                const std::size_t at = nodes.size();
                nodes.push_back({pos, mblen, unk_score, *unk_id, std::nullopt, 0});
                begins[pos].push_back(at);
                ends[pos + mblen].push_back(at);
            }
            pos += mblen;
        }
        const std::size_t eos = nodes.size();
        // The end node has score 0 and begins at `len`, so choosing its best left neighbour
        // chooses the best whole path.
        nodes.push_back({len, 0, 0, -1, std::nullopt, 0});
        begins[len].push_back(eos);

        pos = 0;
        while (pos <= len) {
            // Nothing begins here, which can happen without an unk_id: no path leads through, and
            // the result is empty.
            if (begins[pos].empty()) return std::vector<std::string>{};
            // Going left to right, each node in `ends[pos]` began earlier and already has its
            // final total. With scores a = -2, b = -3 and ab = -4 the end node compares a + b = -5
            // with ab = -4 and takes "ab".
            for (std::size_t r : begins[pos]) {
                std::optional<std::size_t> best;
                double best_score = 0;
                for (std::size_t l : ends[pos]) {
                    const double score = nodes[l].backtrace + nodes[r].score;
                    // The strict comparison keeps the first of equal scores. Nodes were added by
                    // start position, so on a tie the left neighbour that begins earliest, the
                    // longest one, wins.
                    if (!best || score > best_score) {
                        best = l;
                        best_score = score;
                    }
                }
                if (!best) return std::vector<std::string>{};
                nodes[r].prev = best;
                nodes[r].backtrace = best_score;
            }
            if (pos == len) break;
            std::size_t n = utf8_sequence_length(s, pos, maximal);
            // Must advance exactly as the first pass did, or it would look at positions where no
            // node was entered.
            pos += n == 0 ? maximal : n;
        }
        std::vector<std::size_t> path;
        // Follows `prev` from the end node, which is left out. The start node has no `prev` and
        // stops the walk before it is added.
        for (auto at = nodes[eos].prev; at && nodes[*at].prev; at = nodes[*at].prev) {
            path.push_back(*at);
        }
        std::reverse(path.begin(), path.end());

        std::vector<std::string> out;
        std::string unknown;
        for (std::size_t at : path) {
            const Node& n = nodes[at];
            std::string piece = s.substr(n.pos, n.len);
            // Neighbouring unknown characters gather into one string, so three unknown characters
            // in a row give one piece and not three.
            if (unk_id && n.id == *unk_id) {
                unknown += piece;
            } else {
                if (!unknown.empty()) out.push_back(std::move(unknown));
                // Puts the moved-from string into a known, empty state before it collects again.
                unknown.clear();
                out.push_back(std::move(piece));
            }
        }
        if (!unknown.empty()) out.push_back(std::move(unknown));
        return out;
    }

    Result<std::vector<Token>> tokenize(const std::string& word) const override {
        std::vector<Token> out;
        for (auto& piece : TRY(encode(word))) {
            // Tried in this order: the piece's own id, its bytes, the unknown token.
            if (auto id = id_of(piece)) {
                out.push_back({std::move(piece), *id});
                continue;
            }
            // Writes an unknown piece as one token per byte: "é" becomes "<0xC3>" and "<0xA9>".
            // They are collected aside, because if a single byte token is missing none may be used
            // and the unknown token takes the whole piece.
            if (byte_fallback) {
                std::vector<Token> bytes;
                bool all = true;
                for (unsigned char b : piece) {
                    std::string name = fmt::format("<0x{:02X}>", b);
                    auto id = id_of(name);
                    if (!id) {
                        all = false;
                        break;
                    }
                    bytes.push_back({std::move(name), *id});
                }
                if (all) {
                    for (auto& t : bytes) out.push_back(std::move(t));
                    continue;
                }
            }
            if (!unk_id)
                return fail("Unigram error: Encountered an unknown token but `unk_id` is missing");
            // The token text is the vocabulary's unknown piece, not the text it replaces. The
            // index is in range because read_model checked unk_id.
            out.push_back({pieces[static_cast<std::size_t>(*unk_id)].first, *unk_id});
        }
        return out;
    }
};

Result<std::unique_ptr<Model>> read_model(const json& part) {
    const std::string type = type_of(part);
    // A model without a "type" is still taken as WordPiece if it has that model's own prefix
    // setting.
    if (type == "WordPiece" || (type.empty() && part.contains("continuing_subword_prefix"))) {
        auto m = std::make_unique<WordPiece>();
        const json* vocab = TRY(field(part, "vocab"));
        if (!vocab->is_object()) return fail("field `vocab` is not a map");
        for (const auto& [token, id] : vocab->items()) {
            if (!id.is_number_integer()) return fail("a WordPiece id is not an integer");
            m->vocab[token] = id.get<std::int64_t>();
        }
        m->unk = value_or<std::string>(part, "unk_token", "[UNK]");
        m->prefix = value_or<std::string>(part, "continuing_subword_prefix", "##");
        m->max_chars = value_or<std::size_t>(part, "max_input_chars_per_word", 100);
        return std::unique_ptr<Model>(std::move(m));
    }
    if (type == "Unigram") {
        auto m = std::make_unique<Unigram>();
        const json* vocab = TRY(field(part, "vocab"));
        if (!vocab->is_array()) return fail("field `vocab` is not a list");
        // Starts above any score, so the first entry replaces it; for an empty vocabulary it is
        // set back to 0 below.
        m->min_score = std::numeric_limits<double>::infinity();
        for (const auto& entry : *vocab) {
            if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() ||
                !entry[1].is_number()) {
                return fail("a Unigram vocabulary entry is not [piece, score]");
            }
            const std::string piece = entry[0].get<std::string>();
            const double score = entry[1].get<double>();
            // emplace keeps the id of the first of two equal pieces. The second still takes a
            // place in `pieces`, so that the ids of later entries remain their positions in the
            // list.
            m->ids.emplace(piece, static_cast<std::int64_t>(m->pieces.size()));
            m->max_piece_bytes = std::max(m->max_piece_bytes, piece.size());
            m->min_score = std::min(m->min_score, score);
            m->pieces.emplace_back(piece, score);
        }
        if (m->pieces.empty()) m->min_score = 0;
        if (part.contains("unk_id") && part["unk_id"].is_number_integer()) {
            const auto id = part["unk_id"].get<std::int64_t>();
            // encode and tokenize use this id without another check, so one outside the vocabulary
            // must fail here.
            if (id < 0 || static_cast<std::size_t>(id) >= m->pieces.size()) {
                return fail("Unigram unk_id is outside the vocabulary");
            }
            m->unk_id = id;
        }
        m->byte_fallback = value_or(part, "byte_fallback", false);
        return std::unique_ptr<Model>(std::move(m));
    }
    return fail(fmt::format("unsupported model type '{}'", type));
}

// ---- Added tokens

struct AddedToken {
    std::string content;
    std::int64_t id = 0;
    // single_word refuses a match that touches a word character. lstrip and rstrip take in the
    // whitespace beside it. normalized decides whether encode searches the normalized text or the
    // text before normalization.
    bool single_word = false, lstrip = false, rstrip = false, normalized = false;
};

// Text without an id still has to go through the later stages; a piece with one is a finished
// token.
struct Piece {
    std::string text;
    std::optional<std::int64_t> id;  // an added token
    bool at_start = false;
};

// Splits `text` at the leftmost-longest occurrences of the given added tokens.
std::vector<Piece> split_added(const std::string& text,
                               const std::vector<const AddedToken*>& tokens, bool at_start) {
    std::vector<Piece> out;
    // Without tokens the text is passed on as one piece, even if it is empty; the loop below gives
    // no piece for empty text.
    if (tokens.empty()) {
        out.push_back({text, std::nullopt, at_start});
        return out;
    }
    // `pos` is where the next match is tried and `cursor` the end of what has been put out; the
    // text between them is still waiting.
    std::size_t pos = 0, cursor = 0;
    auto word_before = [&](std::size_t at) {
        if (at == 0) return false;
        // Steps back over continuation bytes (binary 10xxxxxx) to the first byte of the character
        // before `at`, so that a whole character is decoded.
        std::size_t b = at - 1;
        while (b > 0 && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) --b;
        const auto cps = utf8_to_u32(std::string_view(text).substr(b, at - b));
        return !cps.empty() && word_char(cps[0]);
    };
    auto word_after = [&](std::size_t at) {
        if (at >= text.size()) return false;
        // Four bytes hold the longest UTF-8 character. Just the first code point is looked at, so
        // a following one that is cut off does not matter.
        const auto cps = utf8_to_u32(std::string_view(text).substr(at, 4));
        return !cps.empty() && word_char(cps[0]);
    };
    while (pos < text.size()) {
        const AddedToken* best = nullptr;
        for (const AddedToken* t : tokens) {
            if (t->content.empty() || text.compare(pos, t->content.size(), t->content) != 0)
                continue;
            if (t->single_word && (word_before(pos) || word_after(pos + t->content.size())))
                continue;
            // Of several tokens at this position the longest wins, and of equally long ones the
            // first in the list.
            if (!best || t->content.size() > best->content.size()) best = t;
        }
        if (!best) {
            // Moving by one byte is enough: whole-character content cannot match from the middle
            // of a character in valid UTF-8.
            ++pos;
            continue;
        }
        std::size_t b = pos, e = pos + best->content.size();
        if (best->lstrip) {
            while (b > cursor && (text[b - 1] == ' ' || text[b - 1] == '\t' ||
                                  text[b - 1] == '\n' || text[b - 1] == '\r')) {
                --b;
            }
        }
        if (best->rstrip) {
            while (e < text.size() &&
                   (text[e] == ' ' || text[e] == '\t' || text[e] == '\n' || text[e] == '\r')) {
                ++e;
            }
        }
        if (b > cursor)
            out.push_back({text.substr(cursor, b - cursor), std::nullopt, at_start && cursor == 0});
        // The text is the token's content without the whitespace it took in. at_start is false
        // since it matters just for text that is still to be split.
        out.push_back({best->content, best->id, false});
        // Matching goes on behind the token and its whitespace. The content is not empty here, so
        // the loop moves forward.
        cursor = pos = e;
    }
    if (cursor < text.size()) {
        out.push_back({text.substr(cursor), std::nullopt, at_start && cursor == 0});
    }
    return out;
}

// ---- Post-processing, truncation, padding

struct TemplatePiece {
    // False marks the place where the tokens of the text go; `ids` and `tokens` are then empty.
    bool special = false;
    std::vector<std::int64_t> ids;  // the special token's ids
    std::vector<std::string> tokens;
    std::int64_t type_id = 0;
};

// Flattens the definition into a list that encode walks from left to right, for example a special
// token, the text, a special token. Of TemplateProcessing just the "single" template is read, as
// encode takes one text.
Result<std::vector<TemplatePiece>> read_post_processor(const json& part) {
    const std::string type = type_of(part);
    std::vector<TemplatePiece> out;
    if (type == "TemplateProcessing") {
        const json* single = TRY(field(part, "single"));
        const json* specials = TRY(field(part, "special_tokens"));
        if (!single->is_array()) return fail("field `single` is not a list");
        for (const auto& item : *single) {
            if (item.contains("Sequence")) {
                out.push_back(
                    {false, {}, {}, value_or<std::int64_t>(item["Sequence"], "type_id", 0)});
            } else if (item.contains("SpecialToken")) {
                const std::string name = TRY(text_field(item["SpecialToken"], "id"));
                if (!specials->contains(name)) {
                    return fail(
                        fmt::format("special token '{}' of the template is not defined", name));
                }
                const json& def = (*specials)[name];
                TemplatePiece p;
                p.special = true;
                p.type_id = value_or<std::int64_t>(item["SpecialToken"], "type_id", 0);
                p.ids = value_or<std::vector<std::int64_t>>(def, "ids", {});
                p.tokens = value_or<std::vector<std::string>>(def, "tokens", {});
                // encode uses one index for both lists, so a list of names that does not fit the
                // ids is replaced by the special token's name, repeated once per id.
                if (p.tokens.size() != p.ids.size()) p.tokens.assign(p.ids.size(), name);
                out.push_back(std::move(p));
            } else {
                return fail("a template piece is neither a Sequence nor a SpecialToken");
            }
        }
        return out;
    }
    if (type == "BertProcessing" || type == "RobertaProcessing") {
        const json* cls = TRY(field(part, "cls"));
        const json* sep = TRY(field(part, "sep"));
        // Reads a pair such as ["[SEP]", 102]. Both parts are checked first, because get would
        // throw on a wrong type.
        auto special = [](const json& pair) -> Result<TemplatePiece> {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() ||
                !pair[1].is_number_integer()) {
                return fail("a special token is not [token, id]");
            }
            return TemplatePiece{
                true, {pair[1].get<std::int64_t>()}, {pair[0].get<std::string>()}, 0};
        };
        out.push_back(TRY(special(*cls)));
        // The place of the text between the two special tokens; all three have type id 0.
        out.push_back({false, {}, {}, 0});
        out.push_back(TRY(special(*sep)));
        return out;
    }
    return fail(fmt::format("unsupported post_processor type '{}'", type));
}

struct Truncation {
    // Counts the special tokens of the template too, not just those of the text.
    std::size_t max_length = 512;
    // True drops tokens from the beginning of the text, false from its end.
    bool left = false;
    bool only_second = false;
};

struct Padding {
    std::optional<std::size_t> fixed;  // none: the longest of the batch (this one sequence)
    // The padded length is rounded up to a multiple of this; a value of 0 is ignored.
    std::optional<std::size_t> multiple_of;
    bool left = false;
    std::int64_t pad_id = 0, pad_type_id = 0;
    std::string pad_token = "[PAD]";
};

}  // namespace

// What from_json builds and encode reads. A null normalizer or pre-tokenizer passes text through
// unchanged, and an empty `post`, `truncation` or `padding` skips that step. The model is
// required: from_json does not return a tokenizer without one.
struct Tokenizer::Impl {
    std::vector<AddedToken> added;
    std::unique_ptr<Normalizer> normalizer;
    std::unique_ptr<PreTokenizer> pre_tokenizer;
    std::unique_ptr<Model> model;
    std::optional<std::vector<TemplatePiece>> post;
    std::optional<Truncation> truncation;
    std::optional<Padding> padding;
};

// This and the members below are defined here, where Impl is a complete type, as its unique_ptr
// needs to destroy it.
Tokenizer::Tokenizer(std::unique_ptr<Impl> i) : impl(std::move(i)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
Tokenizer::~Tokenizer() = default;

Result<Tokenizer> Tokenizer::from_json(std::string_view text) {
    json doc;
    // The parser reports bad JSON by throwing; it is turned into an error result here.
    try {
        doc = json::parse(text);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    if (!doc.is_object()) return fail("the definition is not a JSON object");
    auto impl = std::make_unique<Impl>();
    if (doc.contains("added_tokens") && doc["added_tokens"].is_array()) {
        for (const auto& t : doc["added_tokens"]) {
            AddedToken a;
            a.content = TRY(text_field(t, "content"));
            const json* id = TRY(field(t, "id"));
            if (!id->is_number_integer()) return fail("an added token's id is not an integer");
            a.id = id->get<std::int64_t>();
            a.single_word = value_or(t, "single_word", false);
            a.lstrip = value_or(t, "lstrip", false);
            a.rstrip = value_or(t, "rstrip", false);
            // Without a setting of its own, a special token is searched before normalization and
            // any other after it.
            a.normalized = value_or(t, "normalized", !value_or(t, "special", false));
            impl->added.push_back(std::move(a));
        }
    }
    // A null stage counts as absent, here and for the pre-tokenizer and post-processor below.
    if (doc.contains("normalizer") && !doc["normalizer"].is_null()) {
        impl->normalizer = TRY(read_normalizer(doc["normalizer"]));
    }
    if (doc.contains("pre_tokenizer") && !doc["pre_tokenizer"].is_null()) {
        impl->pre_tokenizer = TRY(read_pre_tokenizer(doc["pre_tokenizer"]));
    }
    // The inner TRY fails if the definition has no "model", the outer one if that model cannot be
    // read.
    impl->model = TRY(read_model(*TRY(field(doc, "model"))));
    if (doc.contains("post_processor") && !doc["post_processor"].is_null()) {
        impl->post = TRY(read_post_processor(doc["post_processor"]));
    }
    if (doc.contains("truncation") && doc["truncation"].is_object()) {
        const json& t = doc["truncation"];
        Truncation tr;
        tr.max_length = value_or<std::size_t>(t, "max_length", 512);
        tr.left = value_or<std::string>(t, "direction", "Right") == "Left";
        tr.only_second = value_or<std::string>(t, "strategy", "LongestFirst") == "OnlySecond";
        impl->truncation = tr;
    }
    if (doc.contains("padding") && doc["padding"].is_object()) {
        const json& p = doc["padding"];
        Padding pad;
        // The strategy is an object such as {"Fixed": 128} for a fixed length. In another form,
        // such as a plain string, `fixed` stays unset and the sequence's own length is the target.
        if (p.contains("strategy") && p["strategy"].is_object() &&
            p["strategy"].contains("Fixed")) {
            pad.fixed = value_or<std::size_t>(p["strategy"], "Fixed", 0);
        }
        if (p.contains("pad_to_multiple_of") && p["pad_to_multiple_of"].is_number_unsigned()) {
            pad.multiple_of = p["pad_to_multiple_of"].get<std::size_t>();
        }
        pad.left = value_or<std::string>(p, "direction", "Right") == "Left";
        pad.pad_id = value_or<std::int64_t>(p, "pad_id", 0);
        pad.pad_type_id = value_or<std::int64_t>(p, "pad_type_id", 0);
        pad.pad_token = value_or<std::string>(p, "pad_token", "[PAD]");
        impl->padding = pad;
    }
    return Tokenizer(std::move(impl));
}

Result<Tokenizer> Tokenizer::from_file(const std::filesystem::path& file) {
    std::error_code ec;
    // Asked for before opening, so an oversized file is refused without being loaded into memory.
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return fail(fmt::format("{}: {}", file.string(), ec.message()));
    if (size > kMaxDefinitionBytes) {
        return fail(fmt::format("{} is larger than {} bytes", file.string(), kMaxDefinitionBytes));
    }
    // Binary mode keeps the bytes as they are, with no conversion of line ends.
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(fmt::format("{}: cannot be read", file.string()));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return from_json(bytes.str());
}

Result<Encoding> Tokenizer::encode(std::string_view text) const {
    const Impl& t = *impl;
    std::vector<const AddedToken*> raw_tokens, normalized_tokens;
    // Keeps pointers into t.added, which does not change while encode runs.
    for (const auto& a : t.added) (a.normalized ? normalized_tokens : raw_tokens).push_back(&a);

    std::vector<Token> tokens;
    // Tokens that match raw text are cut out before the normalizer runs, or lower-casing would
    // turn "[MASK]" into "[mask]" and it would no longer be found. The text is made valid UTF-8
    // first, which the matching by bytes relies on.
    for (auto& piece : split_added(to_valid_utf8(text), raw_tokens, true)) {
        if (piece.id) {
            tokens.push_back({piece.text, *piece.id});
            continue;
        }
        const std::string norm = t.normalizer ? t.normalizer->apply(piece.text) : piece.text;
        // The second round finds the other added tokens in the normalized text. Passing at_start
        // on keeps the mark for text that really begins the input and not for text behind an added
        // token.
        for (auto& sub : split_added(norm, normalized_tokens, piece.at_start)) {
            if (sub.id) {
                tokens.push_back({sub.text, *sub.id});
                continue;
            }
            std::vector<Split> words{{sub.text, sub.at_start}};
            // Without a pre-tokenizer the whole stretch of text goes to the model as one word.
            if (t.pre_tokenizer) words = t.pre_tokenizer->apply(std::move(words));
            for (const auto& w : words) {
                if (w.text.empty()) continue;
                for (auto& tok : TRY(t.model->tokenize(w.text))) tokens.push_back(std::move(tok));
            }
        }
    }

    std::size_t added_count = 0;
    if (t.post) {
        for (const auto& p : *t.post) added_count += p.ids.size();
    }
    if (t.truncation) {
        if (t.truncation->only_second) {
            return fail("Truncation error: Second sequence not provided");
        }
        // Room for the text once the special tokens are counted: with a limit of 512 and two
        // special tokens 510 remain. The comparison guards the unsigned subtraction, which would
        // wrap to a huge number if the limit were smaller than the count.
        const std::size_t keep =
            t.truncation->max_length > added_count ? t.truncation->max_length - added_count : 0;
        if (tokens.size() > keep) {
            if (t.truncation->left) {
                // Keeps the last `keep` tokens: of 600 tokens with room for 510 the first 90 go.
                tokens.erase(tokens.begin(), tokens.end() - static_cast<std::ptrdiff_t>(keep));
            } else {
                tokens.resize(keep);
            }
        }
    }

    Encoding out;
    // The one place where the sequence grows before padding; it adds to all four lists, so they
    // keep the same length and order.
    auto push = [&](std::string token, std::int64_t id, std::int64_t type) {
        out.tokens.push_back(std::move(token));
        out.ids.push_back(id);
        out.type_ids.push_back(type);
        out.attention_mask.push_back(1);
    };
    if (t.post) {
        for (const auto& p : *t.post) {
            if (p.special) {
                for (std::size_t i = 0; i < p.ids.size(); ++i)
                    push(p.tokens[i], p.ids[i], p.type_id);
            } else {
                // Copies the tokens, because a template may place the text more than once.
                for (auto& tok : tokens) push(tok.text, tok.id, p.type_id);
            }
        }
    } else {
        for (auto& tok : tokens) push(tok.text, tok.id, 0);
    }

    if (t.padding) {
        // Without a fixed length the target is the sequence's own length, so just multiple_of can
        // still add padding.
        std::size_t target = t.padding->fixed.value_or(out.ids.size());
        if (t.padding->multiple_of && *t.padding->multiple_of > 0 &&
            target % *t.padding->multiple_of != 0) {
            // Rounds up: a target of 13 with a multiple of 8 leaves 5, so 8 - 5 = 3 are added and
            // the target is 16.
            target += *t.padding->multiple_of - target % *t.padding->multiple_of;
        }
        // A sequence that already reaches the target is left as it is; padding does not shorten
        // it.
        if (out.ids.size() < target) {
            const std::size_t n = target - out.ids.size();
            // Called for all four lists with the same n and side, which keeps them aligned;
            // generic because the lists hold numbers or strings.
            auto pad = [&](auto& v, auto value) {
                if (t.padding->left) {
                    v.insert(v.begin(), n, value);
                } else {
                    v.insert(v.end(), n, value);
                }
            };
            pad(out.ids, t.padding->pad_id);
            pad(out.type_ids, t.padding->pad_type_id);
            // The 0 sets padding apart from real tokens, and pool_and_normalize skips rows marked
            // with it.
            pad(out.attention_mask, std::int64_t{0});
            pad(out.tokens, t.padding->pad_token);
        }
    }
    return out;
}

}  // namespace vellumora::search
