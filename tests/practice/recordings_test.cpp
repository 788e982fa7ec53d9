// The recordings folder: which paths the page may name, and reading them.

#include "practice/recordings.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "support/temp_home.hpp"

namespace vellumora::practice {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Checks the path rules directly, without commands or a host: first where the folder is, then
// which paths resolve into it, then what can be read from there.
class Recordings : public testing::TempHomeTest {
  protected:
    // Dereferences the result unchecked, so it may be used only while a home folder can be found,
    // as the fixture provides.
    fs::path dir() { return *recordings_dir(); }
    fs::path make_folder() {
        // Creates the folder that the code under test leaves uncreated, with an `a.wav` of four
        // bytes that the tests below count on.
        fs::create_directories(dir());
        write_file(dir() / "a.wav", "RIFF");
        return dir();
    }
};

TEST_F(Recordings, TheFolderIsRecordingsInTheDataFolderAndNeedNotExist) {
    auto d = recordings_dir();
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, data_dir() / "recordings");
    // Asking for the folder only works out its path. Checking a path against it is what fails
    // while it is missing.
    EXPECT_FALSE(fs::exists(*d));

    const auto path = (*d / "a.wav").string();
    auto r = recordings_dir_or_error(*d, path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "recordings directory is unavailable (No such file or directory), "
                                "refusing " + path);
}

TEST_F(Recordings, WithoutADataFolderItFails) {
    testing::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    testing::ScopedEnv home("HOME", std::nullopt);
    testing::ScopedEnv profile("USERPROFILE", std::nullopt);
    // With the three variables gone, the account's home would still be a way to find the folder,
    // so that lookup is made to return nothing as well.
    set_account_home_lookup([] { return std::optional<std::string>(); });
    auto d = recordings_dir();
    // The lookup is shared by the whole process, so it is reset before the assertion: a failing
    // ASSERT leaves the test at once and would pass the empty lookup on to later tests.
    set_account_home_lookup(nullptr);
    ASSERT_FALSE(d);
    EXPECT_TRUE(d.error().text().starts_with("app data dir: ")) << d.error().text();
}

TEST_F(Recordings, PathsAreCheckedAgainstTheFolderComponentByComponent) {
    const auto d = make_folder();
    fs::create_directories(d / "sub");
    write_file(d / "sub" / "b.wav", "x");
    // The name begins with "recordings", so a comparison of plain text prefixes would let this
    // neighbour through. Comparing whole components does not.
    fs::create_directories(data_dir() / "recordings2");
    write_file(data_dir() / "recordings2" / "c.wav", "x");
    write_file(data_dir() / "x.wav", "x");
    // The two links point in opposite directions. The one inside the folder leads out and is
    // refused; the one outside leads to `a.wav` and is accepted, because the resolved target
    // decides.
    fs::create_symlink(data_dir() / "x.wav", d / "link.wav");
    fs::create_symlink(d / "a.wav", data_dir() / "outside-link.wav");

    const std::string outside = " is outside the app's recordings directory, so it will not be read.";
    struct Case {
        std::string path;
        std::string error;  // empty: accepted
        fs::path canonical;
    };
    // The accepted results are compared with paths built from `d`, so the temporary home must
    // itself contain no links. The folder itself is accepted too; reading it is refused later, by
    // read_recording.
    const Case cases[] = {
        {(d / "a.wav").string(), "", d / "a.wav"},
        {(d / "sub" / ".." / "a.wav").string(), "", d / "a.wav"},
        {(d / "." / "sub" / "b.wav").string(), "", d / "sub" / "b.wav"},
        {d.string(), "", d},
        {(data_dir() / "outside-link.wav").string(), "", d / "a.wav"},
        {(d / ".." / "x.wav").string(), (d / ".." / "x.wav").string() + outside, {}},
        {(data_dir() / "recordings2" / "c.wav").string(),
         (data_dir() / "recordings2" / "c.wav").string() + outside, {}},
        {(d / "link.wav").string(), (d / "link.wav").string() + outside, {}},
        {(d / "missing.wav").string(),
         "cannot read " + (d / "missing.wav").string() + ": No such file or directory", {}},
    };
    for (const auto& c : cases) {
        auto r = recordings_dir_or_error(d, c.path);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.path << ": " << r.error().text();
            EXPECT_EQ(*r, c.canonical) << c.path;
        } else {
            ASSERT_FALSE(r) << c.path;
            EXPECT_EQ(r.error().text(), c.error);
        }
    }
}

TEST_F(Recordings, ReadingGivesTheBytesAndRefusesWhatIsNoRegularFile) {
    const auto d = make_folder();
    auto rec = read_recording(d, (d / "a.wav").string());
    ASSERT_TRUE(rec) << rec.error().text();
    EXPECT_EQ(rec->bytes, "RIFF");
    EXPECT_EQ(rec->canonical, d / "a.wav");

    // The folder passes the path check, so this refusal comes from the reading step.
    auto folder = read_recording(d, d.string());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text(), "cannot read " + d.string() + ": Is a directory");

    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // does here. The reader must notice the file type without waiting, or the test would hang.
    ASSERT_EQ(::mkfifo((d / "pipe.wav").c_str(), 0600), 0);
    auto pipe = read_recording(d, (d / "pipe.wav").string());
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().text(), "cannot read " + (d / "pipe.wav").string() + ": not a regular file");

    write_file(d / "big.wav", std::string(100, 'x'));
    // The file is one byte over the limit passed in, 100 against 99, and is refused rather than
    // cut short.
    auto big = read_recording(d, (d / "big.wav").string(), 99);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().text(),
              "cannot read " + (d / "big.wav").string() + ": the file is larger than 99 bytes");
}

TEST_F(Recordings, AFolderRefusalComesBeforeAnyRead) {
    const auto d = make_folder();
    // The file exists and can be read, so the message about the folder, instead of a "cannot read"
    // one, shows which check decided.
    write_file(data_dir() / "x.wav", "secret");
    auto r = read_recording(d, (d / ".." / "x.wav").string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), (d / ".." / "x.wav").string() +
                                    " is outside the app's recordings directory, so it will not be read.");
}

}  // namespace
}  // namespace vellumora::practice
