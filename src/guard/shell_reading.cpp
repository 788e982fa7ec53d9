#include "guard/shell_reading.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "core/paths.hpp"

namespace vellumora::guard {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t npos = std::string_view::npos;

bool one_of(std::string_view w, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), w) != names.end();
}

bool is_option(std::string_view w) { return w.size() > 1 && w[0] == '-'; }

// The pieces of a word that may be paths, split at kPathDelimiters.
template <class F>
void each_piece(std::string_view word, F&& f) {
    std::size_t start = 0;
    while (start < word.size()) {
        const auto end = word.find_first_of(kPathDelimiters, start);
        const auto piece = word.substr(start, end == npos ? npos : end - start);
        start = end == npos ? word.size() : end + 1;
        if (!piece.empty()) f(piece);
    }
}

// The word of an option that makes the program work in another folder ("tar -C dir", "git -C
// dir", "make --directory=dir"); 0 when there is none.
std::size_t folder_option(const std::vector<std::string>& words, std::size_t program) {
    for (std::size_t k = program + 1; k < words.size(); ++k) {
        const std::string_view w = words[k];
        if (w == "--") return 0;
        if (one_of(w, {"-C", "--directory", "--chdir", "--cwd", "--work-tree", "--prefix"})) {
            return k + 1 < words.size() ? k + 1 : 0;
        }
        const auto eq = w.find('=');
        if (eq != npos && one_of(w.substr(0, eq),
                                 {"--directory", "--chdir", "--cwd", "--work-tree", "--prefix"})) {
            return k;
        }
    }
    return 0;
}

// The part of a word as written before the first character only the shell can fix, its "~"
// expanded.
std::string fixed_prefix(std::string_view raw, std::string_view home) {
    const auto cut = raw.find_first_of("*?[{$`'\"\\<>");
    std::string prefix(raw.substr(0, cut));
    if (!home.empty() && (prefix == "~" || prefix.starts_with("~/"))) {
        prefix = std::string(home) + prefix.substr(1);
    }
    return prefix;
}

// Whether a command turns text into other text that its words do not show: a decoder, a
// transformer of characters, printf or echo with escapes, or inline code that may build a path.
bool decodes_text(const LineCommand& lc) {
    const auto& words = lc.command->words;
    if (lc.program >= words.size()) return false;
    const auto has = [&](std::initializer_list<std::string_view> options) {
        return std::any_of(words.begin() + static_cast<std::ptrdiff_t>(lc.program) + 1, words.end(),
                           [&](const std::string& w) { return one_of(w, options); });
    };
    const auto escapes = [&] {
        return std::any_of(words.begin() + static_cast<std::ptrdiff_t>(lc.program) + 1, words.end(),
                           [](const std::string& w) { return w.find('\\') != std::string::npos; });
    };
    const auto name = lc.name;
    if (one_of(name, {"base64", "base32", "basenc"})) return has({"-d", "--decode", "-D"});
    if (name == "xxd") return has({"-r", "-revert"});
    if (one_of(name, {"uudecode", "rev", "tr", "zcat", "bzcat", "xzcat", "gunzip"})) return true;
    if (name == "openssl") return has({"-d", "base64", "enc"});
    if (name == "printf") return escapes();
    if (name == "echo") return has({"-e"}) && escapes();
    return lc.code.has_value() && !lc.code->code.empty() &&
           (names_unfixed_path(*lc.code) || indirect_form(*lc.code).has_value());
}

class Reader {
  public:
    Reader(ShellLine& line) : line(line) {}

