/*
 * Holds the quoted includes of a source tree to a table that says which folders each folder may
 * include. parse_table turns the text into a Table or a list of problems, check_tree walks the
 * tree against that Table, and check_copy compares a Markdown rendering with it. During the walk
 * check_file fills two shared collections, the folders in use and the graph of modules inside
 * folders, and check_tree judges cycles and unused allowances only after the last file. Problems
 * are collected, so one run reports many of them. Messages rely on the table's name and line
 * numbers, which parse_table fills in only on success.
 */
#include "layering/layering.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

namespace vellumora::layering {
namespace {

namespace fs = std::filesystem;

// Dropping '\r' lets files with CRLF line ends read like the others. The result is a view into the
// caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        // Blanks at the end of the text leave i and j both at its size, and this test keeps them
        // from adding an empty word.
        if (j > i) out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// A cycle among the lines, as the folders along it with the first repeated at the end.
std::optional<std::vector<std::string>> find_cycle(const Table& table) {
    // Open means the folder is on the path being walked, Done that everything below it was
    // searched without a cycle. Only meeting an Open folder closes a cycle; meeting a Done one
    // just means two folders share a dependency.
    enum class Mark { Unseen, Open, Done };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::optional<std::vector<std::string>> found;
    std::function<void(const std::string&)> visit = [&](const std::string& folder) {
        marks[folder] = Mark::Open;
        path.push_back(folder);
        for (const auto& next : table.allowed.at(folder)) {
            // Once a cycle is found the search unwinds without tidying path and marks, since
            // nothing reads them afterwards.
            if (found) return;
            // Keeps the at() above from throwing on a folder that is named on the right but has no
            // line.
            if (!table.allowed.contains(next)) continue;
            if (marks[next] == Mark::Open) {
                // The path may lead into the cycle from outside, so the part before it is cut off:
                // with a -> b -> c -> b the path is a b c, and the result is b c b.
                auto from = std::find(path.begin(), path.end(), next);
                found = std::vector<std::string>(from, path.end());
                found->push_back(next);
                return;
            }
            if (marks[next] == Mark::Unseen) visit(next);
        }
        path.pop_back();
        marks[folder] = Mark::Done;
    };
    for (const auto& [folder, _] : table.allowed) {
        if (found) break;
        if (marks[folder] == Mark::Unseen) visit(folder);
    }
    return found;
}

// The folder with a line that holds `dir` (components below src/): the longest such line.
std::optional<std::string> folder_of(const std::vector<std::string>& dir, const Table& table) {
    std::string prefix;
    std::optional<std::string> best;
    for (const auto& part : dir) {
        prefix = prefix.empty() ? part : prefix + "/" + part;
        // Goes on to the end even where a prefix has no line, because a deeper one may have it.
        // With lines for a and a/b/c, the folder a/b/c/d belongs to a/b/c and a/b belongs to a.
        if (table.allowed.contains(prefix)) best = prefix;
    }
    return best;
}

std::vector<std::string> components(const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& c : p) out.push_back(c.string());
    return out;
}

bool is_source(const fs::path& p) {
    static const std::set<std::string> kExtensions = {".hpp", ".cpp", ".h", ".cc", ".inl"};
    return kExtensions.contains(p.extension().string());
}

bool hidden(const fs::path& relative) {
    // Looks at the path below src/ only, so a dot folder somewhere above the tree does not hide
    // all of it.
    for (const auto& c : relative) {
        if (c.string().starts_with('.')) return true;
    }
    return false;
}

// The quoted name of an `#include "..."` line, none for any other line.
std::optional<std::string> quoted_include(std::string_view line) {
    line = trim(line);
    if (!line.starts_with('#')) return std::nullopt;
    // Blanks may stand on either side of the '#', as the preprocessor allows.
    line = trim(line.substr(1));
    if (!line.starts_with("include")) return std::nullopt;
    // Skips the 7 letters of "include". An angle-bracket include fails the quote test that
    // follows, so system and library headers named that way are never checked.
    line = trim(line.substr(7));
    if (!line.starts_with('"')) return std::nullopt;
    const auto end = line.find('"', 1);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(1, end - 1));
}

const std::set<std::string>& allowed_of(const std::string& folder, const Table& table) {
    // A static empty set, because the function returns a reference that has to stay valid after
    // the call.
    static const std::set<std::string> kNone;
    const auto it = table.allowed.find(folder);
    return it == table.allowed.end() ? kNone : it->second;
}

