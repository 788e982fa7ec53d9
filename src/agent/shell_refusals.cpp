/*
 * Turns what a failed sandboxed command printed into bracketed sentences for the model, through
 * two separate pairs of functions. One scans both output streams for the phrases of kRefusalWords
 * and words each kind of refusal it finds. The other pulls paths out of the command and its
 * output, asks hiding_place which of them the plan hid, and names those places in one sentence.
 * Both searches give nothing for status 0, and no state is kept between calls.
 */
#include "agent/shell_refusals.hpp"

#include <algorithm>
#include <array>

#include "agent/shell_sandbox.hpp"
#include "guard/paths.hpp"

namespace vellumora::agent {
namespace {

// Ends both sentences built here, so it starts in lower case and has no full stop: the callers add
// ".]".
constexpr std::string_view kRemedy =
    "the learner can set \"Run commands\" to \"Ask\" in Settings > AI > Tool permissions, then "
    "press \"Allow\" on the command's card";

bool path_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == '/' || c == '~';
}

// Whether the line names a path in the kernel's own folders.
bool names_kernel_place(std::string_view line) {
    for (std::string_view folder : {std::string_view("/proc/"), std::string_view("/sys/")}) {
        for (std::size_t at = line.find(folder); at != std::string_view::npos;
             at = line.find(folder, at + 1)) {
            // The character before tells a kernel path from the tail of a longer one:
            // "/home/ada/proc/x" holds "/proc/" after an 'a' and does not count, while ":
            // /proc/sys/vm" has a blank before it and does.
            if (at == 0 || !path_character(line[at - 1])) return true;
        }
    }
    return false;
}

std::string_view line_at(std::string_view text, std::size_t at) {
    const std::size_t start = text.rfind('\n', at);
    const std::size_t begin = start == std::string_view::npos ? 0 : start + 1;
    const std::size_t end = text.find('\n', at);
    return text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

bool shows(std::string_view text, const RefusalWords& row) {
    for (std::size_t at = text.find(row.words); at != std::string_view::npos;
         at = text.find(row.words, at + 1)) {
        // A write refused on a kernel line does not end the search: a later line may show the same
        // words for one of the learner's files, and that one counts.
        if (row.kind != SandboxRefusal::Write || !names_kernel_place(line_at(text, at))) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<SandboxRefusal> sandbox_refusals(std::string_view out, std::string_view err,
                                             int status) {
    std::vector<SandboxRefusal> found;
    if (status == 0) return found;
    // One flag for each kind, indexed by its value. The size is taken from Socket, so Socket has
    // to stay the last enumerator.
    std::array<bool, static_cast<std::size_t>(SandboxRefusal::Socket) + 1> seen{};
    for (const RefusalWords& row : kRefusalWords) {
        auto& kind_seen = seen[static_cast<std::size_t>(row.kind)];
        if (!kind_seen && (shows(err, row) || shows(out, row))) kind_seen = true;
    }
    // Reading the flags by index gives the order of the enum, whatever the order of the table's
    // rows or of the output.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i]) found.push_back(static_cast<SandboxRefusal>(i));
    }
    return found;
}

std::string refusal_sentence(SandboxRefusal kind) {
    // Both parts fit one frame, "[The command ran in the sandbox, <what>; to let a command
    // <so_that>, <remedy>.]", so `what` brings its own "where" or "which" and `so_that` starts
    // with a bare verb.
    std::string_view what;
    std::string_view so_that;
    switch (kind) {
        case SandboxRefusal::Write:
            what =
                "where everything is read-only but its working folder and a private /tmp that "
                "ends with the call";
            so_that = "write where the learner's own account may write";
            break;
        case SandboxRefusal::Network:
            what =
                "which has no network but its own loopback, so connections out and name lookups "
                "fail there";
            so_that = "use the network";
            break;
        case SandboxRefusal::Socket:
            what =
                "which refuses Unix sockets, so no local server, agent or daemon can be reached "
                "from it";
            so_that = "reach one";
            break;
    }
    std::string text = "[The command ran in the sandbox, ";
    text += what;
    text += "; to let a command ";
    text += so_that;
    text += ", ";
    text += kRemedy;
    text += ".]";
    return text;
}

namespace {

constexpr std::size_t kMostNamedPlaces = 3;

// A character that may continue a path in a command's words or in what a program printed.
bool path_byte(char c) {
    // Bytes with the high bit set belong to multi-byte UTF-8 characters; counting them keeps a
    // name with an accent or in another script in one piece.
    return path_character(c) || c == '+' || c == '@' || c == '%' || c == ',' ||
           (static_cast<unsigned char>(c) & 0x80) != 0;
}

// The paths `text` names, absolute and normal: "/...", "~/..." and "$HOME/..." or "${HOME}/..."
// where a path's first character may stand.
void named_paths(std::string_view text, std::string_view home, std::vector<std::string>& out) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (at > 0 && path_byte(text[at - 1])) continue;
        std::size_t start = at;
        std::string path;
        if (text[at] == '/') {
            // A path of its own, not the end of a word ("a/b").
        } else if (text.substr(at).starts_with("~/") && !home.empty()) {
            path = home;
            // Starts at the "/" after the "~", so home and rest join with one slash: with home
            // "/home/ada", "~/.aws/credentials," gives "/home/ada/.aws/credentials".
            start = at + 1;
        } else if (const auto length = guard::home_variable_length(text.substr(at));
                   length > 0 && !home.empty() && text.substr(at + length).starts_with('/')) {
            path = home;
            start = at + length;
        } else {
            continue;
        }
        // Full stops and commas at the end are taken as the sentence's punctuation, not the
        // path's, so "/etc/shadow." is read as "/etc/shadow".
        std::size_t end = start;
        while (end < text.size() && path_byte(text[end])) ++end;
        while (end > start && (text[end - 1] == '.' || text[end - 1] == ',')) --end;
        path += text.substr(start, end - start);
        out.push_back(guard::lexically_normal(path));
        at = end;
    }
}

}  // namespace

std::vector<std::string> named_hidden_places(const SandboxPlan& plan, std::string_view home,
                                             std::string_view words, std::string_view out,
                                             std::string_view err, int status) {
    std::vector<std::string> places;
    if (status == 0) return places;
    std::vector<std::string> paths;
    // The command's own words come first, so when more than three places match, those it named
    // itself win over those that only the output shows.
    for (const std::string_view text : {words, err, out}) named_paths(text, home, paths);
    for (const auto& path : paths) {
        const auto place = hiding_place(plan, path);
        if (!place) continue;
        std::string shown = guard::shown_path(*place, home);
        // Compared in the shown form, since several paths may lie in one hidden place:
        // "~/.aws/config" and "~/.aws/credentials" both give "~/.aws" when that folder is hidden.
        if (std::find(places.begin(), places.end(), shown) != places.end()) continue;
        places.push_back(std::move(shown));
        if (places.size() == kMostNamedPlaces) break;
    }
    return places;
}

// Needs at least one place, or the sentence has no subject. Three places read "a, b and c", two "a
// and b".
std::string hidden_places_sentence(const std::vector<std::string>& places) {
    std::string names;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (i > 0) names += i + 1 == places.size() ? " and " : ", ";
        names += places[i];
    }
    const bool one = places.size() == 1;
    std::string text = "[The command ran in the sandbox, where ";
    text += names;
    text += one ? " is" : " are";
    text += " hidden from commands nobody approved; to let a command read ";
    text += one ? "it" : "them";
    text += ", ";
    text += kRemedy;
    text += ".]";
    return text;
}

}  // namespace vellumora::agent
