// The SRT reader and the byte-order-mark aware text decoding.

#include "subtitles/srt.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "support/temp_home.hpp"

namespace vellumora::subtitles {
namespace {

struct ParseCase {
    const char* label;
    std::string text;
    std::vector<SrtCue> expected;
};

void expect_cues(const SrtCues& got, const std::vector<SrtCue>& want, const char* label) {
    ASSERT_EQ(got.size(), want.size()) << label;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << label << " #" << i;
        EXPECT_DOUBLE_EQ(got[i].start, want[i].start) << label << " #" << i;
        EXPECT_DOUBLE_EQ(got[i].end, want[i].end) << label << " #" << i;
    }
}

TEST(SrtParse, Blocks) {
    const std::string two =
        "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nworld\n";
    const std::vector<SrtCue> two_cues{{"Hello", 1.0, 2.5}, {"world", 3.0, 4.0}};
    const ParseCase cases[] = {
        {"lf", two, two_cues},
        {"crlf",
         "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n\r\n2\r\n00:00:03,000 --> "
         "00:00:04,000\r\nworld\r\n",
         two_cues},
        {"cr only",
         "1\r00:00:01,000 --> 00:00:02,500\rHello\r\r2\r00:00:03,000 --> 00:00:04,000\rworld",
         two_cues},
        {"two text lines",
         "7\n00:00:01,000 --> 00:00:02,500\nHello\nworld\n",
         {{"Hello\nworld", 1.0, 2.5}}},
        {"full stops before ms",
         "1\n00:00:01.000 --> 00:00:02.000\nOne\n\n" + two,
         {{"One", 1.0, 2.0}, {"Hello", 1.0, 2.5}, {"world", 3.0, 4.0}}},
        {"full stops and commas mixed in one line",
         "1\n00:00:01.000 --> 00:00:02,250\nOne\n\n2\n00:00:03,000 --> 00:00:04.5\nTwo\n",
         {{"One", 1.0, 2.25}, {"Two", 3.0, 4.005}}},
        {"no number lines",
         "00:00:01,000 --> 00:00:02,000\nOne\nline two\n\n00:00:03,000 --> 00:00:04,000\nTwo\n",
         {{"One\nline two", 1.0, 2.0}, {"Two", 3.0, 4.0}}},
        {"some blocks without a number",
         "00:00:00,500 --> 00:00:00,900\nFirst\n\n" + two,
         {{"First", 0.5, 0.9}, {"Hello", 1.0, 2.5}, {"world", 3.0, 4.0}}},
        {"no blanks around the arrow skipped", "1\n00:00:01,000-->00:00:02,000\nNo\n\n" + two,
         two_cues},
        {"two-line block skipped", "1\n00:00:01,000 --> 00:00:02,000\n\n" + two, two_cues},
        {"timing line alone skipped", "00:00:01,000 --> 00:00:02,000\n\n" + two, two_cues},
        {"blank text skipped", "1\n00:00:01,000 --> 00:00:02,000\n   \t\n\n" + two, {two_cues}},
        {"position hints ignored",
         "1\n00:00:01,000 --> 00:00:02,000  X1:100 X2:600 Y1:050 Y2:100\nOne\n\n" + two,
         {{"One", 1.0, 2.0}, {"Hello", 1.0, 2.5}, {"world", 3.0, 4.0}}},
        {"numbers do not matter",
         "x\n00:00:01,000 --> 00:00:02,500\nHello\n\nx\n00:00:03,000 --> 00:00:04,000\nworld",
         two_cues},
        {"three line feeds",
         "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n\n2\n00:00:03,000 --> 00:00:04,000\nworld",
         two_cues},
        {"markup kept",
         "1\n00:00:00,000 --> 00:00:01,000\n<i>Hi</i> &amp;\n",
         {{"<i>Hi</i> &amp;", 0.0, 1.0}}},
        {"bom stays in front of the number", "\xEF\xBB\xBF" + two, two_cues},
        {"empty", "", {}},
        // Times that are not finite numbers skip their block like any other malformed one.
        {"nan start skipped", "1\nnan:00:01,000 --> 00:00:02,000\nNo\n\n" + two, two_cues},
        {"inf end skipped", "1\n00:00:01,000 --> 00:00:inf,000\nNo\n\n" + two, two_cues},
        {"infinite sum skipped", "1\n1e308:00:01,000 --> 00:00:02,000\nNo\n\n" + two, two_cues},
    };
    for (const auto& c : cases) expect_cues(parse_srt(c.text), c.expected, c.label);
}

// Every block that held text but gave no cue is counted, and the first is shown by its first line
// that is more than a cue number; blank blocks and a file read whole count nothing.
TEST(SrtParse, CountsTheBlocksThatGiveNoCue) {
    const std::string good = "1\n00:00:01,000 --> 00:00:02,000\nGood\n\n";
    const struct {
        const char* label;
        std::string text;
        std::size_t cues, skipped;
        std::string first;
    } cases[] = {
        {"read whole", good + good, 2, 0, ""},
        {"blank blocks", good + "  \n\t\n\n\n" + good, 2, 0, ""},
        {"arrow without blanks", good + "2\n00:00:03,000-->00:00:04,000\nNo\n", 1, 1,
         "00:00:03,000-->00:00:04,000"},
        {"text only blanks", "5\n00:00:03,000 --> 00:00:04,000\n \t\n\n" + good, 1, 1,
         "00:00:03,000 --> 00:00:04,000"},
        {"number alone", "12\n\n" + good, 1, 1, "12"},
        {"the first of several", "Some notes\nabout this file\n\n" + good + "9\nbad --> time\nx\n",
         1, 2, "Some notes"},
        {"long first line cut at a character's edge", std::string(199, 'a') + "\xC3\xA9tail\nx\n",
         0, 1, std::string(199, 'a')},
    };
    for (const auto& c : cases) {
        const auto got = parse_srt(c.text);
        EXPECT_EQ(got.size(), c.cues) << c.label;
        EXPECT_EQ(got.skipped(), c.skipped) << c.label;
        EXPECT_EQ(got.first_skipped_line(), c.first) << c.label;
    }
}

// A separating line that holds only white space (spaces, tabs, a no-break space, an ideographic
// space) ends a block when a cue follows; it must not glue the next cue's number, timing and text
// onto the previous cue.
TEST(SrtParse, WhiteSpaceSeparatorEndsBlock) {
    for (const std::string sep : {" ", "  \t", "\t", "\xC2\xA0", "\xE3\x80\x80 "}) {
        const std::string text = "1\n00:00:01,000 --> 00:00:02,000\nOne\n" + sep +
                                 "\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n" + sep +
                                 "\r\n3\r\n00:00:05,000 --> 00:00:06,000\r\nThree\r\n" + sep +
                                 "\n00:00:07,000 --> 00:00:08,000\nno number\n";
        expect_cues(parse_srt(text),
                    {{"One", 1, 2}, {"Two", 3, 4}, {"Three", 5, 6}, {"no number", 7, 8}},
                    "white-space separator");
    }
}

// A line of white space that no cue follows is text: a blank first text line keeps its cue, and
// a blank line inside a cue's text stays there, even before a line that is only a number.
TEST(SrtParse, WhiteSpaceLineInsideACueIsText) {
    const std::string next = "\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n";
    const ParseCase cases[] = {
        {"blank first text line",
         "1\n00:00:01,000 --> 00:00:02,000\n   \nHello" + next,
         {{"Hello", 1, 2}, {"Two", 3, 4}}},
        {"no-break space first",
         "1\n00:00:01,000 --> 00:00:02,000\n\xC2\xA0\nHello" + next,
         {{"Hello", 1, 2}, {"Two", 3, 4}}},
        {"blank line inside",
         "1\n00:00:01,000 --> 00:00:02,000\nHello\n \nworld" + next,
         {{"Hello\n \nworld", 1, 2}, {"Two", 3, 4}}},
        {"before a number that starts no cue",
         "1\n00:00:01,000 --> 00:00:02,000\nHello\n \n42" + next,
         {{"Hello\n \n42", 1, 2}, {"Two", 3, 4}}},
    };
    for (const auto& c : cases) expect_cues(parse_srt(c.text), c.expected, c.label);
}

// The reader written plainly: the text copied with its line ends made LF, cut into a list of
// lines, each block joined, trimmed and cut into lines again, each time field read by from_chars.
// The reader must answer the same cues for every text.
namespace first_reader {

struct Cue {
    std::string text;
    double start = 0;
    double end = 0;
};

std::optional<double> read_number(std::string_view field) {
    if (field.empty()) return std::nullopt;
    if (is_ascii_space(field.front()) || is_ascii_space(field.back())) return std::nullopt;
    if (field.front() == '+') {
        field.remove_prefix(1);
        if (field.empty() || field.front() == '+' || field.front() == '-') return std::nullopt;
    }
    double v = 0;
    const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec != std::errc() || ptr != field.data() + field.size()) return std::nullopt;
    return v;
}

std::optional<double> parse_time(std::string_view text) {
    auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        const auto colon = text.rfind(':');
        comma = colon == std::string_view::npos ? colon : text.find('.', colon);
    }
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view hms = text.substr(0, comma);
    const auto c1 = hms.find(':');
    if (c1 == std::string_view::npos) return std::nullopt;
    const auto c2 = hms.find(':', c1 + 1);
    if (c2 == std::string_view::npos || hms.find(':', c2 + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto h = read_number(hms.substr(0, c1));
    const auto m = read_number(hms.substr(c1 + 1, c2 - c1 - 1));
    const auto s = read_number(hms.substr(c2 + 1));
    const auto f = read_number(text.substr(comma + 1));
    if (!h || !m || !s || !f) return std::nullopt;
    const double t = *h * 3600.0 + *m * 60.0 + *s + *f / 1000.0;
    if (!std::isfinite(t)) return std::nullopt;
    return t;
}

bool is_blank_line(std::string_view line) { return trim_unicode(line).empty(); }

std::optional<std::pair<double, double>> timing_of(std::string_view line) {
    const auto sep = line.find(" --> ");
    if (sep == std::string_view::npos) return std::nullopt;
    const auto start = parse_time(trim_unicode(line.substr(0, sep)));
    const std::string after = trim_unicode(line.substr(sep + 5));
    const auto end = parse_time(std::string_view(after).substr(0, after.find_first_of(" \t")));
    if (!start || !end) return std::nullopt;
    return std::pair{*start, *end};
}

bool is_cue_number(std::string_view line) {
    const std::string t = trim_unicode(line);
    if (t.empty()) return false;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::vector<std::string_view> split_lines(std::string_view all) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    for (;;) {
        const auto nl = all.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back(all.substr(pos));
            return lines;
        }
        lines.push_back(all.substr(pos, nl - pos));
        pos = nl + 1;
    }
}

void parse_block(std::string_view raw, std::vector<Cue>& out) {
    const std::string block = trim_unicode(raw);
    const auto lines = split_lines(block);
    std::size_t from = 1;
    auto times = timing_of(lines[0]);
    if (!times && lines.size() > 1) {
        times = timing_of(lines[1]);
        from = 2;
    }
    if (!times || lines.size() <= from) return;
    std::string text;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) text.push_back('\n');
        text.append(lines[i]);
    }
    std::string trimmed = trim_unicode(text);
    if (trimmed.empty()) return;
    out.push_back(Cue{std::move(trimmed), times->first, times->second});
}

