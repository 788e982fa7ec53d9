#include "core/json.hpp"

#include "core/json_depth.hpp"
#include "core/json_writer.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vellumora {

namespace {

// nlohmann prefixes every message with its kind and number ("[json.exception.type_error.316] ");
// callers add their own context instead.
std::string_view without_exception_prefix(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return what;
}

// A real as this program writes it, in JSON and in error texts: the shortest digits that read
// back to the same double, ".0" on whole numbers, and an exponent only for magnitudes from 1e16
// up or below 1e-5 ("1e16", "1.5e-7").
std::string real_text(double v) {
    std::string out;
    json_text::append_real(out, v);
    return out;
}

// The writer. nlohmann's own dump prints reals through Grisu2, which for about one value in a
// thousand gives 17 digits where fewer read back the same (0.0010005344 comes out as
// 0.0010005344000000001), so reals are written here from std::to_chars, which is always shortest.
// Everything else follows nlohmann's dump: the same escapes, layout and UTF-8 errors.
template <class J>
class Writer {
  public:
    explicit Writer(int indent) : indent(indent) {}

    bool value(const J& v, int level) {
        switch (v.type()) {
            case J::value_t::null:
                out += "null";
                return true;
            case J::value_t::boolean:
                out += v.template get<bool>() ? "true" : "false";
                return true;
            case J::value_t::number_integer:
                json_text::append_integer(out, v.template get<std::int64_t>());
                return true;
            case J::value_t::number_unsigned:
                json_text::append_unsigned(out, v.template get<std::uint64_t>());
                return true;
            case J::value_t::number_float: {
                const double d = v.template get<double>();
                if (std::isfinite(d)) {
                    json_text::append_real(out, d);
                } else {
                    out += "null";
                }
                return true;
            }
            case J::value_t::string:
                return string(v.template get_ref<const std::string&>());
            case J::value_t::array:
                return array(v, level);
            case J::value_t::object:
                return object(v, level);
            case J::value_t::binary:
            case J::value_t::discarded:
                out += v.dump();  // holds no reals and no text
                return true;
        }
        return true;
    }

    std::string out;
    std::string error;

  private:
    void newline(int level) {
        out += '\n';
        out.append(static_cast<std::size_t>(indent * level), ' ');
    }

    bool array(const J& v, int level) {
        if (v.empty()) {
            out += "[]";
            return true;
        }
        out += '[';
        bool first = true;
        for (const J& element : v) {
            if (!first) out += ',';
            first = false;
            if (indent > 0) newline(level + 1);
            if (!value(element, level + 1)) return false;
        }
        if (indent > 0) newline(level);
        out += ']';
        return true;
    }

    bool object(const J& v, int level) {
        if (v.empty()) {
            out += "{}";
            return true;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, element] : v.template get_ref<const typename J::object_t&>()) {
            if (!first) out += ',';
            first = false;
            if (indent > 0) newline(level + 1);
            if (!string(key)) return false;
            out += indent > 0 ? ": " : ":";
            if (!value(element, level + 1)) return false;
        }
        if (indent > 0) newline(level);
        out += '}';
        return true;
    }

    bool string(std::string_view s) { return json_text::append_string(out, s, error); }

    int indent;
};

template <class J>
Result<std::string> write_json(const J& value, int indent) {
    Writer<J> writer(indent);
    if (!writer.value(value, 0)) return fail(std::move(writer.error));
    return std::move(writer.out);
}

// Reads a text from the front and publishes how far it got, so that errors raised from the
// value builder (which the parser gives no position) can still say where they happened.
class CountingIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* p, const char** cursor) : p(p), cursor(cursor) {}
    reference operator*() const { return *p; }
    CountingIterator& operator++() {
        ++p;
        if (cursor != nullptr) *cursor = p;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& other) const { return p == other.p; }

  private:
    const char* p;
    const char** cursor;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

enum class Event { none, open, key, value };

