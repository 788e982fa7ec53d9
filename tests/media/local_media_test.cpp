// Library media answers (which files, which byte ranges) and the speaker-picture scheme's
// refusals, against a real database and real files.

#include "media/local_media.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "db/pool.hpp"
#include "media/fixture.hpp"
#include "media/speaker_images.hpp"
#include "media/videos.hpp"
#include "schema/open.hpp"

namespace vellumora::media {
namespace {

// The URI path that names `file`: "/" and the percent-encoded absolute path.
std::string uri_path(const std::filesystem::path& file) {
    // The slash put in front is the URI's own and is dropped again on decoding, so an absolute
    // file keeps the slash it starts with: "//home/a b.webm" decodes to "/home/a b.webm".
    return "/" + testing::percent_encoded(file);
}

// 1,000 bytes whose value at each offset is known.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    // The values run a, h, o, v, c and so on, and repeat only after 26 bytes because 7 and 26
    // share no factor. A range read from the wrong offset therefore shows up in the bytes unless
    // it is off by a multiple of 26.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
    return s;
}

// Collects the bytes an answer stands for by reading its file, offset and length through
// RangeReader. The 64-byte buffer is smaller than the ranges most callers ask for, so a 100-byte
// range needs at least two reads and the joins between reads are tested too.
std::string read_answer(const MediaAnswer& a) {
    auto reader = RangeReader::open(a.file, a.offset, a.length);
    EXPECT_TRUE(reader.has_value());
    // The checks here are EXPECT, not ASSERT, because ASSERT returns without a value and does not
    // compile in a function that returns a string. The early return keeps a failed open from being
    // dereferenced.
    if (!reader) return {};
    std::string out;
    char buf[64];
    while (true) {
        auto n = reader->read(buf, sizeof buf);
        EXPECT_TRUE(n.has_value());
        // Zero bytes marks the end of the range. A read error must leave the loop as well, and is
        // tested first because *n is only valid when there is a value.
        if (!n || *n == 0) break;
        out.append(buf, *n);
    }
    return out;
}

TEST(DecideRange, FollowsHttpRangeRules) {
    using K = RangeKind;
    // Whole rows expect start 0 and the full size as length; Unsatisfiable rows expect 0 for both.
    struct Case {
        std::optional<std::string_view> header;
        std::uint64_t size;
        K kind;
        std::uint64_t start;
        std::uint64_t length;
    };
    // The end of a range is inclusive, so 100-199 is 100 bytes. An end past the file is clipped:
    // 900-5000 of 1000 gives 900 to 999. A suffix counts from the end, so -300 starts at 700, and
    // -5000 covers the whole file yet stays Partial. 18446744073709551615 is the largest 64-bit
    // value, so it parses and lies past the end, while 99999999999999999999 does not fit and the
    // header is ignored.
    const Case cases[] = {
        {std::nullopt, 1000, K::Whole, 0, 1000},
        {"bytes=0-", 1000, K::Partial, 0, 1000},
        {"bytes=100-199", 1000, K::Partial, 100, 100},
        {"bytes=999-999", 1000, K::Partial, 999, 1},
        {"bytes=900-5000", 1000, K::Partial, 900, 100},
        {"bytes=-300", 1000, K::Partial, 700, 300},
        {"bytes=-5000", 1000, K::Partial, 0, 1000},
        {"Bytes=0-9", 1000, K::Partial, 0, 10},
        {" bytes= 5-9 ", 1000, K::Partial, 5, 5},
        {"bytes=1000-", 1000, K::Unsatisfiable, 0, 0},
        {"bytes=5000-6000", 1000, K::Unsatisfiable, 0, 0},
        {"bytes=-0", 1000, K::Unsatisfiable, 0, 0},
        {"bytes=18446744073709551615-", 1000, K::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, K::Unsatisfiable, 0, 0},
        {"bytes=-10", 0, K::Unsatisfiable, 0, 0},
        {std::nullopt, 0, K::Whole, 0, 0},
        // Malformed or unsupported values are ignored: the whole file.
        {"bytes=500-100", 1000, K::Whole, 0, 1000},
        {"bytes=0-10,20-30", 1000, K::Whole, 0, 1000},
        {"items=0-9", 1000, K::Whole, 0, 1000},
        {"bytes=abc-", 1000, K::Whole, 0, 1000},
        {"bytes=+5-9", 1000, K::Whole, 0, 1000},
        {"bytes=5", 1000, K::Whole, 0, 1000},
        {"bytes=-", 1000, K::Whole, 0, 1000},
        {"bytes=", 1000, K::Whole, 0, 1000},
        {"bytes=99999999999999999999-", 1000, K::Whole, 0, 1000},
        {"bytes=0-99999999999999999999", 1000, K::Whole, 0, 1000},
    };
    for (const auto& c : cases) {
        const auto d = decide_range(c.header, c.size);
        // The size is part of the label because "bytes=0-" appears with both 1000 and 0 and must
        // give different results.
        const std::string label =
            std::string(c.header.value_or("<none>")) + " of " + std::to_string(c.size);
        EXPECT_EQ(d.kind, c.kind) << label;
        EXPECT_EQ(d.start, c.start) << label;
        EXPECT_EQ(d.length, c.length) << label;
    }
}

TEST(PercentDecodePath, DecodesOrRefuses) {
    struct Case {
        std::string_view in;
        std::optional<std::string> out;
    };
    // One leading slash is removed and the rest decoded, with hex digits in either case and "+"
    // left as it is. Refused are an empty rest, an escape cut short, digits that are not hex, a
    // byte sequence that is not UTF-8 (%FF) and a NUL byte, which would end the name early in a C
    // file call.
    const Case cases[] = {
        {"/%2Fhome%2fa.webm", "/home/a.webm"},
        {"//home/a b.webm", "/home/a b.webm"},
        {"/a+b%5Cc", "a+b\\c"},
        {"/%C3%A9t%C3%A9.mp4", "\xC3\xA9t\xC3\xA9.mp4"},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"/a%2", std::nullopt},
        {"/a%", std::nullopt},
        {"/a%zz", std::nullopt},
        {"/%FF.mp4", std::nullopt},
        {"/a%00.mp4", std::nullopt},
    };
    // Comparing the optionals themselves covers both outcomes: a refused path must equal nullopt,
    // not an empty string.
    for (const auto& c : cases) EXPECT_EQ(percent_decode_path(c.in), c.out) << c.in;
}

