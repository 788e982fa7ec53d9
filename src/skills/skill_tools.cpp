/*
 * Gives the agent its operations on skills: loading, creating and editing them, listing them in
 * the system prompt, and expanding a message that invokes one. Names are resolved against
 * list_skills before a file is read or written, and save_skill and update_skill put their text
 * through the same description and body checks. update_skill works under the file's lock in a
 * fixed order: read, edit, check, back up, write. expand_skill_invocation builds on use_skill and
 * turns its failure into message text. Apart from the files nothing is kept between calls.
 */
#include "skills/skill_tools.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/slug.hpp"
#include "core/store_lock.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "skills/skills.hpp"

namespace vellumora::skills {
namespace {

// These limits count code points, so a cut never falls inside a multi-byte character.
constexpr std::size_t kQuotedPassageChars = 60;
constexpr std::size_t kPromptDescriptionChars = 150;
constexpr std::string_view kInvocationPrefix = "Skill invoked: ";

// Shortens a passage for an error message: 60 code points are quoted whole, while 75 become the
// first 60 and an ellipsis.
std::string quoted_passage(std::string_view passage) {
    if (count_code_points(passage) <= kQuotedPassageChars) return std::string(passage);
    return first_code_points(passage, kQuotedPassageChars) + "\u2026";
}

// Counts matches that do not overlap, as the search resumes after each one: "aa" occurs twice in
// "aaaa". The needle must not be empty, or the search would never advance; apply_skill_edits turns
// such edits away first.
std::size_t count_occurrences(std::string_view text, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
        ++n;
    }
    return n;
}

}  // namespace

// Returns the file's text with its front matter still in place; expand_skill_invocation splits
// that off itself.
Result<std::string> use_skill(const SkillsState& state, std::string_view name) {
    const auto listed = list_skills(state);
    const SkillRef ref = parse_skill_ref(state, name);
    const std::string key = lookup_key(ref);
    // A disabled skill is treated like one that does not exist, and the list of available names
    // below leaves it out too.
    const bool found = std::any_of(listed.begin(), listed.end(), [&](const SkillSummary& s) {
        return s.enabled && s.name == key;
    });
    if (!found) {
        std::string available;
        for (const auto& s : listed) {
            if (!s.enabled) continue;
            if (!available.empty()) available += ", ";
            available += s.name;
        }
        if (available.empty()) {
            return fail(fmt::format("Unknown skill \"{}\". No skills are installed.", name));
        }
        return fail(fmt::format("Unknown skill \"{}\". Available skills: {}", name, available));
    }
    return read_listed_skill_file(
        state, ref, fmt::format("Skill \"{}\" is listed but its file could not be read.", key));
}

// Creates only; an existing skill is never overwritten from here. Name, description and body are
// checked before the skills are listed.
Result<SkillSummary> save_skill(const SkillsState& state, std::string_view name,
                                std::string_view description, std::string_view body) {
    const std::string normalized = normalize_slug(name);
    if (normalized.empty()) return fail("Skill name must contain at least one letter or digit.");
    const std::string trimmed = TRY(check_skill_description(description));
    TRY(check_skill_body(body));
    const auto listed = list_skills(state);
    // Compares normalized names, so two spellings that give the same slug collide. Disabled and
    // built-in skills in the list block the name as well.
    if (std::any_of(listed.begin(), listed.end(),
                    [&](const SkillSummary& s) { return s.name == normalized; })) {
        return fail(fmt::format(
            "A skill named \"{}\" already exists \u2014 this tool only creates new skills. Choose "
            "a different name, or ask the user to edit the existing one.",
            normalized));
    }
    return write_skill_file(state, normalized, trimmed, body);
}

