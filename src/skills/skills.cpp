/*
 * Builds one list of skills from several folders and a file of flags, and carries out changes to
 * both. A caller's name passes through parse_skill_ref and lookup_key to match the list, while its
 * file is found by folder name in find_skill. A listing reads the head of each file and repairs
 * bad text; get_skill reads the whole file and refuses it, so a listed skill may still fail to
 * open. Changes of flags take the state's mutex first, then the file's lock.
 */
#include "skills/skills.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/json_fields.hpp"
#include "core/logging.hpp"
#include "core/record_reader.hpp"
#include "core/slug.hpp"
#include "core/store_lock.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "core/unicode.hpp"

namespace vellumora::skills {
namespace {

namespace fs = std::filesystem;

// Bounds a description taken from the body only; one given in the front matter keeps its full
// length.
constexpr std::size_t kSummaryDescriptionChars = 120;
// read_skill_file uses this twice, as the check before the read and as the limit of the read
// itself, since the file can grow between the two. A file of exactly 262,144 bytes passes the
// check.
constexpr std::uintmax_t kMaxSkillFileBytes = 256 * 1024;
constexpr std::uintmax_t kMaxStateFileBytes = 1u << 20;

std::string plugin_message(std::string_view name) {
    return fmt::format(
        "\"{}\" belongs to a plugin and cannot be changed here. Copy it to your own skills first, "
        "then edit the copy.",
        name);
}

std::string unreadable_message(std::string_view key) {
    return fmt::format("Skill \"{}\" file could not be read.", key);
}

// Whether `inner` (canonical) lies in `outer` (canonical), whole components compared.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    // Comparing components rather than characters keeps neighbours apart: "/d/skills-old/a" begins
    // with the text "/d/skills", but its second name "skills-old" differs from "skills", so it is
    // outside. Equal paths count as inside.
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// A POSIX file name is plain bytes and need not be UTF-8; names are made valid here before they
// are compared, normalised or listed.
std::string entry_text(const fs::path& name) { return to_valid_utf8(name.string()); }

// The entries of a folder in listing order; none when it cannot be listed. (Never throws: a
// folder that goes away while it is listed ends the list.)
std::optional<std::vector<fs::path>> folder_entries(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<fs::path> out;
    // When increment fails it turns the iterator into the end iterator, so the entries gathered so
    // far are returned. Only a folder that cannot be opened gives none.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        out.push_back(it->path());
    }
    return out;
}

// The views point into `text`, which must outlive them. "a\r\nb\n" gives "a", "b" and "": the text
// after a final line feed counts as a line, and an empty text gives one empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (end == text.size()) break;
        start = end + 1;
    }
    return out;
}

std::string unquoted(std::string_view raw) {
    std::string v = trim_unicode(raw);
    // The length check keeps a lone quote from serving as both ends. "'Notes'" becomes "Notes"; a
    // value with two different quotes stays as it is.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return v;
}

// The folders a reference's file may be in, in the order they are tried.
std::vector<fs::path> candidate_folders(const SkillsState& state, const SkillRef& ref) {
    if (ref.plugin) {
        // With no plug-ins folder there is nothing to try, and read_listed_skill_file answers with
        // its `missing` text.
        if (!state.plugins) return {};
        return {*state.plugins / *ref.plugin / "skills"};
    }
    // This order must match that of list_skills: the learner's folder wins there, so its file has
    // to be tried first here, or a skill would be shown with the text of another.
    std::vector<fs::path> out{state.user_skills};
    if (state.installed_skills) out.push_back(*state.installed_skills);
    return out;
}

// Both paths are needed because they differ when the entry is a link: reading uses the resolved
// file, deleting uses the entry.
struct FoundSkill {
    fs::path entry;  // the folder's entry, as listed
    fs::path file;   // its "SKILL.md", canonical
};

// Matches the folder's name, not the name in the front matter. Each call walks the folder, because
// an entry may be spelt with capitals: "Notes" on disk is found for "notes".
std::optional<FoundSkill> find_skill(const fs::path& folder, std::string_view name) {
    const std::string wanted = normalize_slug(name);
    if (wanted.empty()) return std::nullopt;
    std::error_code ec;
    // lies_inside needs both sides canonical. If the skills folder itself is reached through a
    // link, an unresolved root would make every file in it look outside.
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    const auto entries = folder_entries(root);
    if (!entries) return std::nullopt;
    for (const auto& entry : *entries) {
        if (to_lower_unicode(entry_text(entry.filename())) != wanted) continue;
        // Resolves links at both levels, the skill's folder and the file in it. If "notes" links
        // to "/srv/x", the result is "/srv/x/SKILL.md", which fails the check against the root
        // below.
        const fs::path file = fs::canonical(entry / kSkillFile, ec);
        if (ec) return std::nullopt;
        if (lies_inside(file, root) && fs::is_regular_file(file, ec)) {
            return FoundSkill{entry, file};
        }
    }
    return std::nullopt;
}

