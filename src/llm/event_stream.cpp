#include "llm/event_stream.hpp"

#include <cstring>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text.hpp"

namespace vellumora::llm {
namespace {

// The length of the ASCII prefix of `s`, sixteen bytes at a time where the CPU allows.
std::size_t ascii_prefix(const unsigned char* p, std::size_t size) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(v) != 0) break;
    }
#endif
    while (i < size && p[i] < 0x80) ++i;
    return i;
}

// Where the well-formed UTF-8 prefix of `s` ends (from `i` on): at an ill-formed sequence, at an
// incomplete one that `s` ends with, or at the end.
std::size_t valid_prefix(std::string_view s, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t maximal = 0;
    while (i < s.size()) {
        i += ascii_prefix(p + i, s.size() - i);
        if (i >= s.size()) break;
        const std::size_t n = utf8_sequence_length(s, i, maximal);
        if (n == 0) break;
        i += n;
    }
    return i;
}

bool is_lead(unsigned char c) { return c >= 0xC2 && c <= 0xF4; }

bool ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// `s` trimmed of white space; ASCII edges are cut in place, a non-ASCII edge goes through the
// full Unicode rule (into `store`, and `copied` is set).
std::string_view trimmed(std::string_view s, std::string& store, bool& copied) {
    while (!s.empty() && ascii_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && ascii_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (!s.empty() && (static_cast<unsigned char>(s.front()) >= 0x80 ||
                       static_cast<unsigned char>(s.back()) >= 0x80)) {
        store = trim_unicode(s);
        copied = true;
        return store;
    }
    return s;
}

}  // namespace

void EventStreamDecoder::keep(std::string_view bytes) {
    pending.push_back(Pending{nullptr, kept.size(), bytes.size()});
    kept.append(bytes);
}

void EventStreamDecoder::keep_pending() {
    for (auto& p : pending) {
        if (p.data == nullptr) continue;
        p.offset = kept.size();
        kept.append(p.data, p.size);
        p.data = nullptr;
    }
}

Result<void> EventStreamDecoder::take_line(std::string_view line, bool lasting,
                                           const std::function<void(std::string_view)>& on_payload) {
    if (line.empty()) {
        for (const auto& p : pending) {
            on_payload(p.data ? std::string_view(p.data, p.size)
                              : std::string_view(kept).substr(p.offset, p.size));
        }
        pending.clear();
        kept.clear();
        event_bytes = 0;
        return {};
    }
    event_bytes += line.size() + 1;
    if (event_bytes > max_event) return fail(fmt::format("event exceeds {} bytes", max_event));
    std::string store;
    bool copied = false;
    const std::string_view t = trimmed(line, store, copied);
    if (t.size() < 5 || !t.starts_with("data:")) return {};
    std::string store2;
    const std::string_view payload = trimmed(t.substr(5), store2, copied);
    if (copied || !lasting) {
        keep(payload);
    } else {
        pending.push_back(Pending{payload.data(), 0, payload.size()});
    }
    return {};
}

Result<void> EventStreamDecoder::take_text(std::string_view text, bool has_cr,
                                           const std::function<void(std::string_view)>& on_payload) {
    std::size_t start = 0;
    if (after_cr) {
        after_cr = false;
        if (!text.empty() && text.front() == '\n') start = 1;
    }
    while (start < text.size()) {
        const char* base = text.data() + start;
        const std::size_t rest = text.size() - start;
        const auto* nl = static_cast<const char*>(std::memchr(base, '\n', rest));
        std::size_t end = nl ? static_cast<std::size_t>(nl - text.data()) : text.size();
        std::size_t next = end + 1;
        bool ended = nl != nullptr;
        if (has_cr) {
            if (const auto* cr = static_cast<const char*>(std::memchr(base, '\r', end - start))) {
                const auto at = static_cast<std::size_t>(cr - text.data());
                ended = true;
                if (at + 1 == end && nl) {
                    next = end + 1;  // "\r\n"
                } else {
                    next = at + 1;  // a lone "\r"
                    // As the chunk's last byte, its "\n" may open the next chunk.
                    if (at + 1 == text.size()) after_cr = true;
                }
                end = at;
            }
        }
        if (!ended) {
            partial.append(text.substr(start));
            if (partial.size() + event_bytes > max_event) {
                return fail(fmt::format("event exceeds {} bytes", max_event));
            }
            return {};
        }
        if (!partial.empty()) {
            partial.append(text.substr(start, end - start));
            std::string whole;
            whole.swap(partial);
            TRY(take_line(whole, false, on_payload));
        } else {
            TRY(take_line(text.substr(start, end - start), true, on_payload));
        }
        start = next;
    }
    return {};
}

Result<void> EventStreamDecoder::push(std::string_view bytes,
                                      const std::function<void(std::string_view)>& on_payload) {
    std::string_view text = bytes;
    if (!carry.empty()) {
        scratch = carry;
        scratch.append(bytes);
        carry.clear();
        text = scratch;
    }
    const std::size_t good = valid_prefix(text, 0);
    if (good < text.size()) {
        // Each ill-formed sequence becomes U+FFFD; an incomplete one at the end waits for the
        // rest of its bytes.
        std::string repaired(text.substr(0, good));
        std::size_t i = good;
        std::size_t maximal = 0;
        while (i < text.size()) {
            if (utf8_sequence_length(text, i, maximal) > 0) {
                const std::size_t stop = valid_prefix(text, i);
                repaired.append(text.substr(i, stop - i));
                i = stop;
                continue;
            }
            if (is_lead(static_cast<unsigned char>(text[i])) && i + maximal == text.size()) {
                carry.assign(text.substr(i));
                break;
            }
            repaired.append("\xEF\xBF\xBD");
            i += maximal;
        }
        scratch = std::move(repaired);
        text = scratch;
    }
    const bool has_cr = after_cr || std::memchr(text.data(), '\r', text.size()) != nullptr;
    auto r = take_text(text, has_cr, on_payload);
    // The payloads of an event that goes on must not point into bytes that are about to go.
    keep_pending();
    return r;
}

}  // namespace vellumora::llm