Result<SkillSummary> update_skill(const SkillsState& state, std::string_view name,
                                  const std::optional<std::string>& description,
                                  const std::vector<SkillEdit>& edits) {
    // Uses the name as given, before it is normalized, to see whether it refers to a plugin.
    if (parse_skill_ref(state, name).plugin) {
        return fail(fmt::format(
            "\"{}\" belongs to a plugin and cannot be changed here. Copy it to your own skills "
            "first, then edit the copy.",
            name));
    }
    const std::string normalized = normalize_slug(name);
    const auto listed = list_skills(state);
    const auto it = std::find_if(listed.begin(), listed.end(), [&](const SkillSummary& s) {
        // A name without any letter or digit normalizes to nothing; the guard makes it unknown
        // instead of comparing an empty name.
        return !normalized.empty() && s.name == normalized;
    });
    if (it == listed.end()) return fail(fmt::format("Unknown skill \"{}\".", name));
    if (it->built_in) {
        return fail(fmt::format(
            "\"{}\" is a built-in skill and cannot be changed. Tell the user what you would "
            "change and why.",
            normalized));
    }
    // No plugin part: references to plugins were turned away at the top.
    const SkillRef own{std::nullopt, normalized};
    const auto file = find_skill_file(state.user_skills, normalized);
    if (!file) return fail(fmt::format("Skill \"{}\" file could not be read.", normalized));
    // The edits apply to the text as it is now: another process's update of the same skill
    // waits for this one's write.
    auto file_lock = StoreLock::acquire(*file);
    // The lock is a local object held until the function returns, so it covers the read, the
    // backup and the final write.
    if (!file_lock) return fail(Error::wrap("write skill", file_lock.error()));
    const std::string text = TRY(read_listed_skill_file(
        state, own, fmt::format("Skill \"{}\" file could not be read.", normalized)));
    // Edits see only the body, so a passage quoted from the front matter is reported as not found.
    std::string body = split_front_matter(text).body;
    if (!edits.empty()) body = TRY(apply_skill_edits(body, edits));
    // Without a new description the one in the file is carried over, and it does not pass through
    // check_skill_description again.
    const std::string new_description = description
                                            ? TRY(check_skill_description(*description))
                                            : parse_skill_summary(text, normalized).description;
    // Checked after the edits, since they can empty the body or push it over the limit. Nothing
    // has been written up to here, so a failed edit or check leaves the files as they were.
    TRY(check_skill_body(body));
    // The backup holds the text as read, before any edit. It is written first, and its failure
    // ends the update while the skill file is still untouched.
    if (auto w =
            write_file_atomically(file->parent_path() / kSkillBackupFile, text, Durability::Synced);
        !w) {
        return fail(Error::wrap("back up skill", w.error()));
    }
    return write_skill_file(state, normalized, new_description, trim_unicode(body));
}

// Applies the edits in order to one copy, so a later edit sees the result of earlier ones: on "run
// old", "old" to "new" and then "run new" to "go new" gives "go new". An edit that fails discards
// the whole batch.
Result<std::string> apply_skill_edits(std::string_view body, const std::vector<SkillEdit>& edits) {
    std::string text(body);
    for (const auto& e : edits) {
        if (e.old_text.empty()) return fail("An edit has no text to replace.");
        const std::size_t n = count_occurrences(text, e.old_text);
        if (n == 0) {
            return fail(fmt::format(
                "Could not find this text in the skill: \"{}\". Load the skill with use_skill and "
                "quote it exactly as written.",
                quoted_passage(e.old_text)));
        }
        if (n > 1) {
            return fail(fmt::format(
                "The text \"{}\" appears {} times, so it is unclear which one to change. Quote "
                "more of the surrounding lines to make it unique.",
                quoted_passage(e.old_text), n));
        }
        // n is 1 here, so find cannot return npos, which replace would reject by throwing.
        text.replace(text.find(e.old_text), e.old_text.size(), e.new_text);
    }
    return text;
}

