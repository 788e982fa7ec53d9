/*
 * Runs the updater against a fake update service and signing keys made in the test, from ordering
 * version numbers to starting the installed file. The fixture puts an "old program" in a temporary
 * folder; a test publishes a manifest, calls check(), and may then call install() on the same
 * Updater, which refuses while no offer was found. Install tests compare the program's bytes and
 * the folder's whole listing, so both a wrong replacement and a leftover download show up. The
 * errors are compared by their text, so rewording one in the updater means changing it here too.
 */
#include "host/updater.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "fakes/update_service.hpp"
#include "support/temp_home.hpp"

namespace vellumora::host {
namespace {

using testing::FakeUpdateService;
using testing::TempDir;
using testing::UpdateSigningKey;

// A file that cannot be opened reads as an empty string, so the caller's comparison fails instead
// of this function throwing.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Overwriting keeps the mode of an existing file, while a new one gets no execute bit; callers
// that need one set the permissions afterwards. The stream closes on return, so the bytes are on
// the file before anyone runs or reads it.
void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> folder_entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // The directory iterator promises no order; sorting makes the list comparable with an expected
    // one.
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces the fields of a Base64 signature file: `edit` gets its decoded lines.
std::string edit_signature(const std::string& signature,
                           const std::function<void(std::vector<std::string>&)>& edit) {
    // Dereferenced unchecked: callers must pass valid Base64, which here is what a key's sign()
    // returned.
    std::string file = *base64_decode(signature);
    std::vector<std::string> lines;
    std::istringstream in(file);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    edit(lines);
    std::string out;
    // getline dropped the line ends, so each line gets one back. An edit that pops a line
    // therefore yields a well-formed text file that is just one line shorter.
    for (const auto& l : lines) out += l + "\n";
    return base64_encode(out);
}

TEST(UpdaterVersions, OrderFollowsSemanticVersions) {
    struct Case {
        const char* a;
        const char* b;
        // The exact result expected for a against b: -1, 0 or 1, not merely its sign.
        int order;
    };
    // Numbers compare as numbers: 0.10.0 beats 0.9.9 and beta.2 comes before beta.11, both the
    // reverse of text order. A leading v and the build part after + do not count. A pre-release
    // ranks below its release, a numeric identifier below a word, and a shorter list of
    // identifiers below a longer one that starts the same.
    const std::vector<Case> cases{
        {"0.3.0", "0.3.0", 0},         {"0.3.1", "0.3.0", 1},          {"0.10.0", "0.9.9", 1},
        {"1.0.0", "0.99.99", 1},       {"v0.3.0", "0.3.0", 0},         {"0.3.0+build7", "0.3.0", 0},
        {"0.3.0-beta", "0.3.0", -1},   {"0.3.0-alpha", "0.3.0-beta", -1},
        {"0.3.0-beta.2", "0.3.0-beta.11", -1}, {"0.3.0-1", "0.3.0-alpha", -1},
        {"0.3.0-beta", "0.3.0-beta.1", -1},
    };
    // Each pair is compared both ways, so an ordering that is right only for one argument order
    // fails.
    for (const auto& c : cases) {
        auto a = parse_semver(c.a);
        auto b = parse_semver(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(compare_semver(*a, *b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(compare_semver(*b, *a), -c.order) << c.b << " vs " << c.a;
    }
    // Too few or too many numbers, a leading zero, a letter for a number, and empty pre-release or
    // build identifiers: each must be refused, not read as some nearby version.
    for (const char* bad : {"", "0.3", "0.3.0.1", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3+"})
        EXPECT_FALSE(parse_semver(bad)) << bad;
}

class UpdaterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        program = dir.path() / "vellumora";
        write_file(program, "old program");
        // Set explicitly, because the install test later expects mode 0755 on the replaced
        // program.
        std::filesystem::permissions(program, std::filesystem::perms(0755));
    }
    Updater updater_for(std::string endpoint, std::string pubkey) {
        // The false leaves plain http allowed, which the fake service's address needs; with true
        // the same address is refused, as the manifest test shows. The running version is fixed at
        // 0.3.0, and the versions published below are chosen around it.
        return Updater(UpdaterSettings{std::move(endpoint), std::move(pubkey), false}, "0.3.0",
                       program);
    }
    // Each call makes a new object. Tests that install keep one in a local, since install() works
    // from what check() found.
    Updater updater() { return updater_for(service.manifest_url(), key.public_key_setting()); }

    TempDir dir;
    std::filesystem::path program;
    UpdateSigningKey key;
    FakeUpdateService service;
};

TEST_F(UpdaterTest, CheckOffersOnlyANewerVersionAndAsksNothingWithoutAnAddress) {
    const std::string payload = "new program";
    service.publish("0.3.1", payload, key.sign(payload), "Faster start.");
    // Two layers: the outer result says whether the check itself worked, the inner optional
    // whether there is an update. "Nothing newer" is a success with an empty optional, not an
    // error.
    auto offer = updater().check();
    ASSERT_TRUE(offer.has_value()) << offer.error().text();
    ASSERT_TRUE(offer->has_value());
    EXPECT_EQ((*offer)->version, "0.3.1");
    EXPECT_EQ((*offer)->notes, "Faster start.");

    // The running version or an older one is no update: no downgrade to an older signed release.
    for (const char* version : {"0.3.0", "0.2.9", "0.3.0-rc.1"}) {
        // Correctly signed on purpose, so the version alone decides. 0.3.0-rc.1 counts as older
        // than the running 0.3.0 because it is a pre-release of it.
        service.publish(version, payload, key.sign(payload));
        auto none = updater().check();
        ASSERT_TRUE(none.has_value()) << version;
        EXPECT_FALSE(none->has_value()) << version;
    }

    // Counted before the loop and compared after it: with either the address or the key empty,
    // check() must answer "no update" without sending a request.
    const auto asked = service.http.requests().size();
    for (auto [endpoint, pubkey] : {std::pair<std::string, std::string>{"", key.public_key_setting()},
                                    {service.manifest_url(), ""}}) {
        auto none = updater_for(endpoint, pubkey).check();
        ASSERT_TRUE(none.has_value());
        EXPECT_FALSE(none->has_value());
    }
    EXPECT_EQ(service.http.requests().size(), asked);
}

TEST_F(UpdaterTest, CheckRefusesBadManifests) {
    struct Case {
        testing::Reply reply;
        std::string error;
    };
    // The bodies get further step by step: not JSON, a bad version, no entry for this platform, an
    // entry without a signature. Each must pass the earlier checks to reach its own error. The
    // last body is one byte over the limit and fails as a fetch, not as bad JSON, so the size is
    // enforced before parsing.
    const std::vector<Case> cases{
        {{.body = "not json"}, "updater: the update manifest is not valid JSON"},
        {{.body = R"({"version":"banana"})"},
         "updater: the update manifest's version is not a version: banana"},
        {{.body = R"({"version":"0.4.0","platforms":{"windows-x86_64":{}}})"},
         "updater: the update manifest has no linux-x86_64 entry"},
        {{.body = R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"http://x/y"}}})"},
         "updater: the update has no signature"},
        {{.status = 503, .body = "busy"}, "updater: the update service answered 503 Service Unavailable"},
        {{.body = std::string(kMaxManifestBytes + 1, ' ')}, "updater: fetching the update manifest failed"},
    };
    for (const auto& c : cases) {
        service.http.on("GET", FakeUpdateService::kManifestPath, c.reply);
        auto r = updater().check();
        ASSERT_FALSE(r.has_value()) << c.error;
        // Only the start is compared, which leaves room for details after the fixed text.
        EXPECT_TRUE(r.error().text().starts_with(c.error)) << r.error().text();
    }
    // Release builds speak https only.
    Updater release(UpdaterSettings{service.manifest_url(), key.public_key_setting(), true}, "0.3.0",
                    program);
    auto r = release.check();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().text().starts_with("updater: refusing an address that is not https"));
}

TEST_F(UpdaterTest, SignaturesVerifyInBothFormsAndNothingElse) {
    const std::string payload = "payload bytes \x01\x02";
    const auto file = dir.path() / "payload";
    write_file(file, payload);
    auto parsed = parse_minisign_key(key.public_key_setting());
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    // The id read out of the public key setting is what tells "signed with another key" apart from
    // "does not verify" below.
    EXPECT_EQ(parsed->key_id, key.key_id);

    // The flag picks which of the two signature forms the key writes; both must verify with the
    // same parsed key and file.
    EXPECT_TRUE(verify_minisign_file(*parsed, key.sign(payload, true), file).has_value());
    EXPECT_TRUE(verify_minisign_file(*parsed, key.sign(payload, false), file).has_value());

    UpdateSigningKey other;
    struct Case {
        std::string name;
        std::string signature;
        std::string error;
    };
    // Flips the lowest bit of the first byte, 'p' to 'q'. The file keeps the original, so the
    // signature is genuine but made for other bytes.
    std::string changed = payload;
    changed[0] ^= 1;
    // Each case breaks one thing and names the check that must catch it. With only the trusted
    // comment edited, the payload's signature still holds, so the error must come from the
    // separate check on the comment.
    const std::vector<Case> cases{
        {"changed payload byte", key.sign(changed), "updater: the update's signature does not verify"},
        {"changed trusted comment",
         edit_signature(key.sign(payload),
                        [](auto& lines) { lines[2] = "trusted comment: timestamp:1800000000"; }),
         "updater: the signature's trusted comment does not verify"},
        {"another key", other.sign(payload), "updater: the update was signed with another key"},
        {"another key under this key's id",
         edit_signature(other.sign(payload),
                        [&](auto& lines) {
                            std::string raw = *base64_decode(lines[1]);
                            // The decoded signature line starts with two bytes of algorithm, then
                            // eight of key id. Putting this key's id there gets past the id
                            // comparison, so the refusal has to come from the signature itself.
                            raw.replace(2, 8, reinterpret_cast<const char*>(key.key_id.data()), 8);
                            lines[1] = base64_encode(raw);
                        }),
         "updater: the update's signature does not verify"},
        {"malformed Base64", "not base64!", "updater: the signature is not valid Base64"},
        {"three lines", edit_signature(key.sign(payload), [](auto& lines) { lines.pop_back(); }),
         "updater: the signature is malformed"},
    };
    for (const auto& c : cases) {
        auto r = verify_minisign_file(*parsed, c.signature, file);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().text(), c.error) << c.name;
    }
    EXPECT_FALSE(parse_minisign_key("bm90IGEga2V5").has_value());  // "not a key"
    EXPECT_FALSE(parse_minisign_key("%%%").has_value());
}