std::vector<Cue> parse(std::string_view text) {
    std::string norm;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            norm.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            norm.push_back(text[i]);
        }
    }
    const auto lines = split_lines(norm);
    auto cue_starts_at = [&](std::size_t i) {
        while (i < lines.size() && is_blank_line(lines[i])) ++i;
        if (i == lines.size()) return true;
        if (timing_of(lines[i])) return true;
        return is_cue_number(lines[i]) && i + 1 < lines.size() && timing_of(lines[i + 1]);
    };
    std::vector<Cue> out;
    std::string block;
    bool open = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty() || (is_blank_line(line) && open && cue_starts_at(i + 1))) {
            if (open) parse_block(block, out);
            block.clear();
            open = false;
            continue;
        }
        if (open) block.push_back('\n');
        block.append(line);
        open = true;
    }
    if (open) parse_block(block, out);
    return out;
}

}  // namespace first_reader

template <class Cues>
std::string describe(const Cues& cues) {
    std::string out;
    for (const auto& c : cues) {
        out += fmt::format("[{}|{:.17g}|{:.17g}]", c.text, c.start, c.end);
    }
    return out;
}

TEST(SrtParse, AnswersAsTheFirstReaderOnEveryText) {
    // Lines of every kind the reader tells apart, joined by every kind of line end.
    const std::vector<std::string> lines = {
        "1",
        "42",
        " 7 ",
        "00:00:01,000 --> 00:00:02,500",
        "01:02:03,004 --> 01:02:04,999 X1:10",
        " 00:00:05,5 -->  00:00:06,75 ",
        "+1:00:00,000 --> 00:00:00,000",
        "00:00:01.000 --> 00:00:02.000",
        "123456789012345678:00:00,000 --> 0:0:0,0",
        "0000000000000001:00:00,000 --> 0:0:0,0",
        "nan:00:01,000 --> 00:00:02,000",
        "99:59:59,999 --> 0a:00:01,000",
        "-1:00:00,000 --> 00:00:01,00x",
        "Hello",
        "  text with --> an arrow",
        "<i>markup</i> &amp;",
        "",
        " ",
        "\t",
        "\xC2\xA0",
        "\xE3\x80\x80 ",
        "caf\xC3\xA9 \xE2\x80\x94 dash",
        "\xFF bad byte",
    };
    const std::vector<std::string> ends = {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n", "\r\r\n"};
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::size_t> line(0, lines.size() - 1), end(0, ends.size() - 1),
        length(0, 30);
    for (int n = 0; n < 4000; ++n) {
        std::string text;
        if (n % 7 == 0) text += "\xEF\xBB\xBF";
        for (std::size_t k = length(rng); k > 0; --k) text += lines[line(rng)] + ends[end(rng)];
        if (n % 3 == 0) text += lines[line(rng)];  // no line end after the last line
        ASSERT_EQ(describe(parse_srt(text)), describe(first_reader::parse(text))) << text;
    }
    // Long runs of white-space lines, which the reader looks past once per run.
    std::string blanks = "1\n00:00:01,000 --> 00:00:02,000\nOne\n";
    for (int i = 0; i < 5000; ++i) blanks += i % 2 ? " \n" : "\t\r\n";
    blanks += "2\n00:00:03,000 --> 00:00:04,000\nTwo\n";
    for (int i = 0; i < 3000; ++i) blanks += " \n";
    EXPECT_EQ(describe(parse_srt(blanks)), describe(first_reader::parse(blanks)));
}

// Files read as the first reader read them: the bytes checked for UTF-8 when they have no
// byte-order mark, decoded by decode_text_bytes, then parsed. A varied corpus: non-ASCII text of
// several scripts, punctuation, every kind of line end, marks of each kind, stray bytes.
TEST(SrtParseFile, AnswersAsTheFirstReaderOnEveryFile) {
    testing::TempDir dir;
    const std::vector<std::string> lines = {
        "1",
        "12",
        "00:00:01,000 --> 00:00:02,500",
        " 00:01:05,5 -->  00:01:06,75 ",
        "00:00:01.000 --> 00:00:02.000",
        "Hello, world!",
        "\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x94 it\xE2\x80\x99s done\xE2\x80\xA6",
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xBD\xA0\xE5\xA5\xBD "
        "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",
        "<i>caf\xC3\xA9</i> &amp; na\xC3\xAFve",
        "\xF0\x9F\x98\x80 emoji",
        "",
        " ",
        "\xC2\xA0",
        "\xE3\x80\x80",
        "\xFF stray",
        "\xC3",
    };
    const std::vector<std::string> ends = {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n"};
    const std::vector<std::string> marks = {"", "", "\xEF\xBB\xBF"};
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::size_t> line(0, lines.size() - 1), end(0, ends.size() - 1),
        mark(0, marks.size() - 1), length(0, 40);
    const auto file = dir.path() / "corpus.srt";
    for (int n = 0; n < 1500; ++n) {
        std::string bytes = marks[mark(rng)];
        for (std::size_t k = length(rng); k > 0; --k) bytes += lines[line(rng)] + ends[end(rng)];
        testing::write_file(file, bytes);
        const auto got = parse_srt_file(file.string());
        // Only a UTF-16 mark lets bytes through that are not UTF-8; the corpus has none.
        if (!is_valid_utf8(bytes)) {
            ASSERT_FALSE(got) << bytes;
            EXPECT_EQ(got.error().text(), fmt::format("read {}: {}", file.string(), kNotUtf8));
            continue;
        }
        ASSERT_TRUE(got) << got.error().text();
        ASSERT_EQ(describe(*got), describe(first_reader::parse(decode_text_bytes(bytes)))) << bytes;
    }
}

TEST(SrtParse, Times) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"00:00:01,500", 1.5},
        {"01:02:03,004", 3723.004},
        {"00:00:00,5", 0.005},
        {"00:00:01.500", 1.5},
        {"01:02:03.4", 3723.004},
        {"00:00:01.", std::nullopt},
        {"00:00.01,000", std::nullopt},
        {"00:01.500", std::nullopt},
        {"00:01,000", std::nullopt},
        {"00:00:00:01,000", std::nullopt},
        {"aa:00:01,000", std::nullopt},
        {"00:00: 1,000", std::nullopt},
        {"00:00:01,", std::nullopt},
        {"+1:00:00,000", 3600.0},
        {"nan:00:01,000", std::nullopt},
        {"00:00:01,inf", std::nullopt},
        {"00:00:infinity,0", std::nullopt},
        {"1e308:00:00,000", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_srt_time(c.text);
        ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.seconds, 1e-9) << c.text;
        }
    }
}