TEST(MediaContentType, ByLowerCasedExtension) {
    // An unknown extension and a missing one share the fallback type, so a caller gets a type for
    // these names too.
    const std::pair<const char*, const char*> cases[] = {
        {"a.mp4", "video/mp4"},
        {"a.M4V", "video/mp4"},
        {"a.webm", "video/webm"},
        {"a.MKV", "video/x-matroska"},
        {"a.mka", "video/x-matroska"},
        {"a.aiff", "audio/wav"},
        {"a.opus", "audio/ogg"},
        {"a.m2ts", "video/mp2t"},
        {"a.txt", "application/octet-stream"},
        {"noext", "application/octet-stream"},
    };
    for (const auto& [file, type] : cases) EXPECT_EQ(media_content_type(file), type) << file;
}

// Gives each test a 1000-byte clip that exists on disk and is also recorded in the library. Tests
// that need a refused file make one without the library row.
class LocalMediaTest : public testing::MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        clip = make_file("clip.webm", pattern(1000));
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // clip the library does not know.
        ASSERT_TRUE(media::upsert_video_by_path(pool(), clip.string(), "clip"));
    }
    // Sends the request as a percent-encoded URI path, so decoding is exercised on each call.
    // Leaving out the range stands for a request without a Range header.
    MediaAnswer get(const std::filesystem::path& file,
                    std::optional<std::string_view> range = std::nullopt) {
        const std::string path = uri_path(file);
        return serve_local_media({path, range}, pool());
    }
    std::filesystem::path clip;
};