// A skill file's whole text; `key` names the skill in the error of a file too large.
Result<std::string> read_skill_file(const fs::path& file, std::string_view key) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // An error from file_size is passed over on purpose of order: the read that follows meets the
    // same file and reports its own error.
    if (!ec && size > kMaxSkillFileBytes) return fail(unreadable_message(key));
    auto bytes = read_regular_file(file, kMaxSkillFileBytes);
    if (!bytes) return fail(Error::wrap("read skill", bytes.error()));
    if (!is_valid_utf8(*bytes)) return fail("read skill: stream did not contain valid UTF-8");
    return std::move(*bytes);
}

// All or nothing: one entry without a boolean "enabled" fails the whole parse, and the entries
// already gathered are dropped. The expected form is {"notes": {"enabled": false}}.
Result<std::map<std::string, SkillState>> parse_states(std::string_view text) {
    std::map<std::string, SkillState> out;
    TRY(read_json_text(text, [&](const JsonIn& in) {
        return in.map([&](const std::string& name, const JsonIn& v) -> Result<void> {
            SkillState s;
            const RecordField fields[] = {
                {"enabled", FieldRule::Required, [&](const JsonIn& f) -> Result<void> {
                     s.enabled = TRY(f.boolean());
                     return {};
                 }}};
            TRY(v.record("SkillState", fields));
            out[name] = s;
            return {};
        });
    }));
    return out;
}

fs::path state_file(const SkillsState& state) { return state.user_skills / kSkillsStateFile; }

// The flags, or why the file could not be used; a missing file is an empty map.
Result<std::map<std::string, SkillState>> read_states(const SkillsState& state) {
    const fs::path file = state_file(state);
    // A missing file must not be an error, or set_skill_enabled would treat the first change of a
    // flag as damage to the file.
    if (!exists_no_follow(file)) return std::map<std::string, SkillState>{};
    const std::string text = TRY(read_regular_file(file, kMaxStateFileBytes));
    return parse_states(text);
}

// Replaces "state.json" with these flags; errors start with `what`.
Result<void> write_states(const SkillsState& state, const std::map<std::string, SkillState>& states,
                          std::string_view what) {
    Json out = Json::object();
    for (const auto& [n, s] : states) out[n] = Json{{"enabled", s.enabled}};
    auto text = dump_pretty(out);
    // The text is complete before the file is touched, so a failure here leaves the old flags in
    // place.
    if (!text) return fail(Error::wrap(what, text.error()));
    if (auto w = write_file_atomically(state_file(state), *text, Durability::Synced); !w) {
        return fail(Error::wrap(what, w.error()));
    }
    return {};
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const SkillSummary& s) {
    // An ordered_json object keeps the order of insertion, so the order of these assignments is
    // the order of the keys in the output.
    j = OrderedJson::object();
    j["name"] = s.name;
    j["description"] = s.description;
    j["builtIn"] = s.built_in;
    j["enabled"] = s.enabled;
    j["owner"] = or_null(s.owner);
}

// The summary's fields are written beside "body" at the top level, not as a nested object, so a
// field added to SkillSummary has to be added here too.
void to_json(nlohmann::ordered_json& j, const SkillDetail& d) {
    j = OrderedJson::object();
    j["name"] = d.summary.name;
    j["description"] = d.summary.description;
    j["body"] = d.body;
    j["builtIn"] = d.summary.built_in;
    j["enabled"] = d.summary.enabled;
    j["owner"] = or_null(d.summary.owner);
}