std::string allowed_text(const std::string& folder, const Table& table) {
    const auto& others = allowed_of(folder, table);
    if (others.empty()) return folder + " may include only its own folder";
    std::string text = folder + " may include only its own folder and";
    for (const auto& o : others) text += " " + o;
    return text;
}

// The includes between modules of one folder: a module is a file's path below src/ without its
// extension, so a header and its source are one module.
struct ModuleGraph {
    // Only includes that stay within one folder of the table are kept here, and never one from a
    // module to itself. A module that includes no other one in its folder has no key of its own.
    std::map<std::string, std::set<std::string>> edges;
    // The first include of each edge, for the problem that names it.
    std::map<std::pair<std::string, std::string>, Problem> where;
};

std::string module_of(const fs::path& relative) {
    // Gives voice/a for both voice/a.hpp and voice/a.cpp. The generic form uses forward slashes on
    // every platform, which is how the table writes its modules.
    return (relative.parent_path() / relative.stem()).generic_string();
}

// The shortest circle from `start` back to it inside `group`, as the modules along it with
// `start` again at the end.
std::vector<std::string> circle_through(const ModuleGraph& graph,
                                        const std::set<std::string>& group,
                                        const std::string& start) {
    // A breadth-first search, which is why the first way back to start is also a shortest one. The
    // caller must pass a start inside a group of modules that all reach each other: then every
    // member has an entry in edges and a way back exists. Otherwise the lookups with at() would
    // throw.
    std::map<std::string, std::string> came_from;
    std::vector<std::string> queue{start};
    std::string last;
    for (std::size_t i = 0; i < queue.size() && last.empty(); ++i) {
        // A copy, since push_back below may move the queue's strings while v is still in use.
        const std::string v = queue[i];
        for (const auto& w : graph.edges.at(v)) {
            if (!group.contains(w)) continue;
            if (w == start) {
                last = v;
                break;
            }
            // Only the first arrival at a module is recorded and queued, so came_from holds the
            // shortest way to it.
            if (came_from.try_emplace(w, v).second) queue.push_back(w);
        }
    }
    // Built backwards from the module that includes start. For a -> b -> c -> a, last is c, the
    // walk gives c b a, reversing gives a b c, and the final push closes it with a.
    std::vector<std::string> circle{last};
    while (circle.back() != start) circle.push_back(came_from.at(circle.back()));
    std::reverse(circle.begin(), circle.end());
    circle.push_back(start);
    return circle;
}

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : std::string(between)) + p;
    return out;
}

std::string members_text(const std::set<std::string>& members) {
    return joined({members.begin(), members.end()}, " ");
}

// The problem at the include that starts `circle`.
Problem at_circle(const ModuleGraph& graph, const std::vector<std::string>& circle,
                  std::string text) {
    // The first two modules of the circle are an include that exists, and check_file records a
    // place for every edge it adds, so the lookup finds one.
    Problem at = graph.where.at({circle[0], circle[1]});
    at.text = std::move(text);
    return at;
}