TEST_F(LocalMediaTest, ServesLibraryFilesWholeOrByRange) {
    auto whole = get(clip);
    EXPECT_EQ(whole.status, 200);
    const std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", "video/webm"}, {"Accept-Ranges", "bytes"}, {"Content-Length", "1000"}};
    // The whole list is compared, so an extra header or a changed order fails as well.
    EXPECT_EQ(whole.headers, headers);
    EXPECT_EQ(read_answer(whole), pattern(1000));

    auto part = get(clip, "bytes=100-199");
    EXPECT_EQ(part.status, 206);
    // The name is in lower case here and in mixed case below; both must find the same header,
    // because HTTP header names ignore case.
    EXPECT_EQ(part.header("content-range"), "bytes 100-199/1000");
    EXPECT_EQ(part.header("Content-Length"), "100");
    EXPECT_EQ(read_answer(part), pattern(1000).substr(100, 100));

    auto tail = get(clip, "bytes=-300");
    EXPECT_EQ(tail.header("Content-Range"), "bytes 700-999/1000");
    EXPECT_EQ(read_answer(tail), pattern(1000).substr(700));

    // The start lies past the last byte, 999, so nothing can be sent. The star in Content-Range
    // stands in place of a range and the size after it tells the client what it may ask for.
    auto beyond = get(clip, "bytes=5000-");
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.header("Content-Range"), "bytes */1000");
    EXPECT_FALSE(beyond.has_file_body());

    // A query or fragment after the path does not change the file.
    const std::string with_query = uri_path(clip) + "?t=3#x";
    EXPECT_EQ(serve_local_media({with_query, std::nullopt}, pool()).status, 200);
}

TEST_F(LocalMediaTest, JudgesLinksAndParentPartsByTheCanonicalFile) {
    const auto link = dir->path() / "elsewhere.webm";
    std::filesystem::create_symlink(clip, link);
    EXPECT_EQ(get(link).status, 200);
    // The answer carries the resolved file, not the link that was asked for, so the file that was
    // judged is also the one to be read.
    EXPECT_EQ(get(link).file, std::filesystem::canonical(clip));
    // The path is resolved through the file system, not by striking out "sub/.." as text. The same
    // request succeeds below once the folder exists.
    EXPECT_EQ(get(media_dir / "sub" / ".." / "clip.webm").status, 404);  // "sub" does not exist
    std::filesystem::create_directories(media_dir / "sub");
    EXPECT_EQ(get(media_dir / "sub" / ".." / "clip.webm").status, 200);
}

TEST_F(LocalMediaTest, RefusesWhatIsNotALibraryFile) {
    // This file lies in the same folder as the clip but gets no library row. The row is what
    // grants access, not the folder.
    const auto stranger = make_file("stranger.webm", "x");
    // A link that looks like a library file but leads elsewhere.
    const auto lure = dir->path() / "lure.webm";
    std::filesystem::create_symlink(stranger, lure);
    std::filesystem::create_directories(media_dir / "folder.webm");
    // A library row alone is not enough: this one names a folder, which has no bytes to serve and
    // is answered with 404.
    ASSERT_TRUE(media::upsert_video_by_path(pool(), (media_dir / "folder.webm").string(), "dir"));
    struct Case {
        std::string path;
        int status;
        const char* text;
    };
    // A file that exists but is not allowed gives 403. A path that cannot be decoded, does not
    // exist or is no regular file gives 404.
    const Case cases[] = {
        {uri_path(stranger), 403, "Forbidden"},
        {uri_path(lure), 403, "Forbidden"},
        {uri_path(schema::database_path()), 403, "Forbidden"},
        {uri_path(media_dir / "missing.webm"), 404, "Not Found"},
        {uri_path(media_dir / "folder.webm"), 404, "Not Found"},
        {"/", 404, "Not Found"},
        {"/%2Fetc%2", 404, "Not Found"},
        {"/%FF", 404, "Not Found"},
    };
    for (const auto& c : cases) {
        // Each request carries a valid range, which must not turn a refusal into a partial answer
        // or add range headers to it.
        auto a = serve_local_media({c.path, "bytes=0-"}, pool());
        EXPECT_EQ(a.status, c.status) << c.path;
        EXPECT_EQ(a.text, c.text) << c.path;
        EXPECT_TRUE(a.headers.empty()) << c.path;
        EXPECT_FALSE(a.has_file_body()) << c.path;
    }
}