FrontMatter split_front_matter(std::string_view text) {
    // Returned when there is no complete block: the whole text is then the body, its first line
    // included.
    const FrontMatter none{std::nullopt, std::string(text)};
    const std::size_t first_lf = text.find('\n');
    if (first_lf == std::string_view::npos) return none;
    std::string_view first = text.substr(0, first_lf);
    while (!first.empty() && is_ascii_space(first.back())) first.remove_suffix(1);
    if (first != "---") return none;
    const std::string_view rest = text.substr(first_lf + 1);
    // For "---\nname: a\n---\nB\n" the rest is "name: a\n---\nB\n": `close` is 7, the front is
    // "name: a", the closing line ends at 11 and the body is "B\n".
    const std::size_t close = rest.find("\n---");
    if (close == std::string_view::npos) return none;
    FrontMatter out;
    out.front = trim_unicode(rest.substr(0, close));
    // The search starts at close + 1 because `close` is itself a line feed, the one before the
    // closing dashes. A closing line that ends the text leaves the body empty.
    const std::size_t line_end = rest.find('\n', close + 1);
    if (line_end != std::string_view::npos) out.body = std::string(rest.substr(line_end + 1));
    return out;
}

ParsedSummary parse_skill_summary(std::string_view text, std::string_view fallback_name) {
    const FrontMatter split = split_front_matter(text);
    std::optional<std::string> name;
    std::optional<std::string> description;
    if (split.front) {
        // Keys count only at the very start of a line, so an indented "name:" is ignored. When a
        // key is repeated, the last one wins.
        for (const auto line : lines_of(*split.front)) {
            if (line.size() < 5) continue;
            if (line.starts_with("name:")) {
                name = unquoted(line.substr(5));
            } else if (line.size() >= 12 && line.starts_with("description:")) {
                description = unquoted(line.substr(12));
            }
        }
    }
    ParsedSummary out;
    if (name) out.name = normalize_slug(*name);
    const auto body_lines = lines_of(split.body);
    // Tests the normalised name, so a "name:" of nothing but punctuation falls through to the
    // heading as an absent one does.
    if (out.name.empty()) {
        for (const auto line : body_lines) {
            if (line.size() >= 2 && line.starts_with("# ")) {
                out.name = normalize_slug(line.substr(2));
                // Only the first "# " heading is tried; if it normalises to nothing, the fallback
                // name is used.
                break;
            }
        }
    }
    if (out.name.empty()) out.name = std::string(fallback_name);
    // Tests presence, not content: an empty "description:" stays empty and is not filled from the
    // body, unlike an empty name.
    if (description) {
        out.description = std::move(*description);
    } else {
        for (const auto line : body_lines) {
            const std::string t = trim_unicode(line);
            if (t.empty() || t.front() == '#' || t == "---") continue;
            out.description = first_code_points(t, kSummaryDescriptionChars);
            break;
        }
    }
    return out;
}

std::vector<SkillSummary> scan_skill_folder(const fs::path& folder, bool built_in,
                                            const std::optional<std::string>& plugin_id) {
    std::vector<SkillSummary> out;
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return out;
    const auto entries = folder_entries(folder);
    if (!entries) return out;
    for (const auto& entry : *entries) {
        if (!fs::is_directory(entry, ec)) continue;
        const fs::path file = entry / kSkillFile;
        if (!fs::is_regular_file(file, ec)) continue;
        const std::string fallback = normalize_slug(entry_text(entry.filename()));
        // The normalised folder name is the last resort for a name, so a folder without one cannot
        // be listed.
        if (fallback.empty()) continue;
        std::string text;
        // What lies outside the skills folder is never read.
        const fs::path real = fs::canonical(file, ec);
        // `ec` reflects the canonical call just above, which clears it on success. A file that
        // leads outside leaves `text` empty, and the skill is still listed, under its folder name.
        if (!ec && lies_inside(real, root)) {
            if (auto bytes = read_regular_file_prefix(real, kSkillSummaryBytes)) {
                // The cut at the byte limit can fall inside a multi-byte character, so the text is
                // repaired rather than refused. Front matter must also close within this part to
                // be recognised.
                text = to_valid_utf8(*bytes);
            }
        }
        const ParsedSummary parsed = parse_skill_summary(text, fallback);
        SkillSummary s;
        if (plugin_id) {
            s.name = *plugin_id + ":" + normalize_slug(parsed.name);
            s.owner = plugin_id;
        } else {
            s.name = parsed.name;
        }
        s.description = parsed.description;
        s.built_in = built_in;
        out.push_back(std::move(s));
    }
    return out;
}

std::map<std::string, SkillState> load_skill_states(const SkillsState& state) {
    auto states = read_states(state);
    // Any failure gives an empty map, so a listing still works with a damaged file and shows its
    // skills as enabled.
    return states ? std::move(*states) : std::map<std::string, SkillState>{};
}