// What every strict reading of text shares: where the last token ended, whether the value is
// complete, the nesting limit, and how the parser's errors become this module's texts and
// positions. The builders below add what they make of the events.
class StrictEvents {
  public:
    StrictEvents(std::string_view text, const char* const& cursor, std::size_t max_depth)
        : text(text), cursor(cursor), max_depth(max_depth) {}

    // The parser's token text accumulates across structural characters, so the offending token
    // is read from the text itself.
    bool parse_error(std::size_t position, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& ex) {
        describe_parse_error(position, ex);
        return false;
    }

    const std::string& error() const { return error_text; }

  protected:
    std::size_t consumed() const { return static_cast<std::size_t>(cursor - text.data()); }

    // Records the event and where its token ended. The parser learns that a number has ended
    // only by reading the character after it, so that character is not part of the number; a
    // number that runs to the end of the text ends in a digit.
    void note(Event e, bool number) {
        last_event = e;
        last_end = consumed();
        if (number && last_end > 0 &&
            (last_end < text.size() || !(text.back() >= '0' && text.back() <= '9'))) {
            --last_end;
        }
    }

    // Before a container's children: false (and the error) past the nesting limit.
    bool enter(bool is_array) {
        if (arrays.size() >= max_depth) return refuse("recursion limit exceeded", consumed());
        arrays.push_back(is_array);
        note(Event::open, false);
        return true;
    }
    void leave() {
        arrays.pop_back();
        note(Event::value, false);
        if (arrays.empty()) root_done = true;
    }
    void scalar_done(bool number) {
        note(Event::value, number);
        if (arrays.empty()) root_done = true;
    }