    void run() {
        bool after_cd = false;
        line.commands.reserve(line.split.commands.size());
        for (const auto& c : line.split.commands) {
            LineCommand lc;
            lc.command = &c;
            if (c.data) {
                // Text a program reads as data names no path the line goes to.
                lc.program = c.words.size();
                lc.word_places.resize(c.words.size());
                lc.redirect_places.resize(c.redirects.size());
                line.commands.push_back(std::move(lc));
                continue;
            }
            const auto& start = c.start;
            lc.program = start.index;
            lc.from_input = start.from_input;
            if (lc.program < c.words.size()) {
                lc.name = program_name(c.words[lc.program]);
                lc.code = inline_code(c, lc.program);
            }
            // The folder a runner or the program's own option moves to: the words after it
            // run there.
            std::size_t folder = start.folder;
            if (folder == 0) folder = folder_option(c.words, lc.program);
            lc.after_cd = after_cd || folder > 0;
            lc.word_places.resize(c.words.size());
            lc.redirect_places.resize(c.redirects.size());
            for (std::size_t k = 0; k < c.words.size(); ++k) {
                const bool moved = after_cd || (folder > 0 && k > folder);
                lc.word_places[k] = place(c.words[k], c.word_notes[k], lc, k, moved);
            }
            for (std::size_t k = 0; k < c.redirects.size(); ++k) {
                lc.redirect_places[k] =
                    place(c.redirects[k], c.redirect_notes[k], lc, npos, lc.after_cd);
            }
            if (folder > 0 && folder < c.words.size()) folder_change(lc.word_places[folder]);
            // find walks from its starting points: one that holds the home walks into it.
            if (lc.name == "find") {
                for (const auto k : find_starting_points(c.words, lc.program)) {
                    if (lc.word_places[k] & kPlaceAbove) home_reached = true;
                }
            }
            // A link to a place the guard cannot fix may lead into the home.
            if (one_of(lc.name, {"ln", "link"}) ||
                (lc.name == "cp" && std::any_of(c.words.begin(), c.words.end(), [](auto& w) {
                     return w == "-s" || w == "--symbolic-link";
                 }))) {
                for (std::size_t k = lc.program + 1; k < c.words.size(); ++k) {
                    if (!is_option(c.words[k]) && (lc.word_places[k] & kPlaceUnknown)) {
                        home_reached = true;
                    }
                }
            }
            // Text decoded or computed while the line runs (inside a substitution, or handed to
            // xargs) can spell any path, the home among them.
            if (decodes_text(lc)) decoders_inside |= c.depth > 0 ? 1 : 2;
            if (lc.from_input) fed_runner = true;
            if (one_of(lc.name, {"cd", "pushd", "popd", "chdir"})) {
                std::size_t k = lc.program + 1;
                while (k < c.words.size() && (is_option(c.words[k]) || c.words[k] == "--")) ++k;
                if (lc.name == "popd" || k >= c.words.size() || c.words[k] == "-" ||
                    c.words[k].starts_with('+')) {
                    home_reached = true;  // the home, the folder before, or one on the stack
                } else {
                    folder_change(lc.word_places[k]);
                }
                after_cd = true;
            }
            line.commands.push_back(std::move(lc));
        }
        if ((decoders_inside & 1) || ((decoders_inside & 2) && fed_runner)) home_reached = true;
        line.touches_home = home_reached;
        if (!line.touches_home) return;
        for (const auto& lc : line.commands) {
            const auto& c = *lc.command;
            const auto as_written = [](const std::string& word, const WordNote& note) {
                return note.raw.empty() ? word : note.raw;
            };
            for (std::size_t k = 0; k < c.words.size() && line.unknown_word.empty(); ++k) {
                if (lc.word_places[k] & kPlaceUnknown) {
                    line.unknown_word = as_written(c.words[k], c.word_notes[k]);
                }
            }
            for (std::size_t k = 0; k < c.redirects.size() && line.unknown_word.empty(); ++k) {
                if (lc.redirect_places[k] & kPlaceUnknown) {
                    line.unknown_word = as_written(c.redirects[k], c.redirect_notes[k]);
                }
            }
            // Inline code that may build a path the guard cannot fix.
            if (line.unknown_word.empty() && lc.code && !lc.code->code.empty() &&
                names_unfixed_path(*lc.code)) {
                line.unknown_word = "the inline code of " + std::string(lc.name);
            }
            if (line.unknown_word.empty() && lc.from_input && lc.program < c.words.size()) {
                const auto runner = std::find_if(c.words.begin(), c.words.end(), [](auto& w) {
                    return one_of(program_name(w), {"xargs", "parallel"});
                });
                line.unknown_word =
                    "the input of " +
                    std::string(runner == c.words.end() ? "xargs" : program_name(*runner));
            }
            if (!line.unknown_word.empty()) break;
        }
        // A long word is shown by its start.
        constexpr std::size_t kShownBytes = 80;
        if (line.unknown_word.size() > kShownBytes) {
            std::size_t cut = kShownBytes;
            while (cut > 0 && (static_cast<unsigned char>(line.unknown_word[cut]) & 0xC0) == 0x80) {
                --cut;
            }
            line.unknown_word = line.unknown_word.substr(0, cut) + "…";
        }
    }

