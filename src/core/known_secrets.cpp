/*
 * Keeps a process-wide set of secret strings and replaces their copies in a text. Remembering a
 * value adds its raw, JSON-escaped and trimmed forms under an exclusive lock, then publishes a
 * newly built SecretMask. Masking holds a shared lock just long enough to copy the pointer to that
 * mask, so the scan runs unlocked on an object that no longer changes. The scan filters positions
 * by a bitmap of byte pairs, then by a hashed bitmap, and compares whole secrets last.
 */
#include "core/known_secrets.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>

#include <nlohmann/json.hpp>

#include "core/text.hpp"

namespace vellumora {
namespace {

constexpr unsigned kQuadBits = 20;
constexpr std::size_t kStride = kMinMaskedBytes - 1;

// The caller keeps at + 4 within the text. memcpy allows any alignment, and byte order does not
// matter because secrets and text are read alike.
std::uint32_t quad_at(std::string_view text, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, text.data() + at, sizeof v);
    return v;
}

std::uint16_t pair_at(std::string_view text, std::size_t at) {
    std::uint16_t v = 0;
    std::memcpy(&v, text.data() + at, sizeof v);
    return v;
}

// Keeps the top 20 bits of the wrapped 32-bit product. Two quads may share a bit; that costs a
// wasted lookup in by_start, not a wrong match.
std::uint32_t quad_hash(std::uint32_t quad) { return (quad * 2654435761u) >> (32 - kQuadBits); }

bool bit(const std::vector<std::uint64_t>& bits, std::uint32_t n) {
    return (bits[n >> 6] >> (n & 63)) & 1u;
}

void set_bit(std::vector<std::uint64_t>& bits, std::uint32_t n) {
    bits[n >> 6] |= std::uint64_t{1} << (n & 63);
}

// Longest first, then by bytes, so masking takes the longer of two overlapping secrets.
struct LongerFirst {
    bool operator()(const std::string& a, const std::string& b) const {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    }
};

struct Registry {
    std::shared_mutex lock;
    std::set<std::string, LongerFirst> forms;
    std::shared_ptr<const SecretMask> mask =
        std::make_shared<SecretMask>(std::vector<std::string>{});
};

Registry& registry() {
    // Never destroyed: a tool result may still be masked while the program exits.
    static auto* r = new Registry;
    return *r;
}

void keep(Registry& r, std::string_view form) {
    if (form.size() >= kMinMaskedBytes) r.forms.emplace(form);
}

}  // namespace

SecretMask::SecretMask(std::vector<std::string> given)
    : secrets(std::move(given)), first_pairs(1u << 10), first_quads(1u << (kQuadBits - 6)) {
    std::sort(secrets.begin(), secrets.end(), LongerFirst{});
    secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
    // Must come before the loop below, which reads four bytes of each secret without a length
    // check of its own.
    std::erase_if(secrets, [](const std::string& s) { return s.size() < kMinMaskedBytes; });
    for (std::uint32_t i = 0; i < secrets.size(); ++i) {
        const auto quad = quad_at(secrets[i], 0);
        // The three pairs of a secret's first four bytes: a pass that looks at every third
        // position meets one of them in any copy.
        for (std::size_t k = 0; k < kStride; ++k) set_bit(first_pairs, pair_at(secrets[i], k));
        set_bit(first_quads, quad_hash(quad));
        // Indices go in ascending, so each bucket stays longest first and match_at can stop at its
        // first hit.
        by_start[quad].push_back(i);
    }
}

std::size_t SecretMask::match_at(std::string_view text, std::size_t at) const {
    const auto found = by_start.find(quad_at(text, at));
    if (found == by_start.end()) return 0;
    for (const auto i : found->second) {
        const std::string& s = secrets[i];
        if (s.size() <= text.size() - at &&
            std::memcmp(text.data() + at, s.data(), s.size()) == 0) {
            return at + s.size();
        }
    }
    return 0;
}

std::string SecretMask::apply(std::string_view text) const {
    if (secrets.empty() || text.size() < kMinMaskedBytes) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;  // text before this is in `out`
    std::size_t run_start = std::string_view::npos;
    std::size_t run_end = 0;  // the copies that overlap since run_start end here
    const auto flush = [&] {
        if (run_start == std::string_view::npos) return;
        out.append(text.substr(copied, run_start - copied));
        out += kMaskedSecret;
        copied = run_end;
    };
    const std::size_t last = text.size() - kMinMaskedBytes;  // the last start a copy can have
    // Every third position: a copy starting at s has one of its first pairs at s, s+1 or s+2.
    for (std::size_t at = 0; at + 1 < text.size(); at += kStride) {
        if (!bit(first_pairs, pair_at(text, at))) continue;
        // Tries the starts from at - 2 (not below 0) to at, so each start is met at most once and
        // in ascending order: at 6 covers 4, 5 and 6.
        for (std::size_t start = at < kStride - 1 ? 0 : at - (kStride - 1);
             start <= at && start <= last; ++start) {
            if (!bit(first_quads, quad_hash(quad_at(text, start)))) continue;
            const std::size_t end = match_at(text, start);
            if (end == 0) continue;
            // With secrets "abcd" and "cdef", the text "abcdef" opens a run 0 to 4; the copy at 2
            // starts inside it and moves its end to 6, giving one mark. A start equal to run_end
            // falls through and opens a new run.
            if (run_start != std::string_view::npos && start < run_end) {
                run_end = std::max(run_end, end);
                continue;
            }
            flush();
            run_start = start;
            run_end = end;
        }
    }
    flush();
    out.append(text.substr(copied));
    return out;
}

void remember_secret(std::string_view value) {
    if (value.size() < kMinMaskedBytes) return;
    // The replace handler turns invalid UTF-8 into U+FFFD, where the default one would throw.
    std::string escaped = nlohmann::json(std::string(value))
                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    escaped = escaped.substr(1, escaped.size() - 2);
    Registry& r = registry();
    std::unique_lock guard(r.lock);
    const auto before = r.forms.size();
    keep(r, value);
    keep(r, escaped);
    keep(r, trim_ascii(value));
    if (r.forms.size() == before) return;
    // A reader that copied the old pointer finishes with the old mask, which its shared_ptr keeps
    // alive.
    r.mask = std::make_shared<SecretMask>(std::vector<std::string>(r.forms.begin(), r.forms.end()));
}

std::string mask_known_secrets(std::string text) {
    Registry& r = registry();
    std::shared_ptr<const SecretMask> mask;
    {
        std::shared_lock guard(r.lock);
        mask = r.mask;
    }
    if (mask->empty()) return text;
    return mask->apply(text);
}

}  // namespace vellumora