    // `consumed` bytes read when the fault showed; turned into " at line L column C".
    bool refuse(std::string_view message, std::size_t consumed_bytes) {
        if (consumed_bytes > text.size()) consumed_bytes = text.size();
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < consumed_bytes; ++i) {
            if (text[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        error_text =
            fmt::format("{} at line {} column {}", message, line, consumed_bytes - line_start);
        return false;
    }

    // Index of the first character after the last event, past white space and, when the parser
    // had accepted one there, past a separator (',' or ':').
    std::size_t next_token_index(bool skip_separator) const {
        std::size_t i = last_end;
        while (i < text.size() && is_json_space(text[i])) ++i;
        if (skip_separator && i < text.size() && (text[i] == ',' || text[i] == ':')) {
            ++i;
            while (i < text.size() && is_json_space(text[i])) ++i;
        }
        return i;
    }

    bool in_array() const { return !arrays.empty() && arrays.back(); }

    char char_at(std::size_t i) const { return i < text.size() ? text[i] : '\0'; }

    // `position` is how many bytes the tokenizer had taken when it gave up; it counts one past
    // the end when the text ran out inside a token.
    void describe_parse_error(std::size_t position, const nlohmann::detail::exception& ex) {
        const std::size_t size = text.size();
        if (ex.id == 406) {  // a real beyond the range of a double
            refuse("number out of range", position);
            return;
        }
        if (root_done) {
            refuse("trailing characters", next_token_index(false) + 1);
            return;
        }

        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while
        // parsing value - invalid literal; last read: 'x'"
        std::string_view detail = without_exception_prefix(ex.what());
        if (detail.starts_with("parse error")) {
            if (auto colon = detail.find(": "); colon != std::string_view::npos) {
                detail.remove_prefix(colon + 2);
            }
        }
        std::string_view context;
        std::string_view lexer_error;  // set when the tokenizer refused a token's own text
        constexpr std::string_view kSyntax = "syntax error while parsing ";
        if (detail.starts_with(kSyntax)) {
            auto rest = detail.substr(kSyntax.size());
            if (auto dash = rest.find(" - "); dash != std::string_view::npos) {
                context = rest.substr(0, dash);
                auto what = rest.substr(dash + 3);
                if (auto read = what.find("; last read: '"); read != std::string_view::npos) {
                    lexer_error = what.substr(0, read);
                }
            }
        }
        const bool past_end = position > size;

        if (context == "array" || context == "object" || context == "object separator") {
            const std::size_t at = next_token_index(false);
            if (at >= size) {
                refuse(
                    context == "array" ? "EOF while parsing a list" : "EOF while parsing an object",
                    size);
            } else if (context == "array") {
                refuse("expected `,` or `]`", at + 1);
            } else if (context == "object") {
                refuse("expected `,` or `}`", at + 1);
            } else {
                refuse("expected `:`", at + 1);
            }
            return;
        }

        if (context == "object key") {
            const bool after_comma = last_event != Event::open;
            const std::size_t at = next_token_index(after_comma);
            if (at >= size) {
                refuse(after_comma ? "EOF while parsing a value" : "EOF while parsing an object",
                       size);
            } else if (char_at(at) == '"') {
                refuse(past_end ? "EOF while parsing a string" : token_message(lexer_error, 0),
                       position);
            } else if (after_comma && char_at(at) == '}') {
                refuse("trailing comma", at + 1);
            } else {
                refuse("key must be a string", at + 1);
            }
            return;
        }

        if (context == "value") {
            const bool after_separator =
                last_event == Event::key || (last_event == Event::value && in_array());
            const std::size_t at = next_token_index(after_separator);
            if (at >= size) {
                refuse(last_event == Event::open && in_array() ? "EOF while parsing a list"
                                                               : "EOF while parsing a value",
                       size);
            } else if (!lexer_error.empty()) {
                if (past_end) {
                    refuse(char_at(at) == '"' ? "EOF while parsing a string"
                                              : "EOF while parsing a value",
                           size);
                } else {
                    refuse(
                        token_message(lexer_error, at < position ? position - at : 0, char_at(at)),
                        position);
                }
            } else if (char_at(at) == ']' && in_array() && last_event == Event::value) {
                refuse("trailing comma", at + 1);
            } else {
                refuse("expected value", at + 1);
            }
            return;
        }

        refuse(detail, position);
    }

    // The text for an error the tokenizer found inside one token that starts with `first` and of
    // which it had read `read` bytes.
    static std::string token_message(std::string_view lexer_error, std::size_t read,
                                     char first = '"') {
        if (lexer_error.starts_with("invalid literal")) {
            const bool ident = read > 1 && (first == 't' || first == 'f' || first == 'n');
            return ident ? "expected ident" : "expected value";
        }
        if (lexer_error.starts_with("invalid number")) return "invalid number";
        if (lexer_error.starts_with("invalid string: control character")) {
            return "control character (\\u0000-\\u001F) found while parsing a string";
        }
        if (lexer_error.starts_with("invalid string: forbidden character after backslash") ||
            lexer_error.starts_with("invalid string: '\\u' must be followed by 4 hex digits")) {
            return "invalid escape";
        }
        if (lexer_error.starts_with("invalid string: ill-formed UTF-8 byte")) {
            return "invalid unicode code point";
        }
        return std::string(lexer_error);
    }

    std::string_view text;
    const char* const& cursor;
    std::size_t max_depth;

    std::vector<bool> arrays;  // the open containers, innermost last: true for an array
    bool root_done = false;
    Event last_event = Event::none;
    std::size_t last_end = 0;  // index just past the last event's token
    std::string error_text;
};

// Builds the value from the parser's events, refusing what plain parsing accepts (a repeated key,
// deep nesting).
template <class J>
class StrictBuilder : public StrictEvents {
  public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    using StrictEvents::StrictEvents;

    bool null() { return scalar(J(nullptr), false); }
    bool boolean(bool v) { return scalar(J(v), false); }
    bool number_integer(number_integer_t v) { return scalar(J(v), true); }
    bool number_unsigned(number_unsigned_t v) { return scalar(J(v), true); }
    bool number_float(number_float_t v, const string_t&) { return scalar(J(v), true); }
    bool string(string_t& v) { return scalar(J(std::move(v)), false); }
    bool binary(binary_t& v) { return scalar(J::binary(std::move(v)), false); }

    bool start_object(std::size_t) { return open(J::value_t::object, false); }
    bool start_array(std::size_t) { return open(J::value_t::array, true); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        J& obj = *stack.back();
        if (obj.contains(k)) return refuse(fmt::format("duplicate field `{}`", k), consumed());
        slot = &obj[std::move(k)];
        note(Event::key, false);
        return true;
    }

    J take() { return std::move(root); }

  private:
    J* place(J&& v) {
        if (stack.empty()) {
            root = std::move(v);
            return &root;
        }
        J& top = *stack.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        *slot = std::move(v);
        return slot;
    }

    bool scalar(J&& v, bool number) {
        place(std::move(v));
        scalar_done(number);
        return true;
    }

    bool open(typename J::value_t kind, bool is_array) {
        if (arrays.size() >= max_depth) return refuse("recursion limit exceeded", consumed());
        stack.push_back(place(J(kind)));
        return enter(is_array);
    }

    bool close() {
        stack.pop_back();
        leave();
        return true;
    }

    J root;
    std::vector<J*> stack;
    J* slot = nullptr;  // the value of the key just read
};

// Builds the positioned tree of record_reader.hpp: every member kept in the order written (a
// repeated key too), each part with the offsets where it begins and ends.
class NodeBuilder : public StrictEvents {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    using StrictEvents::StrictEvents;

    bool null() { return scalar(Json(nullptr), false); }
    bool boolean(bool v) { return scalar(Json(v), false); }
    bool number_integer(number_integer_t v) { return scalar(Json(v), true); }
    bool number_unsigned(number_unsigned_t v) { return scalar(Json(v), true); }
    bool number_float(number_float_t v, const string_t&) { return scalar(Json(v), true); }
    bool string(string_t& v) { return scalar(Json(std::move(v)), false); }
    bool binary(binary_t& v) { return scalar(Json::binary(std::move(v)), false); }

    bool start_object(std::size_t) { return open(Json::value_t::object, false); }
    bool start_array(std::size_t) { return open(Json::value_t::array, true); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        note(Event::key, false);
        stack.back()->keys.push_back(JsonKey{std::move(k), last_end});
        return true;
    }

    JsonNode take() { return std::move(root); }

  private:
    JsonNode* place(JsonNode&& n) {
        if (stack.empty()) {
            root = std::move(n);
            return &root;
        }
        // Only the innermost open container grows, so the pointers to the outer ones stay valid.
        auto& items = stack.back()->items;
        items.push_back(std::move(n));
        return &items.back();
    }

    // Where the token of the event being built starts.
    std::size_t token_begin() const {
        const std::size_t i = next_token_index(true);
        // The tokenizer skips a byte order mark before the document; it is no part of the value.
        return (stack.empty() && i == 0 && text.starts_with("\xEF\xBB\xBF")) ? 3 : i;
    }

    bool scalar(Json&& v, bool number) {
        JsonNode n;
        n.begin = token_begin();
        n.value = std::move(v);
        JsonNode* placed = place(std::move(n));
        scalar_done(number);
        placed->end = last_end;
        return true;
    }

    bool open(Json::value_t kind, bool is_array) {
        if (arrays.size() >= max_depth) return refuse("recursion limit exceeded", consumed());
        JsonNode n;
        n.begin = token_begin();
        n.value = Json(kind);
        stack.push_back(place(std::move(n)));
        return enter(is_array);
    }

    bool close() {
        stack.back()->end = consumed();
        stack.pop_back();
        leave();
        return true;
    }

    JsonNode root;
    std::vector<JsonNode*> stack;
};

template <class Builder>
bool run_sax(std::string_view text, Builder& builder, const char*& cursor, std::string& error) {
    CountingIterator first(text.data(), &cursor);
    CountingIterator last(text.data() + text.size(), nullptr);
    try {
        if (Json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false)) {
            return true;
        }
        error = builder.error();
    } catch (const nlohmann::json::exception& e) {
        error = std::string(without_exception_prefix(e.what()));
    }
    return false;
}

template <class J>
Result<J> parse_strict_as(std::string_view text, StrictOptions opts) {
    const char* cursor = text.data();
    StrictBuilder<J> builder(text, cursor, opts.max_depth);
    std::string error;
    if (!run_sax(text, builder, cursor, error)) return fail(std::move(error));
    return builder.take();
}

Result<const Json*> field(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return fail(mismatch_detail(obj, "a map"));
    auto it = obj.find(key);
    if (it == obj.end()) return nullptr;
    return &*it;
}

template <class T>
Result<T> get_field(const Json& obj, std::string_view key, Result<T> (*as)(const Json&)) {
    const Json* v = TRY(field(obj, key));
    if (v == nullptr) return fail(missing_field_detail(key));
    return as(*v);
}

template <class T>
Result<std::optional<T>> opt_field(const Json& obj, std::string_view key,
                                   Result<T> (*as)(const Json&)) {
    const Json* v = TRY(field(obj, key));
    if (v == nullptr || v->is_null()) return std::optional<T>();
    return std::optional<T>(TRY(as(*v)));
}

// Integers of any width: signed values are checked against [lo, hi], unsigned against hi.
template <class T>
Result<T> as_integer(const Json& value, std::string_view name) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return fail(invalid_value_detail(value, name));
        }
        return static_cast<T>(u);
    }
    if (value.is_number_integer()) {
        const auto s = value.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (s < 0 || static_cast<std::uint64_t>(s) > std::numeric_limits<T>::max()) {
                return fail(invalid_value_detail(value, name));
            }
        } else {
            if (s < std::numeric_limits<T>::min() || s > std::numeric_limits<T>::max()) {
                return fail(invalid_value_detail(value, name));
            }
        }
        return static_cast<T>(s);
    }
    return fail(mismatch_detail(value, name));
}

}  // namespace