// The groups of modules that include each other, directly or around a circle, held to the known
// cycles of the table: a group no line lists is one problem at the include that starts its
// shortest circle; a module that joined a listed group is one at the include that starts its
// shortest circle through the group; a listed group that lost members, split, joined another or
// is gone is one at its line.
void report_module_cycles(const ModuleGraph& graph, const Table& table,
                          std::vector<Problem>& problems) {
    // Tarjan's strongly connected components.
    std::map<std::string, std::size_t> index, low;
    // Mirrors stack for quick lookup; the two must be pushed and popped together.
    std::set<std::string> on_stack;
    std::vector<std::string> stack;
    std::vector<std::set<std::string>> groups;
    std::size_t next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        // index is the order of the first visit, and low the smallest index known to be reachable
        // from here among modules still on the stack.
        index[v] = low[v] = next++;
        stack.push_back(v);
        on_stack.insert(v);
        if (auto it = graph.edges.find(v); it != graph.edges.end()) {
            for (const auto& w : it->second) {
                if (!index.contains(w)) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (on_stack.contains(w)) {
                    // Only modules still on the stack count. One that has left it belongs to a
                    // finished group, and using its index would merge groups that do not reach
                    // each other.
                    low[v] = std::min(low[v], index[w]);
                }
            }
        }
        // An equal low means nothing below v reaches further back, so v is the first visited
        // module of its group and everything above it on the stack is the rest. With a -> b -> a,
        // b ends with low 0 and index 1 and returns; a has 0 for both and pops b and a.
        if (low[v] != index[v]) return;
        std::set<std::string> group;
        for (;;) {
            const std::string w = stack.back();
            stack.pop_back();
            on_stack.erase(w);
            group.insert(w);
            if (w == v) break;
        }
        // A module alone in its group is in no cycle, as edges never lead from a module to itself.
        if (group.size() > 1) groups.push_back(std::move(group));
    };
    for (const auto& [v, _] : graph.edges) {
        if (!index.contains(v)) visit(v);
    }
    const auto line_text = [&](const KnownCycle& known) {
        return table.name + ":" + std::to_string(known.line);
    };
    const auto overlaps = [](const std::set<std::string>& a, const std::set<std::string>& b) {
        return std::any_of(a.begin(), a.end(), [&](const auto& m) { return b.contains(m); });
    };
    for (const auto& group : groups) {
        std::vector<const KnownCycle*> listed;
        for (const auto& known : table.known_cycles) {
            // One shared module is enough to tie a line to a group, so a group that gained or lost
            // members is still compared with its line and not reported as new.
            if (overlaps(known.members, group)) listed.push_back(&known);
        }
        if (listed.empty()) {
            // Sets are ordered, so the circle is told from the alphabetically first module and the
            // message stays the same from run to run.
            const auto circle = circle_through(graph, group, *group.begin());
            problems.push_back(
                at_circle(graph, circle,
                          "the modules include each other in a cycle: " + joined(circle, " -> ")));
            continue;
        }
        if (listed.size() > 1) {
            std::vector<std::string> lines;
            for (const auto* known : listed) lines.push_back(std::to_string(known->line));
            // Reported at the second of the lines, as that is where the first repetition of the
            // group stands. The check for newcomers below still runs.
            problems.push_back({table.name, listed[1]->line,
                                "the known cycles of lines " + joined(lines, ", ") +
                                    " have become one group: " + members_text(group) +
                                    "; list it on one line"});
        }
        for (const auto& m : group) {
            const bool in_a_line = std::any_of(listed.begin(), listed.end(), [&](const auto* k) {
                return k->members.contains(m);
            });
            if (in_a_line) continue;
            // Starting the circle at m places the problem at an include in the newcomer's own
            // files, not in the older members.
            const auto circle = circle_through(graph, group, m);
            problems.push_back(at_circle(graph, circle,
                                         m + " joins the known cycle of " + line_text(*listed[0]) +
                                             ": " + joined(circle, " -> ")));
        }
    }
    // The other direction: the loop above asks whether each group is listed, this one whether each
    // line still describes a group.
    for (const auto& known : table.known_cycles) {
        std::vector<const std::set<std::string>*> now;
        for (const auto& group : groups) {
            if (overlaps(known.members, group)) now.push_back(&group);
        }
        if (now.empty()) {
            problems.push_back(
                {table.name, known.line,
                 "the known cycle " + members_text(known.members) + " is gone; take its line out"});
            continue;
        }
        if (now.size() > 1) {
            std::vector<std::string> parts;
            for (const auto* group : now) parts.push_back(members_text(*group));
            problems.push_back({table.name, known.line,
                                "the known cycle has split into " + joined(parts, " and ") +
                                    "; list each group on a line of its own"});
            // Lost members are not listed after a split, since there is no single group left to
            // compare the line with.
            continue;
        }
        // If the line lists a, b and c but only a and b still include each other, this holds c.
        std::set<std::string> left;
        for (const auto& m : known.members) {
            if (!now[0]->contains(m)) left.insert(m);
        }
        if (!left.empty()) {
            problems.push_back({table.name, known.line,
                                "the known cycle no longer holds " + members_text(left) +
                                    "; take it out of the line"});
        }
    }
}

