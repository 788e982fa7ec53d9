// The registry of the secrets the process has held, and the masking of text with it.

#include "core/known_secrets.hpp"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace vellumora {
namespace {

TEST(KnownSecrets, EveryFormOfEveryHeldSecretIsMasked) {
    EXPECT_EQ(mask_known_secrets("nothing held yet: abc-secret"), "nothing held yet: abc-secret");
    remember_secret("abc-secret");
    remember_secret("abc-secret-longer");  // holds the first one
    remember_secret("  padded-key\n");     // stored with its white space
    remember_secret("pa\"ss\\word");       // written escaped inside JSON strings
    remember_secret("abc");                // too short to mask anything safely
    const std::pair<std::string, std::string> cases[] = {
        {"abc-secret", "***"},           {"x abc-secretabc-secret y", "x ****** y"},
        {"abc-secret-longer", "***"},    {"key=padded-key;", "key=***;"},
        {"raw pa\"ss\\word", "raw ***"}, {R"({"p":"pa\"ss\\word"})", R"({"p":"***"})"},
        {"abc abcd", "abc abcd"},        {"", ""},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(mask_known_secrets(text), masked) << text;
}

// No byte of any copy of a secret is left: copies that overlap, one inside or across another,
// go as one, and copies that only touch each become one mask.
TEST(KnownSecrets, OverlappingCopiesGoWhole) {
    const SecretMask mask({"abcdef", "defghi", "aaaa", "wxyz"});
    const std::pair<std::string, std::string> cases[] = {
        {"-abcdefghi-", "-***-"},  {"-abcdef-defghi-", "-***-***-"}, {"aaaaaa", "***"},
        {"aaaaaaaa", "***"},       {"wxyzwxyz", "******"},           {"abcde wxy", "abcde wxy"},
        {"xxabcdefgh", "xx***gh"},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(mask.apply(text), masked) << text;
}

// The one pass masks what a search for each secret alone finds, merged as above, on texts made
// of the secrets' own letters (where copies overlap most).
TEST(KnownSecrets, OnePassMasksWhatEachSecretsOwnSearchFinds) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> letter(0, 2);
    const auto word = [&](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('a' + letter(rng));
        return out;
    };
    for (int round = 0; round < 300; ++round) {
        const std::vector<std::string> secrets = {word(4), word(5), word(7)};
        const std::string text = word(200);
        std::vector<std::pair<std::size_t, std::size_t>> copies;
        for (const auto& s : secrets) {
            for (auto at = text.find(s); at != std::string::npos; at = text.find(s, at + 1)) {
                copies.emplace_back(at, at + s.size());
            }
        }
        std::sort(copies.begin(), copies.end());
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (const auto& c : copies) {
            if (!runs.empty() && c.first < runs.back().second) {
                runs.back().second = std::max(runs.back().second, c.second);
            } else {
                runs.push_back(c);
            }
        }
        std::string expected;
        std::size_t copied = 0;
        for (const auto& [from, to] : runs) {
            expected += text.substr(copied, from - copied) + "***";
            copied = to;
        }
        expected += text.substr(copied);
        EXPECT_EQ(SecretMask(secrets).apply(text), expected) << text;
    }
}

}  // namespace
}  // namespace vellumora
