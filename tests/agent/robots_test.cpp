// The rules of robots.txt that bind the crawler: groups for "*" only, Disallow values cut at
// "*", and the path test.

#include "agent/robots.hpp"

#include <gtest/gtest.h>

namespace vellumora::agent {
namespace {

TEST(Robots, DisallowedPrefixesForEveryRobot) {
    using Rules = std::vector<std::string>;
    const struct {
        std::string text;
        Rules rules;
    } cases[] = {
        {"User-agent: *\nDisallow: /private", {"/private"}},
        {"User-agent: somebot\nDisallow: /", {}},
        {"User-agent: somebot\nUser-agent: *\nDisallow: /tmp", {"/tmp"}},
        {"User-agent: *\nDisallow: /a\nUser-agent: somebot\nDisallow: /b", {"/a"}},
        {"User-agent: *\n\nUser-agent: somebot\nDisallow: /x", {"/x"}},
        {"User-agent: *\n# note\nDisallow: /y", {"/y"}},
        {"User-agent: *\n: x\nUser-agent: somebot\nDisallow: /x", {}},
        {"User-agent: *\nDisallow:\nDisallow: *\nDisallow: /*.pdf", {"/"}},
        {"user-agent: *\nDISALLOW: /x\ndisallow : /y # note\nAllow: /public\nDisallow: /x",
         {"/x", "/y", "/x"}},
        {"User-agent: *\r\nDisallow: /crlf\r\nSitemap: http://a/s.xml\r\nDisallow: /Case",
         {"/crlf", "/Case"}},
        {"Disallow: /before-any-group", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_robots_disallow(c.text), c.rules) << c.text;
}

// The test compares plain text from the path's start, with case and without regard to folder
// borders: "/private" also forbids "/private-notes/a", but not "/public/private".
TEST(Robots, APrefixOfThePathForbidsIt) {
    const std::vector<std::string> rules = {"/private", "/A"};
    EXPECT_TRUE(robots_forbids(rules, "/private"));
    EXPECT_TRUE(robots_forbids(rules, "/private-notes/a"));
    EXPECT_FALSE(robots_forbids(rules, "/a"));
    EXPECT_FALSE(robots_forbids(rules, "/public/private"));
    EXPECT_FALSE(robots_forbids({}, "/private"));
    // A rule of "/" begins every absolute path, so it closes the whole site.
    EXPECT_TRUE(robots_forbids({"/"}, "/anything"));
}

}  // namespace
}  // namespace vellumora::agent
