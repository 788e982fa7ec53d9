#pragma once
// A streaming JSON writer for answers too large to build as a tree first (the library listing,
// the cues of an item). It writes exactly what dump_compact writes for the same values: the same
// escapes, the shortest reals, null for NaN and infinities, and the same error for a text that is
// not UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/result.hpp"

namespace vellumora {

namespace json_text {

// Appends `s` as a JSON string. Returns false and sets `error` (nlohmann's wording) when `s` is
// not UTF-8; `out` then holds a partial string.
bool append_string(std::string& out, std::string_view s, std::string& error);
// Appends a finite real in its shortest round-trip form ("0.1", "1.0", "1e16"); NaN and
// infinities as "NaN", "inf", "-inf".
void append_real(std::string& out, double v);
void append_integer(std::string& out, std::int64_t v);
void append_unsigned(std::string& out, std::uint64_t v);

}  // namespace json_text

class JsonWriter;

// Records that write themselves with `write_json(JsonWriter&, const T&)`, found by ADL; lists and
// optional values of them are written by the writer itself.
template <class T>
concept HasWriteJson = requires(JsonWriter& w, const T& v) {
    write_json(w, v);
};
template <class T>
struct writes_json : std::bool_constant<HasWriteJson<T>> {};
template <class T>
struct writes_json<std::vector<T>> : writes_json<T> {};
template <class T>
struct writes_json<std::optional<T>> : writes_json<T> {};
template <class T>
inline constexpr bool writes_json_v = writes_json<std::remove_cvref_t<T>>::value;

class JsonWriter {
  public:
    JsonWriter() = default;
    explicit JsonWriter(std::size_t reserve) { out.reserve(reserve); }

    // Makes room for about `bytes` more, so a large answer is not copied while it grows.
    void reserve(std::size_t bytes) { out.reserve(out.size() + bytes); }

    void begin_object() {
        separate();
        out += '{';
        comma = false;
    }
    void end_object() {
        out += '}';
        comma = true;
    }
    void begin_array() {
        separate();
        out += '[';
        comma = false;
    }
    void end_array() {
        out += ']';
        comma = true;
    }
    // A member name; the next call writes its value. Names are the program's own constants:
    // plain ASCII that needs no escape, so they are copied as they stand.
    void key(std::string_view name) {
        separate();
        out += '"';
        out += name;
        out += "\":";
        comma = false;
    }

    // A member name that comes from data (a feature name, a map key): escaped as a text is.
    void key_text(std::string_view name) {
        separate();
        put_string(name);
        out += ':';
        comma = false;
    }

    void string(std::string_view s) {
        separate();
        put_string(s);
    }
    void integer(std::int64_t v) {
        separate();
        json_text::append_integer(out, v);
    }
    void real(double v);
    void boolean(bool v) {
        separate();
        out += v ? "true" : "false";
    }
    void null() {
        separate();
        out += "null";
    }
    void value(std::string_view s) { string(s); }
    void value(const std::string& s) { string(s); }
    void value(const char* s) { string(s); }
    void value(std::int64_t v) { integer(v); }
    void value(int v) { integer(v); }
    void value(double v) { real(v); }
    void value(bool v) { boolean(v); }
    template <HasWriteJson T>
    void value(const T& v) {
        write_json(*this, v);
    }
    template <class T>
    void value(const std::vector<T>& items) {
        begin_array();
        for (const auto& item : items) value(item);
        end_array();
    }
    template <class T>
    void value(const std::optional<T>& v) {
        if (v) {
            value(*v);
        } else {
            null();
        }
    }
    // A member with its value.
    template <class T>
    void member(std::string_view name, const T& v) {
        key(name);
        value(v);
    }

    // The text, or the first UTF-8 error met.
    [[nodiscard]] Result<std::string> finish() &&;

  private:
    void separate() {
        if (comma) out += ',';
        comma = true;
    }
    void put_string(std::string_view s) {
        if (!failed && !json_text::append_string(out, s, error)) failed = true;
    }

    std::string out;
    std::string error;
    bool comma = false;
    bool failed = false;
};

}  // namespace vellumora