// Subtitle files as users have them, decoded as the page's reader decodes them: by their
// UTF-16 byte-order mark, else as UTF-8, which a file without a mark or with the UTF-8 mark
// must be (a stray byte behind the UTF-8 mark is refused, not kept as U+FFFD).
TEST(SrtParseFile, DecodesLikeTheSubtitleFileReader) {
    using namespace std::string_literals;
    testing::TempDir dir;
    auto utf16 = [](const std::string& ascii, bool little) {
        std::string out = little ? "\xFF\xFE"s : "\xFE\xFF"s;
        for (char c : ascii) {
            out += little ? std::string{c, '\0'} : std::string{'\0', c};
        }
        return out;
    };
    const std::string cue = "1\r\n00:00:01,000 --> 00:00:02,000\r\nCafe\r\n";
    struct Case {
        const char* label;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"utf-8", "1\n00:00:01,000 --> 00:00:02,000\nCaf\xC3\xA9\n", "Caf\xC3\xA9"},
        {"utf-8 with mark", "\xEF\xBB\xBF" + cue, "Cafe"},
        {"utf-16 le", utf16(cue, true), "Cafe"},
        {"utf-16 be", utf16(cue, false), "Cafe"},
    };
    const auto file = dir.path() / "a.srt";
    for (const auto& c : cases) {
        testing::write_file(file, c.bytes);
        auto cues = parse_srt_file(file.string());
        ASSERT_TRUE(cues) << c.label << ": " << cues.error().text();
        expect_cues(*cues, {{c.text, 1, 2}}, c.label);
    }
    testing::write_file(file,
                        "\xEF\xBB\xBF"
                        "1\n00:00:01,000 --> 00:00:02,000\nCaf\xE9\n");
    auto refused = parse_srt_file(file.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "read " + file.string() + ": " + std::string(kNotUtf8));
}

