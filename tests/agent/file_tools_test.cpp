#include "agent/file_tools.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "guard/paths.hpp"
#include "support/temp_home.hpp"

namespace vellumora::agent {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class FileTools : public testing::TempHomeTest {
  protected:
    fs::path file(const std::string& name) const { return home() / name; }
    Result<std::string> read(const fs::path& p) { return read_file_tool(PathArgs{p.string()}); }
    Result<std::string> write(const fs::path& p, const std::string& content) {
        return write_file_tool(WriteFileArgs{p.string(), content});
    }
};

std::string repeat(std::string_view piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

TEST_F(FileTools, ReadKeepsTheFirstEightThousandCharacters) {
    struct Case {
        std::string content;
        std::string expected;
    } cases[] = {
        {repeat("ä", 20000), repeat("ä", 8000)},
        {repeat("x", 8000), repeat("x", 8000)},
        {"", ""},
        {"\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi"},  // a byte-order mark stays a character
        // A four-byte character split across the 64 KiB pieces is still one character.
        {repeat("a", 65535) + "\xF0\x9F\x98\x80", repeat("a", 8000)},
    };
    for (const auto& c : cases) {
        write_file(file("t.txt"), c.content);
        auto r = read(file("t.txt"));
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(*r, c.expected);
    }
}

TEST_F(FileTools, ReadRefusesWhatIsNotValidUtf8ATheEnd) {
    for (const std::string& content : {std::string("\xFF"), repeat("ok", 10000) + "\xFF" + "tail",
                                       repeat("a", 100) + "\xE2\x82"}) {
        write_file(file("bad.txt"), content);
        auto r = read(file("bad.txt"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "read error: stream did not contain valid UTF-8");
    }
}

TEST_F(FileTools, ReadRefusesDevicesPipesFoldersAndMissingFiles) {
    ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0600), 0);
    fs::create_directory(file("folder"));
    const auto start = std::chrono::steady_clock::now();
    for (const fs::path& p : {file("fifo")}) {
        auto r = read(p);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "read error: not a regular file") << p;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    for (const fs::path& p : {file("folder"), file("missing"), file("missing/deeper")}) {
        auto r = read(p);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().text().starts_with("read error: ")) << r.error().text();
    }
}

// The kernel's folders hold the state of processes and devices, a process's secrets among it;
// they are judged where a link leads.
TEST_F(FileTools, SystemFoldersAreNotOpened) {
    fs::create_symlink("/proc/self/environ", file("environ"));
    const std::string pid = std::to_string(::getpid());
    const std::pair<fs::path, std::string> cases[] = {
        {"/proc/self/environ", "/proc/" + pid + "/environ is inside /proc"},
        {file("environ"), "/proc/" + pid + "/environ is inside /proc"},
        {"/sys/kernel/../kernel/osrelease", "/sys/kernel/osrelease is inside /sys"},
        {"/dev/zero", "/dev/zero is inside /dev"},
        {"/proc", "/proc is inside /proc"},
    };
    const std::string tail = ", a system folder the file tools do not open";
    for (const auto& [path, text] : cases) {
        auto r = read(path);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().text(), "read error: " + text + tail) << path;
    }
    auto w = write("/dev/shm/../null", "x");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text(), "write error: /dev/null is inside /dev" + tail);
    // A neighbour that only begins the same way is an ordinary path.
    EXPECT_EQ(read("/devices-vellumora").error().text(), "read error: No such file or directory");
}

// A file over 64 MiB is refused before it is read (a sparse one costs nothing to make), one of
// exactly 64 MiB is read, and a file whose size the file system does not tell is read only up
// to the bound.
TEST_F(FileTools, ReadStopsAtSixtyFourMebibytes) {
    auto sized = [&](const std::string& name, off_t size) {
        const fs::path p = file(name);
        write_file(p, "");
        EXPECT_EQ(::truncate(p.c_str(), size), 0);
        return p;
    };
    auto r = read(sized("huge.bin", off_t{50} << 30));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "read error: the file is too large (53687091200 bytes, max 64 MiB)");
    r = read(sized("over.bin", (off_t{64} << 20) + 1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "read error: the file is too large (67108865 bytes, max 64 MiB)");
    r = read(sized("bound.bin", off_t{64} << 20));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, std::string(kReadFileChars, '\0'));

    // /proc files say they are empty.
    r = read_resolved_file("/proc/self/status", 64);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "read error: the file is too large (more than 64 bytes)");
    r = read_resolved_file("/proc/self/status");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(r->starts_with("Name:")) << *r;
}

TEST_F(FileTools, LinkSwappedInAfterTheCheckIsNotFollowed) {
    write_file(file("secret"), "secret bytes");
    write_file(file("plain"), "plain");
    const auto judged = guard::resolve_tool_path(file("plain").string());
    ASSERT_TRUE(judged);
    fs::remove(file("plain"));
    fs::create_symlink(file("secret"), file("plain"));

    auto r = read_resolved_file(*judged);
    ASSERT_FALSE(r);
    EXPECT_EQ(r->find("secret"), std::string::npos);

    ASSERT_TRUE(write_resolved_file(*judged, "new"));
    EXPECT_EQ(read_file(file("secret")), "secret bytes");
    EXPECT_FALSE(fs::is_symlink(file("plain")));
    EXPECT_EQ(read_file(file("plain")), "new");
}

TEST_F(FileTools, ReadFollowsLinksThatWereThereWhenJudged) {
    write_file(file("target"), "through the link");
    fs::create_symlink(file("target"), file("link"));
    auto r = read(file("link"));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, "through the link");
}

TEST_F(FileTools, WriteReportsBytesAndThePathAsGiven) {
    const std::string given = (home() / "sub" / ".." / "h.txt").string();
    fs::create_directory(home() / "sub");
    auto r = write_file_tool(WriteFileArgs{given, "héllo"});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, "Written 6 bytes to " + given);
    EXPECT_EQ(read_file(file("h.txt")), "héllo");

    auto empty = write(file("h.txt"), "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "Written 0 bytes to " + file("h.txt").string());
    EXPECT_EQ(read_file(file("h.txt")), "");

    for (const fs::path& p : {file("nowhere/x.txt"), home()}) {
        auto bad = write(p, "x");
        ASSERT_FALSE(bad);
        EXPECT_TRUE(bad.error().text().starts_with("write error: ")) << bad.error().text();
    }
}

TEST_F(FileTools, RewriteKeepsTheMode) {
    write_file(file("private"), "old");
    ::chmod(file("private").c_str(), 0600);
    ASSERT_TRUE(write(file("private"), "new"));
    struct stat st {};
    ASSERT_EQ(::stat(file("private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(file("private")), "new");
}

TEST_F(FileTools, WriteFailingMidwayKeepsTheOldBytes) {
    const fs::path folder = home() / "w";
    fs::create_directory(folder);
    write_file(folder / "kept", "old bytes");
    // A file size limit (the soft one only, restored after) makes the write fail part-way.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = write(folder / "kept", std::string(100000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("write error: ")) << r.error().text();
    EXPECT_EQ(read_file(folder / "kept"), "old bytes");
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(folder)) entries.push_back(e.path().filename());
    EXPECT_EQ(entries, std::vector<fs::path>{"kept"}) << "no temporary file is left";
}

}  // namespace
}  // namespace vellumora::agent
