/*
 * Turns strings and numbers into JSON text appended to a growing buffer, and completes the
 * streaming writer built on them. Strings are copied in stretches, broken only where an escape is
 * needed, while non-ASCII bytes are checked as UTF-8 on the way. Reals are taken apart into digits
 * and exponent and laid out again in plain or exponent form. A bad string leaves its message in
 * the writer, and it surfaces only when the text is finally asked for.
 */
#include "core/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/text.hpp"

namespace vellumora {

namespace json_text {

namespace {

// Always returns false; the callers here use only the message it sets.
bool bad_byte(std::string& error, std::size_t index, unsigned char b) {
    error = fmt::format("invalid UTF-8 byte at index {}: 0x{:02X}", index, b);
    return false;
}

// Checks one multi-byte sequence starting at `i`; returns its length or 0 with `error` set to
// the tree writer's message: the first byte that cannot start or continue it, or a cut-off end.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::string& error) {
    std::size_t maximal = 0;
    if (const std::size_t n = utf8_sequence_length(s, i, maximal); n != 0) return n;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // Bytes 0x80 to 0xC1 and above 0xF4 can never start a sequence, so the fault is at `i` itself.
    // Otherwise the lead byte is good, and `maximal` leads to the first byte that does not fit, or
    // to the end of a text cut short.
    if (byte(i) < 0xc2 || byte(i) > 0xf4) {
        bad_byte(error, i, byte(i));
    } else if (i + maximal >= s.size()) {
        error = fmt::format("incomplete UTF-8 string; last byte: 0x{:02X}", byte(s.size() - 1));
    } else {
        bad_byte(error, i + maximal, byte(i + maximal));
    }
    return 0;
}

// Whether the byte needs an escape or a UTF-8 check: quotes, backslash, controls, non-ASCII.
constexpr bool special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; }

}  // namespace

bool append_string(std::string& out, std::string_view s, std::string& error) {
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!special(c)) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t n = utf8_sequence(s, i, error);
            if (n == 0) return false;
            // `run` stays put, so the checked bytes are copied unchanged with the next stretch.
            i += n;
            continue;
        }
        out.append(s.data() + run, i - run);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
                out.append(esc, sizeof esc);
            }
        }
        ++i;
        run = i;
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
    return true;
}

// Lets to_chars find the shortest digits that read back to the same double, then moves the decimal
// point itself. For 1234.5 it gets 1.2345e+03: digits 12345, exponent 3, so `point` is 4.
void append_real(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (ec != std::errc()) {
        out += "NaN";
        return;
    }
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    char digits[32];
    int length = 0;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits[length++] = c;
    }
    std::string_view exp_text = sci.substr(e + 1);
    const bool exp_negative = exp_text.front() == '-';
    if (exp_text.front() == '-' || exp_text.front() == '+') exp_text.remove_prefix(1);
    int exp10 = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
    if (exp_negative) exp10 = -exp10;

    const int point = exp10 + 1;  // digits[0 .. point) stand before the decimal point
    const auto len = static_cast<std::size_t>(length);
    // Whole numbers: 1.2e+03 has digits 12 and point 4, so two zeros are added, giving 1200.0.
    // Zero comes out as 0.0.
    if (point >= length && point <= 16) {
        out.append(digits, len);
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        // The point falls inside the digits: 12345 with point 4 gives 1234.5.
        out.append(digits, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits + point, len - static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        // Small values: 1.5e-04 has point -3, so three zeros follow "0." and the result is
        // 0.00015. The smallest exponent taken here is -5.
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits, len);
    } else {
        // Everything else keeps an exponent, without plus sign or padding: 1e+16 has point 17 and
        // becomes 1e16, and 1.5e-07 becomes 1.5e-7.
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits + 1, len - 1);
        }
        out += 'e';
        append_integer(out, point - 1);
    }
}

void append_integer(std::string& out, std::int64_t v) {
    // The longest 64-bit value takes 20 characters, sign included, so the conversion cannot run
    // out of room and `ec` needs no check.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<std::size_t>(end - buf));
}

void append_unsigned(std::string& out, std::uint64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<std::size_t>(end - buf));
}

}  // namespace json_text

void JsonWriter::real(double v) {
    separate();
    // append_real would spell out NaN or inf, which JSON does not allow, so these are caught
    // first.
    if (std::isfinite(v)) {
        json_text::append_real(out, v);
    } else {
        out += "null";
    }
}

// Callable only on an rvalue, because it moves the buffer out and leaves the writer spent. Writing
// goes on after a bad string, but later strings are skipped, so the first error is the one kept
// and the partial text is never returned.
Result<std::string> JsonWriter::finish() && {
    if (failed) return fail(std::move(error));
    return std::move(out);
}

}  // namespace vellumora