TEST_F(UpdaterTest, InstallReplacesTheProgramOnlyWithAVerifiedDownload) {
    // Large enough to be reported in several pieces.
    std::string payload(700 * 1024, 'x');
    // Ten more bytes make 716,810 in all, a size that is no whole number of KiB, so a short last
    // piece has to be counted too.
    payload += "#!/bin/sh\n";
    service.publish("0.4.0", payload, key.sign(payload));
    Updater u = updater();
    // Without an earlier check() there is no offer, and install() must say so rather than fetch
    // anything.
    EXPECT_EQ(u.install({}).error().text(), "updater: there is no update to install");
    ASSERT_TRUE(u.check().has_value());

    std::optional<std::uint64_t> total;
    std::uint64_t received = 0;
    int finished = 0;
    InstallProgress progress{[&](auto length) { total = length; },
                             [&](std::uint64_t n) { received += n; }, [&] { ++finished; }};
    auto installed = u.install(progress);
    ASSERT_TRUE(installed.has_value()) << installed.error().text();
    EXPECT_EQ(read_file(program), payload);
    EXPECT_EQ(total, payload.size());
    EXPECT_EQ(received, payload.size());
    EXPECT_EQ(finished, 1);
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    // The mask drops the file type bits. The new file must carry the execute permission, or the
    // restart could not run it.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // The program alone: no download may stay beside it after success either.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"vellumora"});
}

