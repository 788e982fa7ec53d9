/*
 * Builds subtitle lines from timed words, and checks whether a set of words covers a set of cues.
 * Regrouping runs in five passes, each later one working on the result of the one before. The
 * first two only arrange pointers into the caller's words, so that span must stay alive during the
 * call. The third builds the text and turns milliseconds into seconds, and the last two adjust
 * finished lines by the fixed limits below.
 */
#include "speech/word_regroup.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include <unicode/utf8.h>

#include "core/text.hpp"
#include "subtitles/words.hpp"

namespace vellumora::speech {
namespace {

using subtitles::GeneratedCue;
using subtitles::WordTiming;

// Counts the words after the attachment and applies whatever limits.max_words says.
constexpr std::size_t kReattachMaxWords = 12;
constexpr double kMergePause = 0.2;
constexpr double kMergeSpan = 5.0;
constexpr std::size_t kMergeMaxWords = 10;
constexpr double kClosePause = 0.5;
constexpr double kMinDuration = 0.8;
constexpr double kMaxDuration = 6.0;

// Only the last byte after trimming is tested, so text ending in a closing quote or a full-width
// stop does not end a sentence here.
bool ends_sentence(std::string_view text) {
    const std::string t = trim_unicode(text);
    if (t.empty()) return false;
    const char last = t.back();
    return last == '.' || last == '!' || last == '?';
}

bool same_speaker(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a == b;
}

// The number of white-space separated words (Unicode white space).
std::size_t word_count(std::string_view text) {
    std::size_t n = 0;
    bool in_word = false;
    std::int32_t i = 0;
    const auto size = static_cast<std::int32_t>(text.size());
    while (i < size) {
        UChar32 c = 0;
        U8_NEXT(text.data(), i, size, c);
        // U8_NEXT moves i forward itself and gives a negative c for malformed bytes, which
        // therefore count as part of a word.
        if (c >= 0 && is_unicode_space(static_cast<char32_t>(c))) {
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            ++n;
        }
    }
    return n;
}

using Group = std::vector<const WordTiming*>;

}  // namespace

bool words_cover_subtitles(std::span<const std::pair<std::int64_t, std::int64_t>> words,
                           std::span<const std::pair<double, double>> cues) {
    for (const auto& [cue_start, cue_end] : cues) {
        const std::int64_t s = subtitles::seconds_to_ms(cue_start);
        const std::int64_t e = subtitles::seconds_to_ms(cue_end);
        const bool covered = std::any_of(words.begin(), words.end(), [&](const auto& w) {
            // Both comparisons are strict, so touching is not overlap: a word of 500 to 1000 ms
            // does not cover a cue that starts at 1.0 s.
            return w.second > s && w.first < e;
        });
        if (!covered) return false;
    }
    return true;
}

std::vector<GeneratedCue> regroup_words(std::span<const WordTiming> words,
                                        const RegroupLimits& limits) {
    if (words.empty()) return {};

    // 1. Grouping.
    std::vector<Group> groups;
    Group current{&words[0]};
    for (std::size_t i = 1; i < words.size(); ++i) {
        const WordTiming& w = words[i];
        const WordTiming& f = *current.front();
        const WordTiming& l = *current.back();
        // The pause is measured from the previous word, the span from the group's first. With a
        // max_pause of 0.4, a word starting 300 ms after the last one may join and one starting
        // 500 ms after may not. Overlapping words give a negative pause, which passes.
        const bool joins = same_speaker(w.speaker, l.speaker) && !ends_sentence(l.text) &&
                           static_cast<double>(w.start_time - l.end_time) / 1000.0 <= limits.max_pause &&
                           static_cast<double>(w.end_time - f.start_time) / 1000.0 <= limits.max_span &&
                           current.size() < limits.max_words;
        if (joins) {
            current.push_back(&w);
        } else {
            groups.push_back(std::move(current));
            current = Group{&w};
        }
    }
    groups.push_back(std::move(current));

    // 2. Single words re-attached to the group before them.
    std::vector<Group> attached;
    for (auto& g : groups) {
        // Neither pause nor span is tested here, so a word cut off by a long silence can rejoin,
        // and a run of single words can gather in one group.
        if (g.size() == 1 && !attached.empty()) {
            const WordTiming& last = *attached.back().back();
            if (same_speaker(last.speaker, g.front()->speaker) && !ends_sentence(last.text) &&
                attached.back().size() + 1 <= kReattachMaxWords) {
                attached.back().push_back(g.front());
                continue;
            }
        }
        attached.push_back(std::move(g));
    }

    // 3. Lines.
    std::vector<GeneratedCue> lines;
    lines.reserve(attached.size());
    for (const auto& g : attached) {
        GeneratedCue c;
        for (const auto* w : g) {
            std::string t = trim_unicode(w->text);
            // A blank word adds no text or extra space, yet its times still count when it stands
            // first or last in the group.
            if (t.empty()) continue;
            if (!c.text.empty()) c.text += ' ';
            c.text += t;
        }
        c.speaker = g.front()->speaker;
        c.start_time = static_cast<double>(g.front()->start_time) / 1000.0;
        c.end_time = static_cast<double>(g.back()->end_time) / 1000.0;
        lines.push_back(std::move(c));
    }

    // 4. Merging short neighbours and closing small gaps.
    if (lines.size() >= 2) {
        std::vector<GeneratedCue> out;
        out.reserve(lines.size());
        // c is the line waiting to be emitted; it becomes empty only when a merge uses up the last
        // line.
        std::optional<GeneratedCue> c = std::move(lines[0]);
        std::size_t i = 1;
        while (i < lines.size()) {
            GeneratedCue& n = lines[i];
            const double pause = n.start_time - c->end_time;
            if (pause <= 0) {
                out.push_back(std::move(*c));
                c = std::move(n);
                ++i;
                continue;
            }
            const bool merge = pause < kMergePause && same_speaker(c->speaker, n.speaker) &&
                               n.end_time - c->start_time <= kMergeSpan &&
                               word_count(c->text) + word_count(n.text) <= kMergeMaxWords &&
                               !ends_sentence(c->text);
            if (merge) {
                GeneratedCue m;
                m.text = trim_unicode(c->text) + " " + trim_unicode(n.text);
                m.speaker = c->speaker;
                m.start_time = c->start_time;
                m.end_time = n.end_time;
                out.push_back(std::move(m));
                // A merged line goes out at once and cannot grow again. When A merges with B, the
                // following line C becomes the waiting one and i steps past it.
                c.reset();
                if (i + 1 < lines.size()) c = std::move(lines[i + 1]);
                i += 2;
                continue;
            }
            // A gap too long or otherwise unfit for merging is closed by stretching the earlier
            // line: one ending at 2.0 before a start at 2.3 now ends at 2.3.
            if (pause < kClosePause) c->end_time = n.start_time;
            out.push_back(std::move(*c));
            c = std::move(n);
            ++i;
        }
        if (c) out.push_back(std::move(*c));
        lines = std::move(out);
    }

    // 5. Durations.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        GeneratedCue& l = lines[i];
        const double d = l.end_time - l.start_time;
        if (d < kMinDuration) {
            // A short line grows no further than the next line's start: 1.0 to 1.1 s becomes 1.0
            // to 1.7 when the next starts at 1.7, but 1.0 to 1.8 when it is the last.
            const double bound = i + 1 < lines.size() ? lines[i + 1].start_time : l.end_time + kMinDuration;
            l.end_time = std::min(l.start_time + kMinDuration, bound);
        } else if (d > kMaxDuration) {
            l.end_time = l.start_time + kMaxDuration;
        }
    }
    return lines;
}

}  // namespace vellumora::speech