// Checks the includes of one file, whose includes are held to the line of `folder`.
void check_file(const fs::path& src, const fs::path& relative, const std::string& folder,
                const Table& table, std::vector<Problem>& problems,
                std::map<std::string, std::set<std::string>>& used, ModuleGraph& modules) {
    const std::string name = "src/" + relative.generic_string();
    std::ifstream in(src / relative);
    if (!in) {
        problems.push_back({name, 0, "cannot be read"});
        return;
    }
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        const auto included = quoted_include(line);
        if (!included) continue;
        // As the compiler does, a quoted name is looked for beside the file first, then below src/.
        std::error_code ec;
        fs::path target = relative.parent_path() / *included;
        // In voice/a.cpp, "b.hpp" means voice/b.hpp if that exists and src/b.hpp if not. A name
        // found in neither place is still judged by its path. With the error code, exists answers
        // false on trouble and does not throw.
        if (!fs::exists(src / target, ec)) target = fs::path(*included);
        // Normalizing folds "..", so voice/../platform/x.hpp is held to platform. A target
        // directly below src/ has no folder part, and folder_of finds none for it.
        const auto parts = components(target.lexically_normal().parent_path());
        const auto to = folder_of(parts, table);
        if (!to) {
            problems.push_back(
                {name, number, "includes " + *included + ", which is in no folder of the table"});
            continue;
        }
        if (*to == folder) {
            const std::string from_module = module_of(relative);
            const std::string to_module = module_of(target.lexically_normal());
            // A source file that includes its own header stays within one module and adds no edge.
            if (from_module != to_module) {
                modules.edges[from_module].insert(to_module);
                // try_emplace keeps the place of the first include. check_tree passes the files in
                // sorted order, so that place is the same on every run.
                modules.where.try_emplace({from_module, to_module}, Problem{name, number, ""});
            }
            continue;
        }
        // Recorded before the permission test, which does no harm: check_tree looks up only the
        // folders the table allows.
        used[folder].insert(*to);
        if (allowed_of(folder, table).contains(*to)) continue;
        problems.push_back(
            {name, number,
             "includes " + *included + " (" + *to + "); " + allowed_text(folder, table)});
    }
}

}  // namespace

std::string to_string(const Problem& p) {
    if (p.line == 0) return p.file + ": " + p.text;
    return p.file + ":" + std::to_string(p.line) + ": " + p.text;
}