  private:
    // A folder change to a folder in the home, or to one the guard cannot name, may run what
    // follows in the home.
    void folder_change(std::uint8_t where) {
        if (where & (kPlaceHome | kPlaceUnknown | kPlaceAbove)) home_reached = true;
    }

    // Whether the absolute, normalised `path` holds the home without being in it.
    [[nodiscard]] bool above_home(const std::string& path) const {
        return path != line.home && at_or_inside(line.home, path);
    }

    // Whether `path` (absolute) leads into the home through a link.
    bool links_home(const std::string& path) {
        const auto seen = line.on_disk(path);
        return seen && seen->linked && line.in_home(seen->resolved);
    }

    std::uint8_t place(const std::string& word, const WordNote& note, const LineCommand& lc,
                       std::size_t k, bool moved) {
        std::uint8_t out = 0;
        if (note.unknown != 0) out |= kPlaceUnknown;
        // A bare program name (or a runner's) is looked up in PATH, not taken as a path.
        if (k <= lc.program && k != npos && word.find('/') == std::string::npos &&
            !is_assignment(word)) {
            return out;
        }
        if (line.home.empty()) return out;
        const bool after_cd = moved;
        each_piece(word, [&](std::string_view piece) {
            const bool home_variable = piece.starts_with('~') || piece.starts_with('$');
            if (piece.starts_with('/') || home_variable) {
                const std::string expanded =
                    home_variable ? expand_home(piece, line.home) : std::string(piece);
                if (!expanded.starts_with('/')) return;
                const std::string normal = lexically_normal(expanded);
                if (line.in_home(normal) || (note.unknown == 0 && links_home(normal))) {
                    out |= kPlaceHome;
                } else if (above_home(normal)) {
                    out |= kPlaceAbove;
                }
                return;
            }
            if (after_cd) {
                if (!is_option(word)) out |= kPlaceUnknown;
                return;
            }
            // A relative path stays in the working folder unless it climbs out of it or goes
            // through a link there.
            const bool climbs = piece == ".." || piece.starts_with("../") ||
                                piece.find("/..") != std::string_view::npos;
            if (!climbs && piece.find('/') == std::string_view::npos) return;
            const std::string normal = lexically_normal(line.work + "/" + std::string(piece));
            if (line.in_home(normal) || (note.unknown == 0 && links_home(normal))) {
                out |= kPlaceHome;
            } else if (above_home(normal)) {
                out |= kPlaceAbove;
            }
        });
        if (note.unknown != 0 && !(out & kPlaceHome)) {
            // What the shell will make of the word begins with its fixed part: one whose whole
            // folders lead to the home or above it may end there.
            const std::string prefix = fixed_prefix(note.raw, line.home);
            const auto slash = prefix.rfind('/');
            if (prefix.starts_with('/') && slash != npos) {
                const std::string folder = lexically_normal(prefix.substr(0, slash + 1));
                if (line.in_home(folder) || at_or_inside(line.home, folder) || links_home(folder)) {
                    out |= kPlaceHome;
                }
            } else if (!prefix.starts_with('/') && !prefix.empty() && !after_cd) {
                const std::string folder =
                    lexically_normal(line.work + "/" + prefix.substr(0, slash == npos ? 0 : slash));
                if (line.in_home(folder) || at_or_inside(line.home, folder) ||
                    (slash != npos && links_home(folder))) {
                    out |= kPlaceHome;
                }
            }
        }
        if (out & kPlaceHome) home_reached = true;
        return out;
    }