std::vector<SkillSummary> list_skills(const SkillsState& state) {
    const auto states = load_skill_states(state);
    std::map<std::string, SkillSummary> by_name;
    auto add = [&](std::vector<SkillSummary> found) {
        for (auto& s : found) {
            // The key is a copy because `s` is moved in the same call. try_emplace leaves an
            // existing entry alone, which makes the order of the add calls the order of
            // precedence.
            const std::string key = s.name;
            by_name.try_emplace(key, std::move(s));
        }
    };
    add(scan_skill_folder(state.user_skills, false, std::nullopt));
    if (state.installed_skills) add(scan_skill_folder(*state.installed_skills, true, std::nullopt));
    if (state.plugins) {
        std::error_code ec;
        for (const auto& entry : folder_entries(*state.plugins).value_or(std::vector<fs::path>{})) {
            // Hidden folders are the installer's staging and old folders, never a plug-in.
            if (entry.filename().native().starts_with('.') || !fs::is_directory(entry, ec)) {
                continue;
            }
            add(scan_skill_folder(entry / "skills", false, entry_text(entry.filename())));
        }
    }
    std::vector<SkillSummary> out;
    out.reserve(by_name.size());
    for (auto& [name, s] : by_name) {
        // Flags are looked up by the full list name, so "notes" and "p:notes" are switched
        // separately. Entries for skills that are not in the list are ignored.
        if (auto it = states.find(name); it != states.end()) s.enabled = it->second.enabled;
        out.push_back(std::move(s));
    }
    return out;
}

SkillRef parse_skill_ref(const SkillsState& state, std::string_view name) {
    const std::size_t colon = name.find(':');
    // A colon at the end leaves no name for a plug-in's skill, so "x:" is an ordinary name. The
    // split is at the first colon: "a:b:c" has the id "a" and the name "b:c".
    if (colon == std::string_view::npos || colon + 1 == name.size()) {
        return {std::nullopt, std::string(name)};
    }
    const std::string plugin = normalize_slug(name.substr(0, colon));
    std::error_code ec;
    // An empty id, as in ":x", must be ruled out first, since joining an empty name would test the
    // plug-ins folder itself.
    if (!plugin.empty() && state.plugins && fs::is_directory(*state.plugins / plugin, ec)) {
        return {plugin, std::string(name.substr(colon + 1))};
    }
    return {std::nullopt, std::string(name)};
}

std::string lookup_key(const SkillRef& ref) {
    const std::string name = normalize_slug(ref.name);
    return ref.plugin ? *ref.plugin + ":" + name : name;
}

std::optional<fs::path> find_skill_file(const fs::path& folder, std::string_view name) {
    auto found = find_skill(folder, name);
    if (!found) return std::nullopt;
    return std::move(found->file);
}

Result<std::string> read_listed_skill_file(const SkillsState& state, const SkillRef& ref,
                                           std::string_view missing) {
    const std::string key = lookup_key(ref);
    for (const auto& folder : candidate_folders(state, ref)) {
        // The first folder that has the file decides: if reading it fails, that error is returned
        // and later folders are not tried.
        if (auto file = find_skill_file(folder, ref.name)) return read_skill_file(*file, key);
    }
    return fail(std::string(missing));
}

Result<SkillDetail> get_skill(const SkillsState& state, std::string_view name) {
    const SkillRef ref = parse_skill_ref(state, name);
    const std::string key = lookup_key(ref);
    const auto listed = list_skills(state);
    const auto it = std::find_if(listed.begin(), listed.end(),
                                 [&](const SkillSummary& s) { return s.name == key; });
    // The list is consulted before the file, which separates an unknown name from a listed skill
    // whose file cannot be found or read.
    if (it == listed.end()) return fail(fmt::format("Unknown skill \"{}\".", name));
    const std::string text = TRY(read_listed_skill_file(state, ref, unreadable_message(key)));
    return SkillDetail{*it, std::string(trim_unicode_start(split_front_matter(text).body))};
}