Result<std::string> check_skill_description(std::string_view description) {
    std::string trimmed = trim_unicode(description);
    if (trimmed.empty()) {
        return fail(
            "A skill needs a description saying WHEN to use it \u2014 without one it can never be "
            "selected.");
    }
    // Measured after trimming, so surrounding spaces do not count towards the limit; callers get
    // the trimmed text back.
    const std::size_t n = count_code_points(trimmed);
    if (n > kMaxDescriptionChars) {
        return fail(fmt::format(
            "The description is too long ({} chars, max {}). State only when to use the skill, in "
            "one sentence.",
            n, kMaxDescriptionChars));
    }
    return trimmed;
}

Result<void> check_skill_body(std::string_view body) {
    if (trim_unicode(body).empty()) return fail("A skill needs instructions in its body.");
    // Unlike the emptiness test, the length includes surrounding whitespace.
    const std::size_t n = count_code_points(body);
    if (n > kMaxBodyChars) {
        return fail(fmt::format(
            "The instructions are too long ({} chars, max {}). Keep a skill under about 500 words.",
            n, kMaxBodyChars));
    }
    return {};
}

std::optional<std::string> skills_prompt_section(const std::vector<SkillSummary>& skills) {
    // Pointers into `skills`, valid for this call only. Filtering first lets the cap and the
    // "more" count cover enabled skills alone.
    std::vector<const SkillSummary*> enabled;
    for (const auto& s : skills) {
        if (s.enabled) enabled.push_back(&s);
    }
    if (enabled.empty()) return std::nullopt;
    std::string out =
        "\n\nThe user has saved skills \u2014 reusable instruction sets for tasks they do often. "
        "When a request matches a skill's description, call `use_skill` with its name FIRST and "
        "follow the instructions it returns, even if the user did not name the skill. Available "
        "skills:\n";
    for (std::size_t i = 0; i < enabled.size() && i < kPromptSkills; ++i) {
        out += fmt::format("\u2022 {} \u2014 {}\n", enabled[i]->name,
                           first_code_points(enabled[i]->description, kPromptDescriptionChars));
    }
    // The comparison also keeps the unsigned subtraction from wrapping. With two enabled skills
    // over the cap the line reads "(+2 more skills not shown)".
    if (enabled.size() > kPromptSkills) {
        out += fmt::format("(+{} more skills not shown)\n", enabled.size() - kPromptSkills);
    }
    return out;
}

// "Skill invoked: notes", a newline and "Sum this up" give the name "notes" and the request "Sum
// this up". A message without the prefix comes back unchanged.
std::string expand_skill_invocation(const SkillsState& state, std::string_view message) {
    if (!message.starts_with(kInvocationPrefix)) return std::string(message);
    const std::string_view rest = message.substr(kInvocationPrefix.size());
    const std::size_t lf = rest.find('\n');
    std::string_view first = rest.substr(0, lf);
    if (first.ends_with('\r')) first.remove_suffix(1);
    const std::string name = trim_unicode(first);
    // Without a line break lf is npos, and lf + 1 would wrap to 0 and repeat the name as the
    // request; hence the separate case.
    const std::string request =
        lf == std::string_view::npos ? std::string() : trim_unicode(rest.substr(lf + 1));
    auto text = use_skill(state, name);
    // The failure is written into the message, so the model sees the request together with the
    // reason the skill is missing.
    if (!text) {
        return fmt::format("{}\n\n[Requested skill \"{}\" is not available: {}]", request, name,
                           text.error().text());
    }
    std::string body = split_front_matter(*text).body;
    // use_skill does not limit the length, so a file over the limit is cut here and the cut is
    // marked for the model.
    if (count_code_points(body) > kMaxBodyChars) {
        body = fmt::format("{}\n[skill instructions truncated \u2014 over {} chars]",
                           first_code_points(body, kMaxBodyChars), kMaxBodyChars);
    }
    return fmt::format("{}\n\nFollow these skill instructions (\"{}\"):\n\n---\n{}\n---",
                       request.empty() ? "Apply this skill to the conversation so far." : request,
                       name, body);
}

}  // namespace vellumora::skills