// Behind a UTF-16 mark the bytes must be whole, paired UTF-16 in the mark's byte order: a lone
// surrogate or an odd last byte refuses the file instead of reading it as U+FFFD or dropping the
// byte; a pair (an emoji) reads.
TEST(SrtParseFile, RefusesUtf16ThatIsNotWholeOrPaired) {
    using namespace std::string_literals;
    testing::TempDir dir;
    // Code units to bytes in the given order, behind that order's mark.
    auto utf16 = [](const std::vector<char16_t>& units, bool little) {
        std::string out = little ? "\xFF\xFE"s : "\xFE\xFF"s;
        for (char16_t u : units) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += little ? std::string{lo, hi} : std::string{hi, lo};
        }
        return out;
    };
    std::vector<char16_t> head;
    for (char c : std::string("1\r\n00:00:01,000 --> 00:00:02,000\r\nHi ")) head.push_back(c);
    auto with = [&](std::vector<char16_t> tail) {
        auto units = head;
        units.insert(units.end(), tail.begin(), tail.end());
        return units;
    };
    struct Case {
        const char* label;
        std::vector<char16_t> units;
        std::string odd;                  // bytes after the units
        std::optional<std::string> text;  // none: refused
    };
    const Case cases[] = {
        {"pair", with({0xD83D, 0xDE00, '\r', '\n'}), "", "Hi \xF0\x9F\x98\x80"},
        {"lone high", with({0xD83D, '!', '\r', '\n'}), "", std::nullopt},
        {"lone high at the end", with({'!', 0xD83D}), "", std::nullopt},
        {"lone low", with({0xDE00, '!', '\r', '\n'}), "", std::nullopt},
        {"reversed pair", with({0xDE00, 0xD83D, '\r', '\n'}), "", std::nullopt},
        {"two highs", with({0xD83D, 0xD83D, 0xDE00}), "", std::nullopt},
        {"odd last byte", with({'!', '\r', '\n'}), "!", std::nullopt},
        {"only the mark and one byte", {}, "x", std::nullopt},
    };
    const auto file = dir.path() / "wide.srt";
    for (const auto& c : cases) {
        for (const bool little : {true, false}) {
            const std::string label = std::string(c.label) + (little ? " (le)" : " (be)");
            testing::write_file(file, utf16(c.units, little) + c.odd);
            const auto got = parse_srt_file(file.string());
            if (!c.text) {
                ASSERT_FALSE(got) << label;
                EXPECT_EQ(got.error().text(), fmt::format("read {}: {}", file.string(), kNotUtf16))
                    << label;
                continue;
            }
            ASSERT_TRUE(got) << label << ": " << got.error().text();
            expect_cues(*got, {{*c.text, 1, 2}}, label.c_str());
        }
    }
}

