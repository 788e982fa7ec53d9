/*
 * Keeps long tool results out of the conversation while leaving them readable by id. Parking
 * stores a bounded copy under a fresh id and returns a preview with a notice; a later read looks
 * the id up and gives either one window of text or the lines matching a search. Offsets and limits
 * count characters, not bytes, so the kept text carries checkpoints that turn a character index
 * into a byte position. The maps of results and of call ids belong to one store and are emptied
 * together.
 */
#include "agent/parking.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::agent {
namespace {

// The bytes of the character at s[i] (an ill-formed sequence's maximal subpart counts as one).
std::size_t char_bytes(std::string_view s, std::size_t i) {
    // A return of 0 marks an ill-formed sequence, whose length is then taken from maximal. The
    // result is at least 1, so loops that step by it always advance.
    std::size_t maximal = 1;
    const std::size_t n = utf8_sequence_length(s, i, maximal);
    return n != 0 ? n : std::max<std::size_t>(maximal, 1);
}

// The id as the model passed it, quoted in the answers.
std::string missing_id_text(const std::map<std::string, ParkedResult, std::less<>>& results,
                            std::string_view id) {
    if (results.empty()) {
        return fmt::format(
            "No result with id \"{}\" \u2014 nothing has been parked in this turn, so there is "
            "nothing to read. Ids only appear in a tool result that says it was cut.",
            id);
    }
    std::string ids;
    // The map is ordered by text, so the ids are listed as r1, r10, r2 and not by age.
    for (const auto& [key, _] : results) {
        if (!ids.empty()) ids += ", ";
        ids += key;
    }
    return fmt::format(
        "No result with id \"{}\". Parked in this turn: {}. Ids are valid only within the current "
        "turn.",
        id, ids);
}

std::string matching_lines(std::string_view id, const ParkedResult& r,
                           const std::string& contains) {
    // Needle and line are both lowercased, so the match ignores case. The needle is not trimmed:
    // spaces around it have to match too.
    const std::string needle = to_lower_unicode(contains);
    const std::string_view text = r.kept.bytes();
    std::vector<std::string> shown;
    std::size_t count = 0;
    std::size_t number = 0;
    std::size_t start = 0;
    // A final newline adds no empty line: "a\nb\n" gives two lines, since start then equals the
    // size. For a last line without a newline, end + 1 passes the size and ends the loop.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Counts lines that don't match as well, so the number shown is the line's place in the
        // kept text, starting at 1.
        ++number;
        if (to_lower_unicode(line).find(needle) != std::string::npos) {
            // Counting goes on after the list is full, because the header reports the total and
            // how many matches are not listed.
            ++count;
            if (shown.size() < kMatchLines) {
                shown.push_back(fmt::format("{}: {}", number, trim_unicode(line)));
            }
        }
        start = end + 1;
    }
    if (count == 0) {
        return fmt::format(
            "[Result \"{}\": no line contains \"{}\". It is {} characters long \u2014 read it with "
            "an offset instead if the wording might differ.]",
            id, contains, r.total);
    }
    std::string more;
    if (count > kMatchLines) {
        more = fmt::format(" Showing the first {}; {} further matches are not listed.", kMatchLines,
                           count - kMatchLines);
    }
    std::string out =
        fmt::format("[Result \"{}\": {} lines contain \"{}\".{}]\n", id, count, contains, more);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i) out += '\n';
        out += shown[i];
    }
    return out;
}

// Text pieces gathered on the stack and copied into the answer once its size is known. Sized
// for the longest header or footer below: the texts, an id the store made ("r" and at most 20
// digits) and three numbers.
class Pieces {
  public:
    Pieces& text(std::string_view s) {
        // There is no bounds check, so callers may add just the fixed texts and store-made ids the
        // buffer was sized for. A caller-supplied string such as the search text doesn't belong
        // here.
        std::memcpy(buf + used, s.data(), s.size());
        used += s.size();
        return *this;
    }
    Pieces& number(std::size_t n) {
        // to_chars returns the position after the last digit, which gives the new length: with 12
        // bytes used, 4096 takes four more and used becomes 16.
        used = static_cast<std::size_t>(std::to_chars(buf + used, buf + sizeof buf, n).ptr - buf);
        return *this;
    }
    // The view points into this object's buffer, so it must not outlive the object.
    [[nodiscard]] std::string_view view() const { return {buf, used}; }

  private:
    char buf[256];
    std::size_t used = 0;
};