Result<SkillSummary> write_skill_file(const SkillsState& state, std::string_view name,
                                      std::string_view description, std::string_view body) {
    if (parse_skill_ref(state, name).plugin) return fail(plugin_message(name));
    const std::string normalized = normalize_slug(name);
    if (normalized.empty()) return fail("Skill name must contain at least one letter or digit.");
    const fs::path folder = state.user_skills / normalized;
    std::error_code ec;
    // An existing folder is no error here, which lets the same call create a skill or replace one.
    // It must run before the canonical calls, which fail on a path that does not exist.
    fs::create_directories(folder, ec);
    if (ec) return fail("create skill dir: " + ec.message());
    // A skill folder that is a link out of the skills folder is not written through.
    const fs::path root = fs::canonical(state.user_skills, ec);
    // Keeps the first error: canonical would clear `ec` on success and hide that the root was not
    // resolved.
    const fs::path real = ec ? fs::path() : fs::canonical(folder, ec);
    if (ec || !lies_inside(real, root)) {
        return fail("create skill dir: the folder lies outside the skills folder");
    }
    std::string one_line(description);
    // A line feed would start a new front matter line. The description "a\nname: b" would rename
    // the skill, since the last "name:" wins in parse_skill_summary; as "a name: b" it stays one
    // value.
    std::replace(one_line.begin(), one_line.end(), '\n', ' ');
    const std::string text =
        fmt::format("---\nname: {}\ndescription: {}\n---\n\n{}\n", normalized, one_line, body);
    if (auto w = write_file_atomically(real / kSkillFile, text, Durability::Synced); !w) {
        return fail(Error::wrap("write skill", w.error()));
    }
    return SkillSummary{normalized, one_line, false, true, std::nullopt};
}

Result<void> delete_skill(const SkillsState& state, std::string_view name) {
    if (parse_skill_ref(state, name).plugin) return fail(plugin_message(name));
    // The learner's folder comes first, so a skill that shares its name with a built-in one can be
    // deleted, after which the built-in one appears in the list.
    if (auto found = find_skill(state.user_skills, name)) {
        std::error_code ec;
        // The entry itself: a link is removed, never what it leads to.
        fs::remove_all(found->entry, ec);
        if (ec) return fail("delete skill: " + ec.message());
        return {};
    }
    if (state.installed_skills && find_skill_file(*state.installed_skills, name)) {
        return fail("This is a built-in skill; it can be disabled but not deleted.");
    }
    return fail(fmt::format("Unknown skill \"{}\".", name));
}

Result<void> set_skill_enabled(const SkillsState& state, std::string_view name, bool enabled) {
    const std::string key = lookup_key(parse_skill_ref(state, name));
    // The mutex is not recursive: the function passed to update_store must not call anything that
    // takes state_lock again. read_states and write_states do not.
    std::scoped_lock guard(state.state_lock);
    // Other processes change the file too: it is read and written under its lock.
    return update_store(state_file(state), [&]() -> Result<void> {
        auto states = read_states(state);
        if (!states) {
            logging::warn("skills", fmt::format("{} unreadable, starting fresh: {}",
                                                kSkillsStateFile, states.error().text()));
            // Has to come before the write below, which replaces the file.
            if (auto moved = set_aside_damaged_file(state_file(state), now_ms())) {
                logging::warn("skills", fmt::format("kept the unreadable {} as {}",
                                                    kSkillsStateFile, moved->filename().string()));
            }
            // Puts a value in place of the error, so that the assignment below has a map to work
            // on.
            states = std::map<std::string, SkillState>{};
        }
        (*states)[key] = SkillState{enabled};
        return write_states(state, *states, "write state");
    });
}

Result<void> forget_skill_states(const SkillsState& state, std::string_view prefix) {
    std::scoped_lock guard(state.state_lock);
    // With no file there are no flags to drop, so none is created.
    if (!exists_no_follow(state_file(state))) return {};
    return update_store(state_file(state), [&]() -> Result<void> {
        auto states = read_states(state);
        // Returning early counts as success and skips the write, so the flags of an unreadable
        // file are not replaced by an empty map.
        if (!states) return {};
        std::erase_if(*states, [&](const auto& entry) {
            // The prefix should end with the colon: "note:" spares "notes:a", while "note" would
            // drop it too. An empty prefix matches every entry.
            return std::string_view(entry.first).starts_with(prefix);
        });
        return write_states(state, *states, "write skill state");
    });
}

PluginContents count_plugin_contents(const fs::path& plugins, std::string_view plugin_id,
                                     const std::vector<std::optional<std::string>>& owners) {
    PluginContents out;
    std::error_code ec;
    const auto entries = folder_entries(plugins / std::string(plugin_id) / "skills");
    for (const auto& entry : entries.value_or(std::vector<fs::path>{})) {
        // Counts folders, not list names: two folders whose front matter gives the same name count
        // as two here but appear once in list_skills.
        if (fs::is_regular_file(entry / kSkillFile, ec)) ++out.skills;
    }
    out.connectors = static_cast<std::size_t>(
        std::count_if(owners.begin(), owners.end(),
                      [&](const std::optional<std::string>& o) { return o && *o == plugin_id; }));
    return out;
}

}  // namespace vellumora::skills
