#include "agent/shell_refusals.hpp"

#include <array>

namespace vellumora::agent {
namespace {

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
    std::array<bool, static_cast<std::size_t>(SandboxRefusal::Socket) + 1> seen{};
    for (const RefusalWords& row : kRefusalWords) {
        auto& kind_seen = seen[static_cast<std::size_t>(row.kind)];
        if (!kind_seen && (shows(err, row) || shows(out, row))) kind_seen = true;
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i]) found.push_back(static_cast<SandboxRefusal>(i));
    }
    return found;
}

std::string refusal_sentence(SandboxRefusal kind) {
    std::string_view what;
    std::string_view so_that;
    switch (kind) {
        case SandboxRefusal::Write:
            what = "where everything but its working folder and /tmp is read-only";
            so_that = "write there";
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

}  // namespace vellumora::agent
