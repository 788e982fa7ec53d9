// The framing of streamed replies: however the bytes are cut into chunks, the same payloads come
// out, with their characters whole.

#include <gtest/gtest.h>

#include "llm/event_stream.hpp"

namespace vellumora::llm {
namespace {

// Feeds byte chunks in order to one EventStreamDecoder and checks which payloads come out. The
// decoder hands each payload to a callback as a string_view, so it is copied into a string here.
// The first failed push ends the loop: payloads gathered before it are still returned, and the
// error text is stored if the caller passed a pointer.
std::vector<std::string> decode(const std::vector<std::string_view>& chunks, std::size_t limit = kMaxEventBytes,
                                std::string* error = nullptr) {
    EventStreamDecoder d(limit);
    std::vector<std::string> out;
    for (auto c : chunks) {
        auto r = d.push(c, [&](std::string_view p) { out.emplace_back(p); });
        if (!r) {
            if (error) *error = r.error().text();
            break;
        }
    }
    return out;
}

TEST(EventStream, EveryCutOfTheBytesGivesTheSamePayloads) {
    // The last data line has no line end, so it must yield no payload.
    const std::string stream =
        "event: message\ndata: {\"a\":\"caf\xC3\xA9\"}\n\n"
        "  data:  spaced  \r\n\r\n"
        "data: one\ndata: two\n\n"
        ": comment\ndata:\xE2\x80\x83nbsp-trimmed\n\n"
        "data: lone-cr\r\r"
        "data: bad \xFF\xC3 bytes \xF0\x9F\x98\x80\n\n"
        "data:x\ndatum: no\ndata:\n\n"
        "data: unfinished";
    // Two data lines in one event stay two payloads, each bad byte becomes one U+FFFD, and an
    // empty data line gives an empty payload.
    const std::vector<std::string> expected = {
        "{\"a\":\"caf\xC3\xA9\"}", "spaced", "one", "two", "nbsp-trimmed", "lone-cr",
        "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes \xF0\x9F\x98\x80", "x", ""};
    EXPECT_EQ(decode({stream}), expected);
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        const std::string_view s = stream;
        EXPECT_EQ(decode({s.substr(0, cut), s.substr(cut)}), expected) << "cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < stream.size(); ++i) bytes.push_back(std::string_view(stream).substr(i, 1));
    EXPECT_EQ(decode(bytes), expected);
}

TEST(EventStream, AnEventPastTheLimitFails) {
    std::string error;
    // 106 bytes with no line end fit the limit of 150; the second copy makes 212 and fails.
    const std::string big = "data: " + std::string(100, 'x');
    EXPECT_TRUE(decode({big, big}, 150, &error).empty());
    EXPECT_EQ(error, "event exceeds 150 bytes");
    error.clear();
    EXPECT_EQ(decode({"data: " + std::string(50, 'y') + "\n\n", "data: z\n\n"}, 150, &error).size(), 2u);
    EXPECT_TRUE(error.empty());
}

}  // namespace
}  // namespace vellumora::llm
