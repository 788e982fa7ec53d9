// A scheduled job's capabilities and their text.

#include "agent/capabilities.hpp"

#include <gtest/gtest.h>

namespace vellumora::agent {
namespace {

using C = Capability;

TEST(Capabilities, OnlyGrantableNamesReadBack) {
    struct Case {
        const char* text;
        std::vector<C> read;
    };
    const Case cases[] = {
        {R"(["web_search","shell","notify"])", {C::WebSearch, C::Notify}},
        {R"( ["notify","notify"] )", {C::Notify, C::Notify}},
        {R"(["Notify","write_file","delete_user_data"])", {}},
        {R"(["notify",1])", {}},
        {R"(["notify"] x)", {}},
        {R"({"notify":true})", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_capabilities(c.text), c.read) << c.text;

    EXPECT_EQ(encode_capabilities({}), "[]");
    const std::vector<C> with_shell{C::ReadLibrary, C::Shell};
    EXPECT_EQ(encode_capabilities(with_shell), R"(["read_library","shell"])");
    EXPECT_EQ(parse_capabilities(encode_capabilities(with_shell)), std::vector<C>{C::ReadLibrary});
}

}  // namespace
}  // namespace vellumora::agent