double f32_for_json(float value) {
    if (!std::isfinite(value)) return static_cast<double>(value);
    // Scientific form: the plain form prints a large whole float with all its digits (33561968),
    // where 3.356197e+07 reads back to the same float with fewer.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc()) return static_cast<double>(value);
    double d = 0;
    std::from_chars(buf, end, d);
    return d;
}

Json json_f32(float value) { return Json(f32_for_json(value)); }

Json json_f32_array(std::span<const float> values) {
    Json out = Json::array();
    for (float v : values) out.push_back(f32_for_json(v));
    return out;
}

std::string f32_to_string(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return real_text(f32_for_json(value));
}

Result<std::string> dump_compact(const Json& value) { return write_json(value, 0); }
Result<std::string> dump_compact(const OrderedJson& value) { return write_json(value, 0); }
Result<std::string> dump_pretty(const Json& value) { return write_json(value, 2); }
Result<std::string> dump_pretty(const OrderedJson& value) { return write_json(value, 2); }

Result<Json> parse_strict(std::string_view text, StrictOptions opts) {
    return parse_strict_as<Json>(text, opts);
}

Result<OrderedJson> parse_strict_ordered(std::string_view text, StrictOptions opts) {
    return parse_strict_as<OrderedJson>(text, opts);
}

Result<JsonNode> parse_strict_node(std::string_view text, StrictOptions opts) {
    const char* cursor = text.data();
    NodeBuilder builder(text, cursor, opts.max_depth);
    std::string error;
    if (!run_sax(text, builder, cursor, error)) return fail(std::move(error));
    return builder.take();
}

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return "null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", real_text(value.get<double>()));
        case Json::value_t::string:
            return "string " + debug_quoted(value.get_ref<const std::string&>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::binary:
            return "byte array";
    }
    return "null";
}

