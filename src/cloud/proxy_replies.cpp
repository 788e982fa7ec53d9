/*
 * Reads small JSON records whose fields are strings and reports errors with a line and column. The
 * public parsers hand the body and a field table to read_text_record, which takes the values from
 * the parsed document and the positions from a second scan, layout_of, over the same text. The two
 * passes must agree on the members and their order. Values come back by table index, so each
 * parser depends on the order of its table.
 */
#include "cloud/proxy_replies.hpp"

#include <span>
#include <vector>

#include <fmt/format.h>

#include "core/json.hpp"

namespace vellumora::cloud {
namespace {

struct FieldSpec {
    std::string_view key;
    // When false, an absent member or a null gives nullopt; the array form still needs an element
    // for the field.
    bool required;
};

// Where each top-level member (or element) of a document ends, for the positions in errors.
// Runs only on text that parse_strict accepted, so it need not check the grammar.
struct Member {
    std::string key;  // "" for array elements
    std::size_t end = 0;
};
struct Layout {
    std::vector<Member> members;
    std::size_t end = 0;  // just past the top-level value
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view t, std::size_t i) {
    while (i < t.size() && is_space(t[i])) ++i;
    return i;
}

// `i` at the opening quote; returns the offset past the closing one.
std::size_t skip_string(std::string_view t, std::size_t i) {
    for (++i; i < t.size(); ++i) {
        // Steps over the escaped character, so in "a\"b" the inner quote does not end the string
        // and the result is 6 for a start at 0.
        if (t[i] == '\\') {
            ++i;
        } else if (t[i] == '"') {
            return i + 1;
        }
    }
    return t.size();
}

std::size_t skip_value(std::string_view t, std::size_t i) {
    if (i >= t.size()) return i;
    if (t[i] == '"') return skip_string(t, i);
    if (t[i] == '{' || t[i] == '[') {
        // One counter serves both bracket kinds because the grammar is already checked, and
        // strings are skipped whole so that brackets inside them do not count. {"a":[1]} goes
        // through depths 1, 2, 1, 0 and ends at offset 9.
        int depth = 0;
        while (i < t.size()) {
            const char c = t[i];
            if (c == '"') {
                i = skip_string(t, i);
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') --depth;
            ++i;
            if (depth == 0) return i;
        }
        return i;
    }
    while (i < t.size() && !is_space(t[i]) && t[i] != ',' && t[i] != ']' && t[i] != '}') ++i;
    return i;
}

Layout layout_of(std::string_view t) {
    Layout out;
    // Steps over a UTF-8 byte order mark; offsets still count from the start of the text.
    std::size_t i = t.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    i = skip_space(t, i);
    if (i >= t.size()) return out;
    const char open = t[i];
    if (open != '{' && open != '[') {
        out.end = skip_value(t, i);
        return out;
    }
    const char close = open == '{' ? '}' : ']';
    i = skip_space(t, i + 1);
    while (i < t.size() && t[i] != close) {
        Member m;
        if (open == '{') {
            const std::size_t key_end = skip_string(t, i);
            const Json key = Json::parse(t.substr(i, key_end - i), nullptr, false);
            if (key.is_string()) m.key = key.get<std::string>();
            i = skip_space(t, key_end);
            i = skip_space(t, i + 1);  // past ':'
        }
        // For {"a":1, "b":2} the members end at offsets 6 and 13, and the layout ends at 14.
        m.end = skip_value(t, i);
        out.members.push_back(std::move(m));
        i = skip_space(t, out.members.back().end);
        if (i < t.size() && t[i] == ',') i = skip_space(t, i + 1);
    }
    out.end = i < t.size() ? i + 1 : t.size();
    return out;
}

// " at line L column C" for the point after `offset` bytes.
std::string position(std::string_view t, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 0;
    for (std::size_t i = 0; i < offset && i < t.size(); ++i) {
        if (t[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return fmt::format(" at line {} column {}", line, column);
}

// A field's value: a string, or (for an optional field) null.
Result<std::optional<std::string>> field_value(const Json& v, const FieldSpec& field,
                                               std::string_view text, std::size_t end) {
    if (v.is_null() && !field.required) return std::optional<std::string>{};
    if (!v.is_string()) return fail(mismatch_detail(v, "a string") + position(text, end));
    return std::optional<std::string>(v.get<std::string>());
}

// Reads a record whose fields are all texts; the result holds one value per field, in order,
// nullopt for an absent optional field.
Result<std::vector<std::optional<std::string>>> read_text_record(
    std::string_view text, std::string_view name, std::span<const FieldSpec> fields) {
    const Json doc = TRY(parse_strict(text));
    const Layout layout = layout_of(text);
    std::vector<std::optional<std::string>> values(fields.size());

    if (doc.is_object()) {
        std::vector<bool> seen(fields.size(), false);
        // Members are checked in document order before absent fields are looked for, so a speech
        // token reply of {"region":5} reports the type of region, not the missing token.
        for (const Member& m : layout.members) {
            for (std::size_t f = 0; f < fields.size(); ++f) {
                if (fields[f].key != m.key) continue;
                // The lookup relies on m.key being present in doc, which holds because both come
                // from the same text.
                values[f] = TRY(field_value(doc[m.key], fields[f], text, m.end));
                seen[f] = true;
            }
        }
        for (std::size_t f = 0; f < fields.size(); ++f) {
            // field_value refuses null for a required field, so once this loop passes, each
            // required value is set. The token parsers dereference their values on that basis.
            if (fields[f].required && !seen[f]) {
                return fail(missing_field_detail(fields[f].key) + position(text, layout.end));
            }
        }
        return values;
    }

    if (doc.is_array()) {
        const std::size_t n = doc.size();
        // Types are checked before the length: with two fields, [5] fails on the 5, while ["a"]
        // fails with invalid length 1 at column 5.
        for (std::size_t f = 0; f < fields.size() && f < n; ++f) {
            values[f] = TRY(field_value(doc[f], fields[f], text, layout.members[f].end));
        }
        if (n < fields.size()) {
            return fail(fmt::format("invalid length {}, expected struct {} with {} element{}{}", n,
                                    name, fields.size(), fields.size() == 1 ? "" : "s",
                                    position(text, layout.end)));
        }
        if (n > fields.size()) {
            // Reading stops at the separator after the last field.
            const std::size_t after = skip_space(text, layout.members[fields.size() - 1].end);
            return fail("trailing characters" + position(text, after + 1));
        }
        return values;
    }

    return fail(mismatch_detail(doc, fmt::format("struct {}", name)) + position(text, layout.end));
}

// In these tables the order is both the index into the returned values and the element order of
// the array form.
constexpr FieldSpec kTtsToken[] = {{"token", true}};
constexpr FieldSpec kSpeechToken[] = {{"token", true}, {"region", true}};
constexpr FieldSpec kBaseUrl[] = {{"base_url", false}};
constexpr FieldSpec kLexicalUrl[] = {{"lexical_base_url", false}};

}  // namespace

Result<TtsTokenResp> parse_tts_token(std::string_view body) {
    auto values = TRY(read_text_record(body, "TokenResp", kTtsToken));
    return TtsTokenResp{std::move(*values[0])};
}

Result<SpeechTokenResp> parse_speech_token(std::string_view body) {
    auto values = TRY(read_text_record(body, "TokenResp", kSpeechToken));
    return SpeechTokenResp{std::move(*values[0]), std::move(*values[1])};
}

Result<std::optional<std::string>> parse_base_url_resp(std::string_view body) {
    auto values = TRY(read_text_record(body, "Resp", kBaseUrl));
    return std::move(values[0]);
}

Result<std::optional<std::string>> parse_lexical_url_resp(std::string_view body) {
    auto values = TRY(read_text_record(body, "Resp", kLexicalUrl));
    return std::move(values[0]);
}

}  // namespace vellumora::cloud
