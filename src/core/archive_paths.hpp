#pragma once
// The one rule for the names of entries in archives we unpack: which names are safe, and the
// path below the destination that a safe name stands for. Callers keep their own allow-lists and
// their own error texts. Pure; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora {

struct EntryPath {
    // The components after "." and empty ones are dropped and each ".." takes back the one
    // before it; empty for the archive's root.
    std::vector<std::string> parts;
    bool folder = false;  // the name ends with "/" or a backslash
};

// The entry's path, or none for an unsafe name: one holding a NUL byte (so pass the raw name
// bytes, not a C string), one that starts at a root ("/" or a backslash, so also a UNC prefix) or
// with a drive ("C:"), or one whose ".." would climb above the top. Components are split at "/"
// and at a backslash alike.
[[nodiscard]] std::optional<EntryPath> safe_entry_path(std::string_view name);

}  // namespace vellumora