std::string mismatch_detail(const Json& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

std::string invalid_value_detail(const Json& found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe_json_value(found), expected);
}

bool json_depth_within(const Json& v, std::size_t max_depth) {
    struct Frame {
        const Json* value;
        std::size_t depth;
    };
    std::vector<Frame> todo{{&v, 1}};
    while (!todo.empty()) {
        const Frame f = todo.back();
        todo.pop_back();
        if (!f.value->is_structured()) continue;
        if (f.depth > max_depth) return false;
        for (const auto& child : *f.value) {
            if (child.is_structured()) todo.push_back({&child, f.depth + 1});
        }
    }
    return true;
}

std::string missing_field_detail(std::string_view key) {
    return fmt::format("missing field `{}`", key);
}

Result<std::int64_t> as_i64(const Json& value) { return as_integer<std::int64_t>(value, "i64"); }
Result<std::int32_t> as_i32(const Json& value) { return as_integer<std::int32_t>(value, "i32"); }
Result<std::uint64_t> as_u64(const Json& value) { return as_integer<std::uint64_t>(value, "u64"); }
Result<std::uint32_t> as_u32(const Json& value) { return as_integer<std::uint32_t>(value, "u32"); }

Result<double> as_f64(const Json& value) {
    if (!value.is_number()) return fail(mismatch_detail(value, "f64"));
    return value.get<double>();
}

