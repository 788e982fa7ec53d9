// Quick readers of the small JSON texts that card rows store (tags, grammar readings, feature
// maps): they read the plain shapes the program itself writes in one pass, without building a
// JSON tree, and answer none for anything else (an escape they do not know, a number, a nested
// value, a key given twice, white space they do not expect), so that the caller falls back to the
// strict reader. Whatever they accept, the strict reader accepts with the same result. Pure;
// safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumora::json_scan {

// ["a","b"]: an array of strings.
[[nodiscard]] std::optional<std::vector<std::string>> string_array(std::string_view text);
// {"k":"v",...}: an object of strings, keys all different.
[[nodiscard]] std::optional<std::map<std::string, std::string>> string_map(std::string_view text);
// [{"pos":"p","form":"f"},...]: an array of objects with exactly these two keys.
[[nodiscard]] std::optional<std::vector<std::pair<std::string, std::string>>> pos_form_array(
    std::string_view text);

}  // namespace vellumora::json_scan