// `id` is the store's own key, so it fits Pieces.
std::string window(std::string_view id, const ParkedResult& r, std::size_t start) {
    const std::size_t kept = r.kept.chars();
    // A start equal to the kept length is already past the last character. The two answers
    // separate a result read to its true end from one whose tail was not kept.
    if (start >= kept) {
        if (r.truncated) {
            return fmt::format(
                "[Result \"{}\" has no more retrievable text: it was {} characters and only the "
                "first {} were kept.]",
                id, r.total, kept);
        }
        return fmt::format("[End of result \"{}\" \u2014 all {} characters have been read.]", id,
                           r.total);
    }
    // A window is read often and is mostly one copy of the body: the answer is allocated once at
    // its size and written by three copies, its header and footer made on the stack.
    const std::size_t end = std::min(kept, start + kWindowChars);
    // The window is half open, from start up to but excluding end. The footer offers end as the
    // next offset, so consecutive windows neither overlap nor leave a gap.
    const std::string_view body = r.kept.slice(start, end);
    Pieces head;
    head.text("[Result \"").text(id).text("\", characters ").number(start).text("\u2013");
    head.number(end).text(" of ").number(r.total).text(".]\n");
    Pieces foot;
    if (end < kept) {
        foot.text("\n[").number(kept - end);
        foot.text(" characters left \u2014 call read_tool_result with id \"").text(id);
        foot.text("\" and offset ").number(end).text(".]");
    } else if (r.truncated) {
        foot.text("\n[End of what was kept. The result was ").number(r.total);
        foot.text(" characters; everything past ").number(kept);
        foot.text(" was dropped and cannot be retrieved.]");
    } else {
        foot.text("\n[End of result \"").text(id).text("\".]");
    }
    const std::string_view a = head.view();
    const std::string_view c = foot.view();
    std::string out;
    // Unlike a plain resize, this does not zero the bytes first. The callback must fill all n
    // bytes, and its return value sets the final length.
    out.resize_and_overwrite(a.size() + body.size() + c.size(), [&](char* p, std::size_t n) {
        std::memcpy(p, a.data(), a.size());
        std::memcpy(p + a.size(), body.data(), body.size());
        std::memcpy(p + a.size() + body.size(), c.data(), c.size());
        return n;
    });
    return out;
}

}  // namespace

std::size_t preview_limit_for(std::string_view tool) {
    return tool == "web_crawl" ? kCrawlPreviewChars : kPreviewChars;
}

IndexedText::IndexedText(std::string_view text, std::size_t max_chars) {
    std::size_t i = 0;
    while (i < text.size() && count < max_chars) {
        // Records the byte position of every kCheckpointChars-th character, starting with
        // character 0. Positions are stored in 32 bits, so the kept text must stay under 4 GiB.
        if (count % kCheckpointChars == 0) checkpoints.push_back(static_cast<std::uint32_t>(i));
        i += char_bytes(text, i);
        ++count;
    }
    data.assign(text.substr(0, std::min(i, text.size())));
}

std::size_t IndexedText::byte_of(std::size_t index) const {
    // Also prevents a read past the checkpoints. With a step of 4 and 8 characters there are two
    // entries, for 0 and 4, and index 8 would ask for a third.
    if (index >= count) return data.size();
    // Jumps to the nearest checkpoint at or before the index and walks the rest: with a step of 4,
    // index 10 starts at checkpoint 2 and moves two characters.
    std::size_t i = checkpoints[index / kCheckpointChars];
    for (std::size_t k = index % kCheckpointChars; k > 0; --k) i += char_bytes(data, i);
    return i;
}

std::string_view IndexedText::slice(std::size_t from, std::size_t to) const {
    // After this clamp, a from beyond the end also gives an empty view. The view refers to data
    // and is valid while this object lives unchanged.
    to = std::min(to, count);
    if (from >= to) return {};
    const std::size_t a = byte_of(from);
    const std::size_t b = byte_of(to);
    return std::string_view(data).substr(a, b - a);
}