TEST_F(UpdaterTest, AFailedInstallLeavesTheProgramAndNoDownloadBehind) {
    const std::string payload = "evil program";
    UpdateSigningKey other;
    struct Case {
        std::string name;
        std::string signature;
        testing::Reply download;
        std::string error;
    };
    // The manifest is good in each case, so check() succeeds and the failure falls in install().
    // The broken-off download delivers 8 of the 12 bytes and then stops, which must be reported as
    // a failed download before any word about the signature.
    const std::vector<Case> cases{
        {"bad signature", key.sign("another payload"), {.body = payload},
         "updater: the update's signature does not verify"},
        {"another key", other.sign(payload), {.body = payload},
         "updater: the update was signed with another key"},
        {"download refused", key.sign(payload), {.status = 404, .body = "gone"},
         "updater: the update download answered 404 Not Found"},
        {"download broken off", key.sign(payload),
         {.chunks = {"evil ", "pro"}, .cut = true}, "updater: downloading the update failed"},
    };
    for (const auto& c : cases) {
        service.publish("0.4.0", payload, c.signature);
        // Set after publish(), which is also given the payload, so that this case's reply is the
        // one served.
        service.http.on("GET", FakeUpdateService::kPayloadPath, c.download);
        Updater u = updater();
        ASSERT_TRUE(u.check().has_value()) << c.name;
        auto r = u.install({});
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_TRUE(r.error().text().starts_with(c.error)) << c.name << ": " << r.error().text();
        EXPECT_EQ(read_file(program), "old program") << c.name;
        // Run inside the loop because the cases share one folder: a leftover from one would
        // otherwise be blamed on a later one.
        EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"vellumora"}) << c.name;
    }
}

// The restart starts the file now installed at the program's path, not the process's old image.
TEST_F(UpdaterTest, ExecProgramRunsTheInstalledFile) {
    const auto marker = dir.path() / "marker";
    // The script writes its first argument to the marker, which proves both that the new file ran
    // and that the arguments reached it.
    write_file(program, "#!/bin/sh\necho \"started $1\" > \"" + marker.string() + "\"\n");
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // A successful exec never returns, so it runs in a child and the test process survives. If it
    // fails, _exit ends the child with 127 at once, without running the parent's remaining tests
    // or exit handlers a second time.
    if (child == 0) {
        std::string arg0 = program.string();
        std::string arg1 = "--hidden";
        // exec wants writable, null-terminated strings and a null at the end, hence the named
        // std::string objects instead of literals.
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        (void)exec_program(program, argv);
        ::_exit(127);
    }
    int status = 0;
    // Waiting also guarantees that the script has finished writing the marker before it is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(marker), "started --hidden\n");
    EXPECT_FALSE(running_program_path().empty());
}

}  // namespace
}  // namespace vellumora::host
