/*
 * Turns note rows into list entries: it filters them by an optional query, ranks the hits and cuts
 * a preview from each. Searching the body, previewing and counting all work on the text returned
 * by `strip_html`, not on the stored body.
 */
#include "vocabulary/study_notes.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "core/json_writer.hpp"
#include "core/unicode.hpp"

namespace vellumora::vocabulary {

void write_json(JsonWriter& w, const StudyNoteListItem& item) {
    w.begin_object();
    w.member("video_id", item.video_id);
    w.member("video_title", item.video_title);
    w.member("preview", item.preview);
    w.member("char_count", static_cast<std::int64_t>(item.char_count));
    w.end_object();
}

std::vector<StudyNoteListItem> study_notes_list(
    const std::vector<StudyNoteRow>& rows, const std::optional<std::string>& query,
    const std::function<std::string(std::string_view)>& strip_html) {
    // An empty query is still a query: it is found at the start of each title, so every row stays,
    // in its given order.
    const std::optional<std::string> q =
        query ? std::optional(to_lower_unicode(*query)) : std::nullopt;
    struct Keyed {
        std::pair<int, std::size_t> key;
        StudyNoteListItem item;
    };
    std::vector<Keyed> kept;
    for (const auto& row : rows) {
        const std::string plain = strip_html(row.body);
        const auto chars = decode_utf8(plain);
        // Smaller keys come first: title hits are (0, 0), body hits (1, position), so a body hit
        // at 4 precedes one at 20 and both follow any title hit.
        std::pair<int, std::size_t> key{0, 0};
        if (q) {
            if (to_lower_unicode(row.video_title).find(*q) != std::string::npos) {
                key = {0, 0};
            } else if (const auto at = to_lower_unicode(plain).find(*q); at != std::string::npos) {
                // A byte position in the lower-cased copy, fit for ranking but not for indexing
                // `plain`, since lower-casing can change lengths.
                key = {1, at};
            } else {
                continue;
            }
        }
        StudyNoteListItem item;
        item.video_id = row.video_id;
        item.video_title = row.video_title;
        const std::size_t n = std::min(chars.size(), kNotePreviewChars);
        // Cuts after the last byte of the nth character, so no UTF-8 sequence is split. Empty text
        // needs its own branch because `n - 1` would wrap.
        item.preview =
            n == 0 ? std::string() : plain.substr(0, chars[n - 1].offset + chars[n - 1].length);
        item.char_count = chars.size();
        kept.push_back({key, std::move(item)});
    }
    // Stability keeps equal keys in row order, which covers all title hits and the whole list when
    // there is no query.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<StudyNoteListItem> out;
    out.reserve(kept.size());
    for (auto& k : kept) out.push_back(std::move(k.item));
    return out;
}

}  // namespace vellumora::vocabulary