// Takes need no library row. What counts is a .wav extension, in either case, and a resolved place
// below the recordings folder at any depth; failing one of the two gives 403.
TEST_F(LocalMediaTest, ServesRecordedTakesOnly) {
    const auto recordings = data_dir() / "recordings";
    std::filesystem::create_directories(recordings / "deeper");
    const auto take = recordings / "pron_1.wav";
    testing::write_file(take, "RIFF");
    testing::write_file(recordings / "deeper" / "b.WAV", "RIFF");
    testing::write_file(recordings / "notes.txt", "x");
    // The name begins with "recordings", so a plain text prefix check would wrongly let this
    // folder's file through.
    std::filesystem::create_directories(data_dir() / "recordings_old");
    testing::write_file(data_dir() / "recordings_old" / "c.wav", "RIFF");
    // A link in the folder that leads out of it is judged by where it leads.
    const auto outside = make_file("outside.wav", "RIFF");
    std::filesystem::create_symlink(outside, recordings / "lure.wav");

    auto a = get(take);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Type"), "audio/wav");
    EXPECT_EQ(get(recordings / "deeper" / "b.WAV").status, 200);
    EXPECT_EQ(get(recordings / "notes.txt").status, 403);
    EXPECT_EQ(get(data_dir() / "recordings_old" / "c.wav").status, 403);
    EXPECT_EQ(get(recordings / "lure.wav").status, 403);
    // A path that leaves the folder and comes back resolves to the same take, so ".." is not
    // refused for itself.
    EXPECT_EQ(get(recordings / ".." / "recordings" / "pron_1.wav").status, 200);
}

// A mined sentence card's clip plays in the page, through a link too; a file beside it that no
// card names does not.
TEST_F(LocalMediaTest, ServesSentenceCardClips) {
    const auto clips = dir->path() / "sentence_mines";
    std::filesystem::create_directories(clips);
    const auto clip_file = clips / "sc_1.mp3";
    const auto other = clips / "sc_2.mp3";
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the file is requested.
    std::ofstream(clip_file) << "clip";
    std::ofstream(other) << "other";
    // The card stores its clip path through this link while the first request uses the real
    // folder. The two match only if the stored path is resolved too.
    const auto link = dir->path() / "clips";
    std::filesystem::create_directory_symlink(clips, link);
    {
        // The block ends the life of the connection before the requests below use the pool
        // themselves.
        auto conn = db::db_conn(pool());
        ASSERT_TRUE(conn);
        auto r = (*conn)->execute(
            "INSERT INTO sentence_cards (card_id, subtitle_id, text, start_ms, end_ms, created_at, "
            "clip_audio_path) VALUES ('sc_1', 1, 'x', 0, 1, 0, ?1)",
            (link / "sc_1.mp3").string());
        ASSERT_TRUE(r) << r.error().text();
    }
    auto a = get(clip_file);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Type"), "audio/mpeg");
    EXPECT_EQ(read_answer(a), "clip");
    EXPECT_EQ(get(link / "sc_1.mp3").status, 200);
    EXPECT_EQ(get(other).status, 403);
}

TEST_F(LocalMediaTest, ReaderFailsWhenTheFileShrinks) {
    auto a = get(clip, "bytes=0-");
    auto reader = RangeReader::open(a.file, a.offset, a.length);
    ASSERT_TRUE(reader.has_value());
    // The reader was opened for 1000 bytes and the file now holds 10. The first read has to fail
    // instead of passing off 10 bytes as a normal piece, since the answer already promised a
    // length of 1000.
    std::filesystem::resize_file(clip, 10);
    char buf[100];
    auto n = reader->read(buf, sizeof buf);
    EXPECT_FALSE(n.has_value());
    if (!n) {
        EXPECT_EQ(n.error().text(), "Failed to read file");
    }

    auto missing = RangeReader::open(media_dir / "none.webm", 0, 1);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "Failed to open file");
}

TEST_F(LocalMediaTest, PathWithinRootsComparesWholeComponents) {
    std::filesystem::create_directories(media_dir / "ab");
    std::filesystem::create_directories(media_dir / "abc");
    const auto inside = make_file("ab/x.webm");
    const auto sibling = make_file("abc/x.webm");
    // As text, this root is also the beginning of the "abc" folder's path, which is what the
    // sibling check relies on.
    const auto root = media_dir / "ab";
    // The file is made canonical by the caller, while the roots are handed over as they are.
    EXPECT_TRUE(path_within_roots(std::filesystem::canonical(inside), {root}));
    EXPECT_FALSE(path_within_roots(std::filesystem::canonical(sibling), {root}));
    // A root that cannot be made canonical is skipped, not a match for everything.
    EXPECT_TRUE(path_within_roots(std::filesystem::canonical(inside), {media_dir / "gone", root}));
    EXPECT_FALSE(path_within_roots(std::filesystem::canonical(inside), {media_dir / "gone"}));
    // With no roots nothing is inside, so an empty list refuses instead of allowing.
    EXPECT_FALSE(path_within_roots(std::filesystem::canonical(inside), {}));
}