std::string ParkedResults::park_tool_result(std::string_view tool, std::string_view call_id,
                                            std::string_view text, std::size_t preview_limit) {
    const std::size_t total = count_code_points(text);
    if (total <= kParkAboveChars) return std::string(text);
    const std::string id = fmt::format("r{}", ++counter);
    ParkedResult r;
    r.tool = std::string(tool);
    r.kept = IndexedText(text, kKeptChars);
    // Where a read without an offset resumes. For a parked text of 50000 characters and a preview
    // limit of 8000 it is 8000, and the notice reports 42000 remaining.
    r.shown = std::min(total, preview_limit);
    r.total = total;
    r.truncated = total > kKeptChars;
    // A result that fits its preview limit is returned whole but still stored, so it can be found
    // by call id later.
    const bool cut = preview_limit < total;
    std::string out;
    if (cut) {
        out = first_code_points(text, preview_limit);
        std::string extra;
        if (r.truncated) {
            extra = fmt::format(
                " Only the first {} characters were kept, so the very end of this result is not "
                "retrievable.",
                kKeptChars);
        }
        out += fmt::format(
            "\n[Cut at {} of {} characters. The remaining {} are held as result id \"{}\" \u2014 "
            "call read_tool_result with id \"{}\" to read on, or pass `contains` to search it.{}]",
            preview_limit, total, total - preview_limit, id, id, extra);
    } else {
        out = std::string(text);
    }
    results.emplace(id, std::move(r));
    // If a call id comes again, it points to the newer result; the older one stays readable under
    // its own id. An empty call id is not linked.
    if (!call_id.empty()) by_call[std::string(call_id)] = id;
    return out;
}

Result<std::string> ParkedResults::read_parked_result(
    std::string_view id, std::optional<std::uint64_t> offset,
    const std::optional<std::string>& contains) const {
    const auto it = results.find(id);
    if (it == results.end()) return fail(missing_id_text(results, id));
    const ParkedResult& r = it->second;
    // A non-empty search takes precedence over the offset; an empty one is treated as absent.
    if (contains && !contains->empty()) return matching_lines(id, r, *contains);
    // The clamp matters where size_t is narrower than 64 bits: a plain cast to 32 bits would turn
    // 4294967296 into 0 and restart the reading instead of reporting the end.
    const std::size_t start = offset ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                           *offset, std::numeric_limits<std::size_t>::max()))
                                     : r.shown;
    return window(it->first, r, start);
}

std::optional<std::string> ParkedResults::earlier_result_notice(std::string_view call_id) const {
    const auto by = by_call.find(std::string(call_id));
    if (by == by_call.end()) return std::nullopt;
    const auto it = results.find(by->second);
    if (it == results.end()) return std::nullopt;
    // The notice names offset 0 because a read without an offset would resume after the preview,
    // which has left the conversation too.
    return fmt::format(
        "[An earlier {} result, {} characters, was moved out of the conversation to make room. It "
        "is not lost \u2014 call read_tool_result with id \"{}\" and offset 0 to read it from the "
        "start, or pass `contains` to search it.]",
        it->second.tool, it->second.total, it->first);
}

void ParkedResults::clear() {
    // The counter is not reset, so ids keep rising and an id from before the clear cannot match a
    // newer result.
    results.clear();
    by_call.clear();
}

Result<std::string> read_tool_result(const ParkedResults& store, const nlohmann::json& arguments) {
    const nlohmann::json* id = nullptr;
    // Also guards the lookups below: arguments that are not an object leave id null and return
    // before them.
    if (arguments.is_object()) {
        const auto it = arguments.find("id");
        if (it != arguments.end() && it->is_string()) id = &*it;
    }
    if (!id || id->get_ref<const std::string&>().empty()) {
        return fail("missing id \u2014 pass the result id named in the cut notice.");
    }
    std::optional<std::uint64_t> offset;
    const auto o = arguments.find("offset");
    if (o != arguments.end()) {
        // Parsed non-negative integers are stored as unsigned, while a value built in code may be
        // signed, hence two branches. A negative number, a fraction or a string such as "100" is
        // ignored, and reading resumes after the preview.
        if (o->is_number_unsigned()) {
            offset = o->get<std::uint64_t>();
        } else if (o->is_number_integer() && o->get<std::int64_t>() >= 0) {
            offset = static_cast<std::uint64_t>(o->get<std::int64_t>());
        }
    }
    std::optional<std::string> contains;
    const auto c = arguments.find("contains");
    if (c != arguments.end() && c->is_string()) contains = c->get<std::string>();
    return store.read_parked_result(id->get_ref<const std::string&>(), offset, contains);
}

std::string cap_result_text(std::string text) {
    // Cheap test first: fewer bytes than the limit means fewer characters too.
    if (text.size() <= kMaxResultChars) return text;
    // Walks whole characters so the cut never splits a sequence: with a limit of 3, "éééé" is 8
    // bytes long and is cut at byte 6. Text with more bytes than the limit but not more characters
    // comes out whole.
    std::size_t i = 0;
    std::size_t n = 0;
    while (i < text.size() && n < kMaxResultChars) {
        i += char_bytes(text, i);
        ++n;
    }
    text.resize(std::min(i, text.size()));
    return text;
}

}  // namespace vellumora::agent