    ShellLine& line;
    bool home_reached = false;
    int decoders_inside = 0;  // 1: inside a substitution, 2: outside
    bool fed_runner = false;
};

struct CachedLine {
    std::uint64_t round = 0;
    std::string command;
    std::string home;
    std::string work;
    std::shared_ptr<const ShellLine> line;
};

}  // namespace

std::vector<std::size_t> find_starting_points(const std::vector<std::string>& words,
                                              std::size_t program) {
    std::size_t k = program + 1;
    while (k < words.size() &&
           (one_of(words[k], {"-H", "-L", "-P", "-D"}) || words[k].starts_with("-O"))) {
        k += words[k] == "-D" ? 2 : 1;
    }
    std::vector<std::size_t> out;
    for (; k < words.size(); ++k) {
        const std::string_view w = words[k];
        if (w.starts_with('-') || w == "(" || w == "!" || w == ",") break;
        out.push_back(k);
    }
    return out;
}

bool at_or_inside(std::string_view path, std::string_view folder) {
    if (folder.empty()) return false;
    if (folder == "/") return path.starts_with('/');
    return path == folder ||
           (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

bool ShellLine::in_home(std::string_view path) const {
    return !home.empty() && at_or_inside(path, home) && !at_or_inside(path, work);
}

namespace {

// Bumped by each new check, so that no reading (nor what it found on disk) outlives it.
thread_local std::uint64_t round_number = 0;

}  // namespace

std::uint64_t reading_round() { return round_number; }

void begin_shell_reading_round() { ++round_number; }

std::optional<OnDisk> ShellLine::on_disk(std::string_view path) const {
    const std::string key(path);
    if (const auto known = walked.find(key); known != walked.end()) return known->second;
    if (walked.size() >= kMaxLineLookups) return std::nullopt;
    OnDisk out;
    // Each folder on the way from the root, until one is missing (nothing beyond it exists) or
    // is a link (then the whole path is resolved).
    const std::string normal = lexically_normal(path);
    for (std::size_t end = normal.find('/', 1);; end = normal.find('/', end + 1)) {
        const std::string prefix = normal.substr(0, end);
        auto mode = modes.find(prefix);
        if (mode == modes.end()) {
            struct stat st {};
            mode = modes.emplace(prefix, ::lstat(prefix.c_str(), &st) == 0 ? st.st_mode : 0u).first;
            if (end == std::string::npos && S_ISREG(st.st_mode) && st.st_nlink > 1) {
                out.hard_linked = true;
            }
        }
        if (mode->second == 0) break;
        if (S_ISLNK(mode->second)) {
            if (const auto resolved = resolve_links(normal)) {
                out.linked = true;
                out.resolved = lexically_normal(resolved->string());
            }
            break;
        }
        if (end == std::string::npos) break;
    }
    walked.emplace(key, out);
    return out;
}

std::optional<fs::path> resolve_links(fs::path p) {
    std::error_code ec;
    for (int hops = 0; hops < 40; ++hops) {
        if (auto whole = fs::canonical(p, ec); !ec) return whole;
        const auto st = fs::symlink_status(p, ec);
        if (ec || !fs::is_symlink(st)) break;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) return std::nullopt;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    auto resolved = fs::weakly_canonical(p, ec);
    if (ec) return std::nullopt;
    return resolved;
}

std::string shell_working_folder() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    return lexically_normal(base + "/" + std::string(kShellWorkFolderName));
}

std::shared_ptr<const ShellLine> read_shell_line(std::string_view command) {
    std::string home = lexically_normal(home_dir());
    if (!home.starts_with('/') || home == "/") home.clear();
    std::string work = shell_working_folder();
    thread_local CachedLine cached;
    if (cached.line && cached.round == reading_round() && cached.command == command &&
        cached.home == home && cached.work == work) {
        return cached.line;
    }
    auto line = std::make_shared<ShellLine>();
    line->home = home;
    line->work = work;
    line->split = split_shell(command, home);
    Reader(*line).run();
    cached = {reading_round(), std::string(command), std::move(home), std::move(work), line};
    return line;
}

}  // namespace vellumora::guard