class SpeakerImageTest : public testing::MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        // The card_media folder is not created here; put() makes it when a test first writes a
        // card's picture.
        roots = speaker_image_roots();
        std::filesystem::create_directories(roots.speaker_images);
        std::filesystem::create_directories(roots.media_cache / "42");
    }
    // Creates missing parent folders and returns the path, so a test can write a file and build
    // its URI from the result.
    std::filesystem::path put(const std::filesystem::path& p, const std::string& content) {
        std::filesystem::create_directories(p.parent_path());
        testing::write_file(p, content);
        return p;
    }
    SpeakerImageRoots roots;
};

TEST_F(SpeakerImageTest, ServesPicturesAndSpriteSheets) {
    // The space checks the percent-encoding and the upper-case extension checks that the type is
    // found regardless of case.
    const auto picture = put(roots.speaker_images / "Speaker 1.PNG", "png-bytes");
    auto a = serve_speaker_image(uri_path(picture), roots);
    EXPECT_EQ(a.status, 200);
    const std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", "image/png"}, {"Cache-Control", "public, max-age=3600"}};
    EXPECT_EQ(a.headers, headers);
    // Unlike a library media answer, which names a file and a range, this one holds the picture's
    // bytes itself.
    EXPECT_EQ(a.body, "png-bytes");

    const auto sprite = put(roots.media_cache / "42" / "scrub.jpg", "jpeg-bytes");
    auto s = serve_speaker_image(uri_path(sprite) + "?v=2", roots);
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(s.headers.front().second, "image/jpeg");
    EXPECT_EQ(s.body, "jpeg-bytes");

    // A card's picture; the card's clip beside it is no picture and stays unserved.
    const auto card = put(roots.card_media / "0123456789abcdef.jpg", "card-jpeg");
    auto c = serve_speaker_image(uri_path(card), roots);
    EXPECT_EQ(c.status, 200);
    EXPECT_EQ(c.body, "card-jpeg");
    const auto clip = put(roots.card_media / "0123456789abcdef.mp4", "mp4");
    // Lying under an allowed root is not enough; the extension must be a picture's as well.
    EXPECT_EQ(serve_speaker_image(uri_path(clip), roots).status, 403);
}

TEST_F(SpeakerImageTest, RefusesEverythingElseUnderTheProgramsFolders) {
    // The database has to exist, or the rows that lead to it would test a missing file instead of
    // a forbidden one.
    ASSERT_TRUE(std::filesystem::exists(schema::database_path()));
    put(roots.speaker_images / "notes.txt", "text");
    put(roots.media_cache / "42" / "scrub.json", "{}");
    put(data_dir() / "speaker_images_old" / "a.png", "png");
    // A picture-named link that leads to the database.
    std::filesystem::create_symlink(schema::database_path(), roots.speaker_images / "face.png");
    // The slashes around ".." are percent-encoded, so the step out of the folder appears only
    // after decoding. A check made on the raw path would miss it.
    const std::string escape =
        uri_path(roots.speaker_images) + "%2F..%2F" + std::string(schema::kDatabaseFileName);
    struct Case {
        std::string path;
        int status;
    };
    // The face.png link has a picture's name and lies in an allowed folder, yet it is refused for
    // the file it leads to. Only missing.png and the paths that name no file give 404.
    const Case cases[] = {
        {uri_path(schema::database_path()), 403},
        {escape, 403},
        {uri_path(roots.speaker_images / ".." / "vellumora.db"), 403},
        {uri_path(roots.speaker_images / "face.png"), 403},
        {uri_path(roots.speaker_images / "notes.txt"), 403},
        {uri_path(roots.media_cache / "42" / "scrub.json"), 403},
        {uri_path(data_dir() / "speaker_images_old" / "a.png"), 403},
        {uri_path(roots.speaker_images / "missing.png"), 404},
        {"/%zz", 404},
        {"/", 404},
    };
    for (const auto& c : cases) {
        auto a = serve_speaker_image(c.path, roots);
        EXPECT_EQ(a.status, c.status) << c.path;
        EXPECT_EQ(a.body, c.status == 403 ? "Forbidden" : "Not Found") << c.path;
        EXPECT_TRUE(a.headers.empty()) << c.path;
    }
}

}  // namespace
}  // namespace vellumora::media
