#pragma once
// The one slug form of names that become folder names, list keys and ids.

#include <string>
#include <string_view>

namespace vellumora {

// A name brought to one slug form (folder and list names of skills, connector and plug-in ids):
// trimmed, leading "/" and "$" removed, lower-cased; white space, "/" and "\" become "-"; only
// ASCII letters and digits, "-", "_" kept ("." is dropped, but breaks a run of "-"); no "-" twice
// in a row; no "-", "." or "_" at either end. "My Skill!" gives "my-skill", "café" "caf"; a
// name of other letters only, "".
[[nodiscard]] std::string normalize_slug(std::string_view name);

}  // namespace vellumora
