/*
 * Reduces a robots.txt to a list of path prefixes and tests paths against them by plain,
 * case-sensitive comparison, so an empty list forbids nothing.
 */
#include "agent/robots.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace vellumora::agent {

// `applies` tells whether the current group is meant for every robot. `after_agent` carries a
// match across consecutive user-agent lines, so "*" followed by a named robot still applies;
// another field ends the run. Lines without a colon, blank ones included, change neither flag.
std::vector<std::string> parse_robots_disallow(std::string_view text) {
    std::vector<std::string> rules;
    bool applies = false;
    bool after_agent = false;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        line = trim_unicode_view(line.substr(0, line.find('#')));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view field = trim_unicode_view(line.substr(0, colon));
        const std::string_view value = trim_unicode_view(line.substr(colon + 1));
        if (field.empty()) {
            after_agent = false;
        } else if (ascii_iequals(field, "user-agent")) {
            applies = after_agent || value == "*";
            after_agent = applies;
        } else if (ascii_iequals(field, "disallow")) {
            if (applies) {
                const std::string_view prefix = value.substr(0, value.find('*'));
                // An empty prefix would match every path and close the whole site, so it is
                // dropped.
                if (!prefix.empty()) rules.emplace_back(prefix);
            }
            after_agent = false;
        } else {
            after_agent = false;
        }
    }
    return rules;
}

bool robots_forbids(const std::vector<std::string>& rules, std::string_view path) {
    return std::any_of(rules.begin(), rules.end(),
                       [&](const std::string& rule) { return path.starts_with(rule); });
}

}  // namespace vellumora::agent