// Only a regular file of at most 16 MiB is read, and nothing waits: a folder, a device that never
// ends, a pipe without a writer and an oversized file all fail at once with the reader's texts.
TEST(SrtParseFile, RefusesWhatIsNotASubtitleFile) {
    testing::TempDir dir;
    const auto folder = dir.path() / "folder.srt";
    std::filesystem::create_directory(folder);
    const auto pipe = dir.path() / "pipe.srt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto big = dir.path() / "big.srt";
    testing::write_file(big, std::string(17u << 20, 'a'));
    const auto exact = dir.path() / "exact.srt";
    testing::write_file(exact, std::string(kMaxSubtitleFileBytes, '\n'));
    const std::string missing = (dir.path() / "nope.srt").string();
    const std::pair<std::string, std::string> cases[] = {
        {missing, "read " + missing + ": No such file or directory"},
        {folder.string(), "read " + folder.string() + ": Is a directory"},
        {"/dev/zero", "read /dev/zero: not a regular file"},
        {pipe.string(), "read " + pipe.string() + ": not a regular file"},
        {big.string(), big.string() + " is too large (17 MB, max 16 MB)."},
    };
    for (const auto& [path, text] : cases) {
        auto r = parse_srt_file(path);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().text(), text);
    }
    auto read = parse_srt_file(exact.string());
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_TRUE(read->empty());
}

TEST(DecodeTextBytes, ByByteOrderMark) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"\xFF\xFE\x41\x00\x42"s, "A"},
        {"\xFE\xFF\x00\x41"s, "A"},
        {"\xEF\xBB\xBF"s, ""},
        {"\xFF\xFE"s, ""},
        {"\xFF"s, "\xEF\xBF\xBD"},
        {""s, ""},
        {"\xEF\xBB\xBFHi \xC3\xA9"s, "Hi \xC3\xA9"},
        {"a\xC3(b"s, "a\xEF\xBF\xBD(b"},
        // U+1F600 as a surrogate pair, then an unpaired high surrogate.
        {"\xFF\xFE\x3D\xD8\x00\xDE\x3D\xD8"s, "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        {"\xFE\xFF\x00\xE9\x00\x0A"s, "\xC3\xA9\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_text_bytes(c.bytes), c.text);
}

}  // namespace
}  // namespace vellumora::subtitles