std::expected<Table, std::vector<Problem>> parse_table(std::string_view text,
                                                       std::string_view name) {
    Table table;
    std::vector<Problem> problems;
    std::map<std::string, std::size_t> line_of;
    std::vector<std::pair<std::size_t, std::string>> named;  // (line, folder on the right)
    std::map<std::string, std::size_t> listed_at;            // a known cycle's module -> its line
    std::size_t number = 0;
    std::istringstream in{std::string(text)};
    std::string raw;
    while (std::getline(in, raw)) {
        ++number;
        std::string_view line = raw;
        // A '#' starts a comment anywhere on the line, so what follows it is cut before the line
        // is split.
        if (const auto hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        line = trim(line);
        if (line.empty()) continue;
        const auto colon = line.find(':');
        const std::string folder(trim(line.substr(0, colon)));
        // Without a colon the substr above has taken the whole line as the folder, and the first
        // test catches that. A blank inside the name usually means a missing colon or two names on
        // the left.
        if (colon == std::string_view::npos || folder.empty() ||
            folder.find_first_of(" \t") != std::string::npos) {
            problems.push_back({std::string(name), number, "expected \"folder: other folders\""});
            continue;
        }
        if (folder == kKnownCycle) {
            KnownCycle known;
            known.line = number;
            auto members = words(line.substr(colon + 1));
            if (std::find(members.begin(), members.end(), "->") != members.end()) {
                problems.push_back({std::string(name), number,
                                    "a known cycle lists its modules, not a circle: \"cycle: "
                                    "folder/a folder/b\""});
                continue;
            }
            for (auto& m : members) {
                const auto slash = m.find('/');
                // A module needs a folder and a name, so "a", "/a" and "a/" are all refused.
                if (slash == 0 || slash == std::string::npos || slash + 1 == m.size()) {
                    problems.push_back({std::string(name), number,
                                        m + " is no module; a known cycle lists its modules, "
                                            "\"cycle: folder/a folder/b\""});
                } else if (const auto at = listed_at.find(m); at != listed_at.end()) {
                    problems.push_back(
                        {std::string(name), number,
                         m + " is listed already (line " + std::to_string(at->second) + ")"});
                } else {
                    // listed_at takes its copy of the name first, because the next line moves it
                    // away.
                    listed_at.emplace(m, number);
                    known.members.insert(std::move(m));
                }
            }
            // Refused names are not counted, so a line can get this problem on top of the ones for
            // its names.
            if (known.members.size() < 2) {
                problems.push_back(
                    {std::string(name), number, "a known cycle lists at least two modules"});
            }
            table.known_cycles.push_back(std::move(known));
            continue;
        }
        if (line_of.contains(folder)) {
            problems.push_back(
                {std::string(name), number,
                 folder + " has a line already (line " + std::to_string(line_of[folder]) + ")"});
            continue;
        }
        line_of[folder] = number;
        // Creates the entry even if nothing follows the colon: such a folder has a line and may
        // include only itself.
        auto& allowed = table.allowed[folder];
        for (auto& other : words(line.substr(colon + 1))) {
            // A folder may always include itself, so naming it is accepted and not stored. Storing
            // it would make find_cycle see a cycle of one.
            if (other == folder) continue;
            named.emplace_back(number, other);
            allowed.insert(std::move(other));
        }
    }
    // Waits until all lines are read, since a folder may be named on the right before its own line
    // comes.
    for (const auto& [at, other] : named) {
        if (!table.allowed.contains(other)) {
            problems.push_back({std::string(name), at, other + " has no line of its own"});
        }
    }
    // Cycles are looked for only in a table with no other problems, so the result is not blurred
    // by lines that were skipped.
    if (problems.empty()) {
        if (auto cycle = find_cycle(table)) {
            // Told from the folder whose line comes first, so the text does not hang on the order
            // of the search.
            cycle->pop_back();
            const auto first = std::min_element(
                cycle->begin(), cycle->end(),
                [&](const auto& a, const auto& b) { return line_of[a] < line_of[b]; });
            // With the repeated end removed, b c becomes c b when c has the earlier line, and the
            // text reads "c -> b -> c".
            std::rotate(cycle->begin(), first, cycle->end());
            std::string text = "the folders include each other in a cycle:";
            for (const auto& folder : *cycle) text += " " + folder + " ->";
            text += " " + cycle->front();
            problems.push_back({std::string(name), line_of[cycle->front()], text});
        }
    }
    if (!problems.empty()) {
        std::sort(problems.begin(), problems.end());
        return std::unexpected(std::move(problems));
    }
    // Moved only now, because the cycle message above still looks up line numbers in it.
    table.line = std::move(line_of);
    table.name = std::string(name);
    return table;
}

Report check_tree(const fs::path& src, const Table& table) {
    Report report;
    std::error_code ec;
    std::vector<fs::path> files;
    // increment reports a failure through ec, where ++ would throw.
    for (fs::recursive_directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(src);
        if (hidden(relative)) {
            // Skipping the entry alone would still descend into a hidden folder, so the descent is
            // called off as well.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files.push_back(relative);
    }
    // A listing that breaks off is one problem among the others, and the files found until then
    // are still checked.
    if (ec) report.problems.push_back({"src", 0, "cannot be listed: " + ec.message()});
    // The order of a directory listing is not specified. Sorting fixes which include counts as the
    // first of an edge, and with it the places named in reports.
    std::sort(files.begin(), files.end());

    std::map<std::string, std::set<std::string>> used;  // folder -> the folders its files include
    ModuleGraph modules;
    for (const auto& relative : files) {
        const std::string name = "src/" + relative.generic_string();
        // Comes before the extension test, so any visible file at the root other than kRootFile is
        // a problem, source or not.
        if (!relative.has_parent_path()) {
            if (relative.string() != kRootFile) {
                report.problems.push_back(
                    {name, 0,
                     "only " + std::string(kRootFile) +
                         " may sit at the root of src/; put the file in its area's folder"});
            } else {
                ++report.files;
                // The root file lies in no folder, so it is held to the line of kRootFileFolder.
                check_file(src, relative, std::string(kRootFileFolder), table, report.problems,
                           used, modules);
            }
            continue;
        }
        if (!is_source(relative)) continue;
        ++report.files;
        const auto folder = folder_of(components(relative.parent_path()), table);
        if (!folder) {
            // Names only the topmost folder of the path: for a/b/x.cpp with no line for a or a/b,
            // the message says a.
            report.problems.push_back({name, 0,
                                       "the folder " + relative.begin()->string() +
                                           " has no line in the layering table"});
            continue;
        }
        check_file(src, relative, *folder, table, report.problems, used, modules);
    }
    report_module_cycles(modules, table, report.problems);
    // A folder allowed but never included is slack: the line no longer says what its folder
    // stands on.
    for (const auto& [folder, allowed] : table.allowed) {
        const auto it = table.line.find(folder);
        const std::size_t at = it == table.line.end() ? 0 : it->second;
        for (const auto& other : allowed) {
            if (used[folder].contains(other)) continue;
            report.problems.push_back(
                {table.name, at,
                 folder + " allows " + other + ", which no file of " + folder + " includes"});
        }
    }
    std::sort(report.problems.begin(), report.problems.end());
    return report;
}

std::vector<Problem> check_copy(std::string_view markdown, std::string_view name,
                                const Table& table) {
    std::vector<Problem> problems;
    std::vector<std::string> order;
    for (const auto& [folder, _] : table.line) order.push_back(folder);
    // table.line is sorted by name, so the order in which the table was written has to be restored
    // from the line numbers.
    std::sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
        return table.line.at(a) < table.line.at(b);
    });
    std::vector<std::string> seen;
    std::size_t line_no = 0;
    std::size_t start = 0;
    while (start <= markdown.size()) {
        // The last line may lack a line end: find then gives npos, min turns it into the size, and
        // start moves one past it, which ends the loop.
        const std::size_t end = std::min(markdown.find('\n', start), markdown.size());
        const std::string_view line = trim(markdown.substr(start, end - start));
        start = end + 1;
        ++line_no;
        // Only lines with a bar at both ends are taken as rows; the surrounding prose is passed
        // over.
        if (line.size() < 2 || line.front() != '|' || line.back() != '|') continue;
        const std::string_view inner = line.substr(1, line.size() - 2);
        const std::size_t bar = inner.find('|');
        if (bar == std::string_view::npos) continue;
        const std::string folder(trim(inner.substr(0, bar)));
        const std::string_view cell = trim(inner.substr(bar + 1));
        // Skips the heading and the rule of dashes below it. An empty first cell is skipped too,
        // as it has no character outside the set.
        if (folder == "folder" || folder.find_first_not_of("-: ") == std::string::npos) continue;
        const auto it = table.allowed.find(folder);
        if (it == table.allowed.end()) {
            problems.push_back({std::string(name), line_no, folder + " has no line in the table"});
            continue;
        }
        seen.push_back(folder);
        std::set<std::string> listed;
        // The dash stands for a folder that may include no other. Read as a name, it would be
        // reported as one the table does not have.
        if (cell != "—") {
            std::size_t from = 0;
            while (from <= cell.size()) {
                const std::size_t comma = std::min(cell.find(',', from), cell.size());
                const auto word = trim(cell.substr(from, comma - from));
                if (!word.empty()) listed.emplace(word);
                from = comma + 1;
            }
        }
        // If the table allows b and c and the row says "b, d", lacks becomes "c" and extra becomes
        // "d", one problem each.
        std::string lacks, extra;
        for (const auto& f : it->second) {
            if (!listed.contains(f)) lacks += (lacks.empty() ? "" : ", ") + f;
        }
        for (const auto& f : listed) {
            if (!it->second.contains(f)) extra += (extra.empty() ? "" : ", ") + f;
        }
        if (!lacks.empty())
            problems.push_back({std::string(name), line_no, folder + " lacks " + lacks});
        if (!extra.empty()) {
            problems.push_back({std::string(name), line_no,
                                folder + " names " + extra + ", which the table does not"});
        }
    }
    for (const auto& folder : order) {
        if (std::find(seen.begin(), seen.end(), folder) == seen.end()) {
            // A missing row has no line to point at, hence 0.
            problems.push_back({std::string(name), 0, "no row for " + folder});
        }
    }
    std::vector<std::string> in_table_order;
    for (const auto& folder : order) {
        if (std::find(seen.begin(), seen.end(), folder) != seen.end())
            in_table_order.push_back(folder);
    }
    // The order is compared only if the rows are otherwise right, so a missing or unknown row is
    // not reported a second time as a wrong order.
    if (problems.empty() && seen != in_table_order) {
        problems.push_back({std::string(name), 0, "the rows are not in the table's order"});
    }
    return problems;
}

}  // namespace vellumora::layering
