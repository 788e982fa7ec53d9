// The table of programs: each name leads to its own row, and each row's option string is one the
// option reader can read.

#include "guard/programs.hpp"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace vellumora::guard {
namespace {

// A name given by two rows would leave the second one unread.
TEST(Programs, EveryNameFindsItsOwnRow) {
    for (const auto& row : program_table()) {
        std::string_view names = row.names;
        while (!names.empty()) {
            const auto bar = names.find('|');
            const auto name = names.substr(0, bar);
            EXPECT_FALSE(name.empty()) << row.names;
            EXPECT_EQ(find_program(name), &row) << name << " in " << row.names;
            names = bar == std::string_view::npos ? std::string_view() : names.substr(bar + 1);
        }
    }
    EXPECT_EQ(find_program("python3.12"), find_program("python"));
    EXPECT_EQ(find_program("nc.openbsd"), find_program("nc"));
    EXPECT_EQ(find_program("no-such-program"), nullptr);
}

// Letters and digits, each followed by nothing, ":", "::" or "#".
TEST(Programs, ShortOptionStringsAreWellFormed) {
    for (const auto& row : program_table()) {
        const std::string_view s = row.short_options;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (c == ':' || c == '#') {
                EXPECT_TRUE(i > 0 && (std::isalnum(static_cast<unsigned char>(s[i - 1])) ||
                                      (c == ':' && s[i - 1] == ':' && i > 1 && s[i - 2] != ':')))
                    << row.names << ": " << s;
                continue;
            }
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << row.names << ": " << s;
        }
    }
}

}  // namespace
}  // namespace vellumora::guard