Result<float> as_f32(const Json& value) {
    if (!value.is_number()) return fail(mismatch_detail(value, "f32"));
    const double d = value.get<double>();
    // Halfway between the largest float and 2^128 already rounds to infinity.
    constexpr double kLimit = 0x1.ffffffp+127;
    if (std::isfinite(d) && std::fabs(d) >= kLimit) return fail(invalid_value_detail(value, "f32"));
    return static_cast<float>(d);
}

Result<std::string> as_string(const Json& value) {
    if (!value.is_string()) return fail(mismatch_detail(value, "a string"));
    return value.get<std::string>();
}

Result<bool> as_bool(const Json& value) {
    if (!value.is_boolean()) return fail(mismatch_detail(value, "a boolean"));
    return value.get<bool>();
}

Result<std::int64_t> get_i64(const Json& obj, std::string_view key) {
    return get_field(obj, key, as_i64);
}
Result<std::int32_t> get_i32(const Json& obj, std::string_view key) {
    return get_field(obj, key, as_i32);
}
Result<std::uint64_t> get_u64(const Json& obj, std::string_view key) {
    return get_field(obj, key, as_u64);
}
Result<std::uint32_t> get_u32(const Json& obj, std::string_view key) {
    return get_field(obj, key, as_u32);
}
Result<double> get_f64(const Json& obj, std::string_view key) {
    return get_field(obj, key, as_f64);
}
Result<float> get_f32(const Json& obj, std::string_view key) { return get_field(obj, key, as_f32); }
Result<std::string> get_string(const Json& obj, std::string_view key) {
    return get_field(obj, key, as_string);
}
Result<bool> get_bool(const Json& obj, std::string_view key) {
    return get_field(obj, key, as_bool);
}

Result<std::optional<std::int64_t>> opt_i64(const Json& obj, std::string_view key) {
    return opt_field(obj, key, as_i64);
}
Result<std::optional<std::int32_t>> opt_i32(const Json& obj, std::string_view key) {
    return opt_field(obj, key, as_i32);
}
Result<std::optional<std::uint64_t>> opt_u64(const Json& obj, std::string_view key) {
    return opt_field(obj, key, as_u64);
}
Result<std::optional<std::uint32_t>> opt_u32(const Json& obj, std::string_view key) {
    return opt_field(obj, key, as_u32);
}
Result<std::optional<double>> opt_f64(const Json& obj, std::string_view key) {
    return opt_field(obj, key, as_f64);
}
Result<std::optional<float>> opt_f32(const Json& obj, std::string_view key) {
    return opt_field(obj, key, as_f32);
}
Result<std::optional<std::string>> opt_string(const Json& obj, std::string_view key) {
    return opt_field(obj, key, as_string);
}
Result<std::optional<bool>> opt_bool(const Json& obj, std::string_view key) {
    return opt_field(obj, key, as_bool);
}

}  // namespace vellumora
