#include "llm/event_stream.hpp"

#include <cstring>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text.hpp"

namespace vellumora::llm {
namespace {

// One pass over a chunk: where its well-formed UTF-8 prefix ends (at an ill-formed sequence, at
// an incomplete one that the chunk ends with, or at its end) and whether it holds a "\r" before
// that point. Sixteen bytes at a time where the CPU allows: a block of ASCII without "\r" is
// passed over with one test.
struct Scan {
    std::size_t valid = 0;
    bool has_cr = false;
};

Scan scan(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t size = s.size();
    Scan out;
    std::size_t i = 0;
    std::size_t maximal = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
#endif
    while (i < size) {
#if defined(__SSE2__)
        const auto marked = [&](std::size_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            return _mm_or_si128(v, _mm_cmpeq_epi8(v, cr));
        };
        while (i + 64 <= size) {
            const __m128i any = _mm_or_si128(_mm_or_si128(marked(i), marked(i + 16)),
                                             _mm_or_si128(marked(i + 32), marked(i + 48)));
            if (_mm_movemask_epi8(any) != 0) break;
            i += 64;
        }
        while (i + 16 <= size) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const int marks = _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, cr)));
            if (marks == 0) {
                i += 16;
                continue;
            }
            i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(marks)));
            break;
        }
#endif
        if (i >= size) break;
        if (p[i] < 0x80) {
            if (p[i] == '\r') out.has_cr = true;
            ++i;
            continue;
        }
        const std::size_t n = utf8_sequence_length(s, i, maximal);
        if (n == 0) {
            out.valid = i;
            return out;
        }
        i += n;
    }
    out.valid = size;
    return out;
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
            const std::string_view line = text.substr(start, end - start);
            // The usual line, "data: {...}" with plain edges, is taken here; the rest goes the
            // long way.
            const auto last = line.empty() ? 0 : static_cast<unsigned char>(line.back());
            if (line.size() > 6 && line.starts_with("data: ") && line[6] != ' ' &&
                static_cast<unsigned char>(line[6]) < 0x80 && last > ' ' && last < 0x80 &&
                event_bytes + line.size() + 1 <= max_event) {
                event_bytes += line.size() + 1;
                pending.push_back(Pending{line.data() + 6, 0, line.size() - 6});
            } else {
                TRY(take_line(line, true, on_payload));
            }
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
    const Scan first = scan(text);
    bool has_cr = after_cr || first.has_cr;
    if (first.valid < text.size()) {
        // Each ill-formed sequence becomes U+FFFD; an incomplete one at the end waits for the
        // rest of its bytes.
        std::string repaired(text.substr(0, first.valid));
        std::size_t i = first.valid;
        std::size_t maximal = 0;
        while (i < text.size()) {
            if (utf8_sequence_length(text, i, maximal) > 0) {
                const Scan more = scan(text.substr(i));
                has_cr = has_cr || more.has_cr;
                repaired.append(text.substr(i, more.valid));
                i += more.valid;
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
    auto r = take_text(text, has_cr, on_payload);
    // The payloads of an event that goes on must not point into bytes that are about to go.
    keep_pending();
    return r;
}

}  // namespace vellumora::llm
