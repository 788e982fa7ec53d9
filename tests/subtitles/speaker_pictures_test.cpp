// Speaker picture files: their names, which files belong to a speaker, refused ids, data URIs and
// the start-up move of pictures out of the database.

#include "subtitles/speaker_pictures.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "subtitles/fixture.hpp"
#include "subtitles/speakers.hpp"

namespace vellumora::subtitles {
namespace {

namespace fs = std::filesystem;

class SpeakerPictures : public testing::SubtitleStoreTest {
  protected:
    fs::path folder() { return speaker_images_dir().value(); }
    // Lists subdirectories as well as files. The names are sorted because a directory iterator
    // gives no fixed order.
    std::vector<std::string> files() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Copies exactly the characters of the view, without a closing zero byte, which would change
    // the digest.
    static std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
};

// The name is the id, an underscore, 16 hex digits of the digest and `.jpg`. Since it depends on
// nothing but id and bytes, writing the same picture twice gives the same name and leaves one
// file, while a new picture gets a new name.
TEST_F(SpeakerPictures, NamesComeFromTheIdAndTheBytesDigest) {
    // SHA-256("abc") begins ba7816bf8f01cfea.
    EXPECT_EQ(speaker_image_file_name("s_1", bytes("abc")), "s_1_ba7816bf8f01cfea.jpg");
    const auto name = write_speaker_image("s_1", bytes("abc"));
    ASSERT_TRUE(name) << name.error().text();
    EXPECT_EQ(*name, "s_1_ba7816bf8f01cfea.jpg");
    EXPECT_EQ(testing::read_file(folder() / *name), "abc");
    EXPECT_EQ(write_speaker_image("s_1", bytes("abc")).value(), *name);
    EXPECT_EQ(files(), (std::vector<std::string>{"s_1_ba7816bf8f01cfea.jpg"}));
    const auto path = speaker_image_path(*name).value();
    EXPECT_TRUE(fs::path(path).is_absolute());
    EXPECT_EQ(fs::path(path), folder() / *name);
    // An empty name means no picture, just like an absent one. Any other name yields a path
    // without a look at the disk: `gone.png` was never written.
    EXPECT_EQ(speaker_image_path_opt(std::string()), std::nullopt);
    EXPECT_EQ(speaker_image_path_opt(std::nullopt), std::nullopt);
    EXPECT_EQ(speaker_image_path_opt(std::string("gone.png")).value(),
              (folder() / "gone.png").string());
}

// A file belongs to `s_1` if its name without extension is `s_1` or starts with `s_1_`. A bare
// prefix test would also take the files of `s_12` and `s_1x`. The directory `s_1_dir` fits the
// pattern but must stay, because only files are removed.
TEST_F(SpeakerPictures, OnlyTheSpeakersOwnFilesAreRemoved) {
    for (const char* f : {"s_1.png", "s_1_old.jpg", "s_1", "s_12_a.jpg", "s_12.png", "s_1x.jpg",
                          "s_1_.jpg", "other.jpg"}) {
        testing::write_file(folder() / f, "x");
    }
    fs::create_directories(folder() / "s_1_dir");
    const auto kept = write_speaker_image("s_1", bytes("new")).value();
    // Eight files, one directory and the new picture make ten entries. Four of the files then go:
    // `s_1.png`, `s_1_old.jpg`, `s_1` and `s_1_.jpg`.
    EXPECT_EQ(files().size(), 10u);  // nothing goes before the new name is stored
    ASSERT_TRUE(remove_other_speaker_images("s_1", kept));
    std::vector<std::string> left{kept,         "other.jpg", "s_12.png",
                                  "s_12_a.jpg", "s_1_dir",   "s_1x.jpg"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(files(), left);
    // No name is spared this time, so the kept picture goes too and five entries are left.
    ASSERT_TRUE(remove_speaker_image("s_1"));
    EXPECT_EQ(files().size(), 5u);
    // A folder that does not exist holds nothing to remove, so this is a success.
    EXPECT_TRUE(remove_files_with_stem(folder() / "missing", "s_1"));
}

// The id becomes part of a file name, so separators, dots, spaces, non-ASCII letters and the empty
// id are refused for writing and removing alike.
TEST_F(SpeakerPictures, IdsThatAreNotPlainTokensTouchNoFile) {
    const auto outside = home->path() / "data" / "com.vellumora.player";
    // Named to fit the pattern `keep_...`, so an id of `../keep` used as a path could hit a file
    // like this one. It has to be there at the end.
    testing::write_file(outside / "keep_x.jpg", "x");
    for (const char* id : {"../keep", "a/b", "", "s 1", "s.1", "\xC3\xA9"}) {
        const auto w = write_speaker_image(id, bytes("x"));
        ASSERT_FALSE(w) << id;
        EXPECT_EQ(w.error().text(), kInvalidSpeakerId);
        EXPECT_EQ(remove_speaker_image(id).error().text(), kInvalidSpeakerId);
    }
    EXPECT_TRUE(is_plain_speaker_id("s_18f2a4e3-Ab"));
    // All its characters are allowed, so it is the length of 201 that gets it refused.
    EXPECT_FALSE(is_plain_speaker_id(std::string(201, 'a')));
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(fs::exists(outside / "keep_x.jpg"));
}

// Image types other than the listed ones, `PNG` in capitals included, fall back to the extension
// `jpg`. Nothing may stand between the type and `;base64,`. The base64 must be strict: padding is
// required and belongs at the end, and spaces are refused. `aGl=` fails because its three letters
// hold 18 bits for two bytes, and the two spare bits are not zero, whereas in `aGk=` they are.
TEST(DataImageUri, ReadsOnlyPaddedBase64ImagesWithNothingBeforeTheData) {
    const struct {
        const char* uri;
        const char* ext;  // nullptr: not read
        const char* data;
    } cases[] = {
        {"data:image/png;base64,aGk=", "png", "hi"},
        {"data:image/gif;base64,aGk=", "gif", "hi"},
        {"data:image/webp;base64,aGk=", "webp", "hi"},
        {"data:image/jpeg;base64,aGk=", "jpg", "hi"},
        {"data:image/svg+xml;base64,aGk=", "jpg", "hi"},
        {"data:image/PNG;base64,aGk=", "jpg", "hi"},
        {"data:image/png;base64,", "png", ""},
        {"data:image/png;base64,aGVsbG8h", "png", "hello!"},
        {"data:image/png;charset=x;base64,aGk=", nullptr, nullptr},
        {"data:text/plain;base64,aGk=", nullptr, nullptr},
        {"data:image/png,aGk=", nullptr, nullptr},
        {"data:image/png;base64,aGk", nullptr, nullptr},
        {"data:image/png;base64,aGl=", nullptr, nullptr},
        {"data:image/png;base64,a=Gk", nullptr, nullptr},
        {"data:image/png;base64,aG k=", nullptr, nullptr},
        {"data:image/", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto d = decode_data_image_uri(c.uri);
        if (!c.ext) {
            EXPECT_FALSE(d) << c.uri;
            continue;
        }
        ASSERT_TRUE(d) << c.uri;
        EXPECT_EQ(d->ext, c.ext) << c.uri;
        // Compared as strings so that a failure shows readable text.
        EXPECT_EQ(std::string(d->bytes.begin(), d->bytes.end()), c.data) << c.uri;
    }
}

// The four speakers cover a readable image, broken base64, a data URI that is no image, and a
// plain file name. Just the first is moved. The others keep their value and do not make the
// start-up step fail.
TEST_F(SpeakerPictures, StartUpMovesDataUrisToFilesAndClearsEntityPictures) {
    const auto video = add_video("/m/a.mp4");
    add_speaker("s_png", "A");
    add_speaker("s_bad", "B");
    add_speaker("s_txt", "C");
    add_speaker("s_file", "D");
    add_entity("e", "s_png", video, "A");
    sql("UPDATE speakers SET image = CASE id WHEN 's_png' THEN 'data:image/png;base64,aGk=' "
        "WHEN 's_bad' THEN 'data:image/png;base64,***' WHEN 's_txt' THEN "
        "'data:text/plain;base64,aGk=' ELSE 's_file_1.jpg' END, updated_at = 0");
    sql("UPDATE media_entities SET image = 'old'");

    ASSERT_TRUE(migrate_speaker_images(pool));
    // The moved picture is named by the id and its type alone, without the digest that
    // `write_speaker_image` adds.
    EXPECT_EQ(speaker_image(pool, "s_png").value(), "s_png.png");
    EXPECT_EQ(testing::read_file(folder() / "s_png.png"), "hi");
    // The update times were set to 0 above, so a larger value shows that the moved row was
    // stamped.
    EXPECT_GT(scalar<std::int64_t>("SELECT updated_at FROM speakers WHERE id = 's_png'"), 0);
    EXPECT_EQ(speaker_image(pool, "s_bad").value(), "data:image/png;base64,***");
    EXPECT_EQ(speaker_image(pool, "s_txt").value(), "data:text/plain;base64,aGk=");
    EXPECT_EQ(speaker_image(pool, "s_file").value(), "s_file_1.jpg");
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_entities WHERE image IS NULL"), 1);
    EXPECT_EQ(files(), (std::vector<std::string>{"s_png.png"}));

    // Every start clears the entities' pictures, whether anything moved or not.
    sql("UPDATE media_entities SET image = 'again'");
    // The picture is now a plain file name, so this run has nothing to move.
    ASSERT_TRUE(migrate_speaker_images(pool));
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_entities WHERE image IS NULL"), 1);
}

}  // namespace
}  // namespace vellumora::subtitles
