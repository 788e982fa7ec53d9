// Backup archives, restores and automatic backups on real data folders, databases and archives.

#include "backup/backup.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "backup/archive.hpp"
#include "backup/auto_backup.hpp"
#include "backup/fixture.hpp"
#include "backup/restore.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "db/pool.hpp"
#include "host/setup.hpp"
#include "schema/open.hpp"
#include "support/wait.hpp"

namespace vellumora::backup {
namespace {

using namespace vellumora::backup::testing;
using vellumora::testing::ScopedEnv;
using vellumora::testing::TempHomeTest;

// The fixture for tests that work on whole folders. data() is the program's own data folder, out()
// stands for a place the learner picks and is made before each test, while other() is just a path:
// a test fills it with populate, or lets restore_backup make it.
class Backup : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // write_backup does not make a missing parent folder (a destination in a folder "nope"
        // fails below), so the folder has to be there before a test writes to it.
        fs::create_directories(out());
    }
    [[nodiscard]] fs::path data() const { return data_dir(); }
    [[nodiscard]] fs::path out() const { return dir->path() / "out"; }
    [[nodiscard]] fs::path other() const { return dir->path() / "other-data"; }
};

TEST_F(Backup, ArchiveLayoutAndManifest) {
    populate(data(), "a");
    // Written three hours ahead of UTC; the stored fields must still read as UTC.
    std::optional<ScopedEnv> ahead(std::in_place, "TZ", "UTC-3");
    // The C library keeps the zone it has read, so the changed TZ needs tzset() to take effect. In
    // the POSIX notation the sign counts westwards: "UTC-3" means local time is UTC plus three
    // hours.
    tzset();
    // Taken before the write starts, so it is a lower bound for the manifest's time and the
    // reference for the stored entry times.
    const auto before = std::time(nullptr);
    auto r = write_backup(data(), out() / "b.zip", true);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->path, (out() / "b.zip").string());
    EXPECT_EQ(r->bytes, fs::file_size(out() / "b.zip"));
    EXPECT_EQ(r->included,
              (std::vector<std::string>{"vellumora.db", "voice_profile.json",
                                        "recordings/ (2 files)", "card_media/ (1 files)"}));
    // Counts the items of the included list, not files: two single files and two folders make 4,
    // although the folders hold three files and the zip has six entries.
    EXPECT_EQ(r->entries, 4u);
    OrderedJson j;
    to_json(j, *r);
    // The first eight characters are {"path": and show that the members are written in the order
    // to_json adds them, not sorted, which would put "bytes" first.
    EXPECT_EQ(MUST(dump_compact(j)).substr(0, 8), "{\"path\":");
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "bytes", "entries", "included"}));

    int err = 0;
    // ZIP_CHECKCONS makes libzip compare the local headers with the central directory while it
    // opens the file, so the opening is itself a check of the archive.
    zip_t* za = zip_open((out() / "b.zip").c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    ASSERT_NE(za, nullptr);
    const zip_int64_t n = zip_get_num_entries(za, 0);
    // Five data files (the database, the voice profile, two recordings and one card picture) plus
    // the manifest.
    ASSERT_EQ(n, 6);
    std::vector<std::string> names;
    std::set<time_t> times;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st), 0);
        names.emplace_back(st.name);
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
        // Collected in a set so that one shared time for the entire archive shows as size 1 below;
        // a time taken separately for each entry could give more.
        times.insert(st.mtime);
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        ASSERT_EQ(
            zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &opsys, &attr),
            0);
        EXPECT_EQ(opsys, ZIP_OPSYS_UNIX);
        // For an entry marked as Unix, the upper 16 bits of the external attributes hold the file
        // mode. The mask 07777 drops the file-type bits, which leaves the permissions to compare
        // with 0644.
        EXPECT_EQ((attr >> 16) & 07777, 0644u);
    }
    EXPECT_EQ(names[0], "vellumora.db");
    EXPECT_EQ(names[1], "voice_profile.json");
    EXPECT_EQ(names[5], "manifest.json");
    // Positions 2 to 4 are compared as a set, so the order of files inside the folders is left
    // open. Fixed are the database first, the voice profile second and the manifest last.
    EXPECT_EQ(std::set<std::string>(names.begin() + 2, names.begin() + 5),
              (std::set<std::string>{"recordings/2024/take1.wav", "recordings/top.wav",
                                     "card_media/pic.png"}));
    EXPECT_EQ(times.size(), 1u);

    zip_file_t* f = zip_fopen(za, "manifest.json", 0);
    ASSERT_NE(f, nullptr);
    std::string text(4096, '\0');
    // The buffer is larger than the manifest, so the text is cut back to the number of bytes read;
    // otherwise the padding zeros would make the strict parse and the exact comparison fail.
    text.resize(static_cast<std::size_t>(zip_fread(f, text.data(), text.size())));
    zip_fclose(f);
    zip_discard(za);
    auto m = MUST(parse_strict_ordered(text));
    const auto created = m["created_at_unix"].get<std::int64_t>();
    EXPECT_GE(created, before);
    // The time is read from the manifest and put back into the expected text, so it is the one
    // free part. Indentation, key order and the missing final newline are compared byte for byte.
    EXPECT_EQ(text,
              fmt::format("{{\n  \"schema\": \"vellumora-backup-v1\",\n  \"app_version\": "
                          "\"0.1.0\",\n  \"created_at_unix\": {},\n  \"entries\": [\n    "
                          "\"vellumora.db\",\n    \"voice_profile.json\",\n    "
                          "\"recordings/ (2 files)\",\n    \"card_media/ (1 files)\"\n  ]\n}}",
                          created));

    // The stored date and time fields read as the writer's start in UTC.
    ahead.reset();
    ScopedEnv tz("TZ", "UTC");
    // libzip turns an entry's date and time fields, which carry no zone, into a time_t by the
    // process's local zone. The zone must therefore be UTC before the archive is opened again;
    // fields written in the earlier local time would be 10,800 seconds off.
    tzset();
    za = zip_open((out() / "b.zip").c_str(), ZIP_RDONLY, &err);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(za, 0, 0, &st), 0);
    zip_discard(za);
    // Zip times have a resolution of two seconds and the write may cross into the next second, so
    // an exact match cannot be asked for. Four seconds is still far below any zone offset.
    EXPECT_LE(std::llabs(static_cast<long long>(st.mtime - before)), 4);
}

TEST_F(Backup, LeavesOutWhatIsMissingOrEmpty) {
    populate(data(), "a");
    fs::remove(data() / "voice_profile.json");
    fs::remove_all(data() / "recordings");
    // The folder exists but has no file at any depth. It then gets neither an entry nor a line in
    // the included list, rather than a "(0 files)" line.
    fs::create_directories(data() / "recordings" / "empty" / "deeper");
    fs::remove_all(data() / "card_media");
    // A plain file where a folder is expected is passed over without an error, although the call
    // asks for the media folders.
    write_file(data() / "card_media", "a plain file");
    auto r = write_backup(data(), out() / "b.zip", true);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->included, std::vector<std::string>{"vellumora.db"});
    EXPECT_EQ(*zip_names(out() / "b.zip"),
              (std::vector<std::string>{"vellumora.db", "manifest.json"}));
}

// A broken character of a file name becomes one U+FFFD in its entry name, as in every other text.
TEST_F(Backup, EntryNamesRepairFileNamesThatAreNotUtf8) {
    populate(data(), "a");
    // E2 82 begins a three-byte character whose last byte never comes, and FF can never occur in
    // UTF-8. That makes two broken characters and so two U+FFFD (EF BF BD each), not one for each
    // of the three bytes.
    write_file(data() / "recordings" / "take\xE2\x82\xFF.wav", "x");
    ASSERT_TRUE(write_backup(data(), out() / "b.zip", true));
    const auto names = *zip_names(out() / "b.zip");
    EXPECT_NE(std::find(names.begin(), names.end(), "recordings/take\xEF\xBF\xBD\xEF\xBF\xBD.wav"),
              names.end());
}

TEST_F(Backup, FailuresLeaveTheDestinationAsItWas) {
    populate(data(), "a");
    write_file(out() / "b.zip", "the user's old file");
    // A card-media file too large for an entry (sparse, so it costs no space).
    const fs::path big = data() / "card_media" / "huge.bin";
    write_file(big, "");
    // 0x100000000 is 4,294,967,296 bytes, one more than a 32-bit size field can hold, so this is
    // the smallest size that must be refused.
    fs::resize_file(big, 0x1'0000'0000ull);
    auto r = write_backup(data(), out() / "b.zip", true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "copy " + big.string() + ": file too large");
    EXPECT_EQ(read_file(out() / "b.zip"), "the user's old file");
    // The older file at the destination is the single entry of the folder, so the failed run also
    // left nothing beside it.
    EXPECT_EQ(tree(out()).size(), 1u) << "no temporary file is left behind";

    auto missing = write_backup(data(), out() / "nope" / "b.zip", true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Create archive failed: No such file or directory");

    // The database is the one item a backup cannot do without: a missing voice profile or media
    // folder is just left out, but here the whole backup fails and no file appears at the
    // destination.
    fs::remove(data() / "vellumora.db");
    auto no_db = write_backup(data(), out() / "c.zip", true);
    ASSERT_FALSE(no_db);
    EXPECT_EQ(no_db.error().text(), "vellumora.db not found");
    EXPECT_FALSE(fs::exists(out() / "c.zip"));
}

TEST_F(Backup, RoundTripIntoAnEmptyFolder) {
    populate(data(), "a");
    fs::create_directories(data() / "recordings" / "a" / "b");
    // Three levels deep and 70,000 bytes long, so the round trip covers folders that must be
    // created on the way and content larger than a small buffer.
    write_file(data() / "recordings" / "a" / "b" / "deep.wav", std::string(70'000, 'q'));
    const auto expected = folder_state(data());
    ASSERT_TRUE(write_backup(data(), out() / "b.zip", true));

    auto r = restore_backup(other(), out() / "b.zip", nullptr);
    ASSERT_TRUE(r) << r.error().text();
    // Restored files are counted one by one: the database, the voice profile, three recordings and
    // one card picture. The manifest is not counted.
    EXPECT_EQ(r->files, 6u);
    EXPECT_TRUE(fs::is_directory(r->pre_restore));
    // The folder for the replaced items is made even when there was nothing to replace, so callers
    // can rely on the returned path.
    EXPECT_TRUE(fs::is_empty(r->pre_restore));
    EXPECT_EQ(folder_state(other()), expected);
    EXPECT_EQ(integrity(other() / "vellumora.db"), "ok");
    // Nothing but the restored items and the pre-restore folder is left.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(other())) names.insert(e.path().filename());
    // The pre-restore folder's name differs from run to run, so it is taken from the result. The
    // lock file also stays behind after a restore and is no restored item.
    names.erase(r->pre_restore.filename());
    names.erase(".backup.lock");
    EXPECT_EQ(names, (std::set<std::string>{"vellumora.db", "voice_profile.json", "recordings",
                                            "card_media"}));
}

TEST_F(Backup, SnapshotIsConsistentWhileOthersWrite) {
    populate(data(), "a", 0);
    auto pool = MUST(schema::open_database(data() / "vellumora.db"));
    {
        auto c = MUST(db::db_conn(pool));
        MUST(c->exec("CREATE TABLE left_side(v); CREATE TABLE right_side(v);"));
    }
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Each transaction adds one row to each table, so a consistent copy has equal counts.
        while (!stop) {
            auto c = MUST(db::db_conn(pool));
            // Immediate takes the write lock at the start of the transaction, so it cannot fail
            // halfway on turning a read lock into a write lock.
            auto tx = MUST(db::Transaction::begin(*c, db::Transaction::Mode::Immediate));
            MUST(c->execute("INSERT INTO left_side VALUES (randomblob(3000))"));
            MUST(c->execute("INSERT INTO right_side VALUES (randomblob(3000))"));
            MUST(tx.commit());
        }
    });
    // Stops and joins the writer on every way out of the test, also when an ASSERT returns early;
    // destroying a std::thread that can still be joined ends the process. It is declared after the
    // flag, the thread and the pool, so it is destroyed before them.
    struct Join {
        std::atomic<bool>& stop;
        std::thread& t;
        ~Join() {
            stop = true;
            t.join();
        }
    } join{stop, writer};
    for (int i = 0; i < 5; ++i) {
        const fs::path archive = out() / fmt::format("b{}.zip", i);
        ASSERT_TRUE(write_backup(data(), archive, false));
        // Each round restores into a folder of its own, so no round can read the result of an
        // earlier one.
        const fs::path target = dir->path() / fmt::format("r{}", i);
        ASSERT_TRUE(restore_backup(target, archive, nullptr));
        auto c = MUST(db::Connection::open((target / "vellumora.db").string(), db::kOpenFlags));
        EXPECT_EQ(MUST(c->query_scalar<std::string>("PRAGMA integrity_check")), "ok");
        // The integrity check looks at the file's structure and would accept a copy that holds
        // half of a transaction. Unequal counts would reveal it: 41 rows on the left and 40 on the
        // right mean that the copy fell between the two inserts.
        EXPECT_EQ(MUST(c->query_scalar<std::int64_t>("SELECT count(*) FROM left_side")),
                  MUST(c->query_scalar<std::int64_t>("SELECT count(*) FROM right_side")));
    }
}

// ---- restore

struct Crafted {
    const char* label;
    std::vector<ZipItem> items;
    // Compared with the whole error text, so a case that is refused for another reason than the
    // intended one fails.
    std::string error;
};

TEST_F(Backup, RefusedArchivesChangeNothing) {
    // Cases that test an entry path carry this valid manifest, so the path is what gets them
    // refused. Several also hold a database of the single byte "x" and still report the path,
    // which shows that paths are judged before the staged database is opened.
    const std::string m = kValidManifest;
    // Two refusals are told apart. "Suspicious" is a path that is absolute, names a drive or
    // climbs above the root, such as a/../../b. "Unexpected" is a path that stays inside but is
    // not one of the backup's items once resolved: recordings/../connectors/servers.json ends in
    // connectors, so its first folder does not count.
    const std::vector<Crafted> cases = {
        {"parent",
         {{"vellumora.db", "x"}, {"../x", "evil"}, {"manifest.json", m}},
         "Suspicious entry path in archive: ../x"},
        {"deep parent",
         {{"a/../../b", "evil"}, {"manifest.json", m}},
         "Suspicious entry path in archive: a/../../b"},
        {"absolute",
         {{"/etc/x", "evil"}, {"manifest.json", m}},
         "Suspicious entry path in archive: /etc/x"},
        {"backslash root",
         {{"\\x", "evil"}, {"manifest.json", m}},
         "Suspicious entry path in archive: \\x"},
        {"drive", {{"C:x", "evil"}, {"manifest.json", m}}, "Suspicious entry path in archive: C:x"},
        {"out of recordings",
         {{"recordings/a.wav", "ok"},
          {"recordings/../connectors/servers.json", "{}"},
          {"manifest.json", m}},
         "Unexpected entry in archive: recordings/../connectors/servers.json"},
        {"backslash escape",
         {{"recordings\\..\\plugins\\p.js", "x"}, {"manifest.json", m}},
         "Unexpected entry in archive: recordings\\..\\plugins\\p.js"},
        {"other item",
         {{"vellumora.db", "x"}, {"skills/x.md", "x"}, {"manifest.json", m}},
         "Unexpected entry in archive: skills/x.md"},
        {"other file",
         {{"tool_permissions.json", "{}"}, {"manifest.json", m}},
         "Unexpected entry in archive: tool_permissions.json"},
        {"recordings as a file",
         {{"recordings", "x"}, {"manifest.json", m}},
         "Unexpected entry in archive: recordings"},
        {"database as a folder",
         {{"vellumora.db/x", "x"}, {"manifest.json", m}},
         "Unexpected entry in archive: vellumora.db/x"},
        {"no manifest", {{"vellumora.db", "x"}}, "manifest.json missing \u2014 not a valid backup"},
        {"nested manifest",
         {{"vellumora.db", "x"}, {"recordings/manifest.json", m}},
         "manifest.json missing \u2014 not a valid backup"},
        {"schema",
         {{"manifest.json",
           "{\"schema\":\"other\",\"app_version\":\"1\",\"created_at_unix\":1,\"entries\":[]}"}},
         "Backup schema mismatch: expected vellumora-backup-v1, got other"},
        {"missing member",
         {{"manifest.json",
           "{\"schema\":\"vellumora-backup-v1\",\"app_version\":\"1\","
           "\"entries\":[]}"}},
         "Parse manifest: missing field `created_at_unix` at line 1 column 63"},
        {"not utf-8",
         {{"manifest.json", "{\"schema\":\"\xff\"}"}},
         "Read manifest: stream did not contain valid UTF-8"},
        // Which of two entries for one file is the backup cannot be told.
        {"one file under two spellings",
         {{"recordings/a.wav", "1"}, {"recordings/x/../a.wav", "2"}, {"manifest.json", m}},
         "Duplicate entry in archive: recordings/x/../a.wav"},
        // The staged database is opened and checked before the current one is moved aside.
        {"not a database",
         {{"vellumora.db", std::string(8192, 'G')}, {"manifest.json", m}},
         "The backup's database cannot be read: file is not a database"},
        {"empty database",
         {{"vellumora.db", ""}, {"manifest.json", m}},
         "The backup's database is empty"},
    };
    populate(data(), "current");
    // Taken once for all cases: if one case changed the folder, the comparison would fail in that
    // case and in those after it.
    const auto before = tree(data());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path archive = out() / "crafted.zip";
        make_zip(archive, c.items);
        auto r = restore_backup(data(), archive, nullptr);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.error);
        auto after = tree(data());
        // A restore leaves its lock file in the data folder even when it refuses the archive, so
        // the file is taken out of both sides before they are compared.
        after.erase(".backup.lock");
        auto expected = before;
        expected.erase(".backup.lock");
        EXPECT_EQ(after, expected);
        EXPECT_FALSE(fs::exists(out() / "x"));
        // This is where "../x" would land if it were resolved from the folder that holds the
        // archive.
        EXPECT_FALSE(fs::exists(dir->path() / "x"));
    }

    // The database twice (libzip will not write that, so the second name is patched in).
    {
        make_zip(out() / "twice.zip",
                 {{"vellumora.db", "first"}, {"vellumora.dX", "second"}, {"manifest.json", m}});
        std::string bytes = read_file(out() / "twice.zip");
        // The name stands in the entry's local header and again in the central directory, and both
        // must agree. Each pass changes one place, so the search runs out after the last. The new
        // name has the same length (position 11 is the X), so the archive's offsets stay right,
        // and the checksums cover the content, not the names.
        for (auto at = bytes.find("vellumora.dX"); at != std::string::npos;
             at = bytes.find("vellumora.dX")) {
            bytes[at + 11] = 'b';
        }
        write_file(out() / "twice.zip", bytes);
        EXPECT_EQ(restore_backup(data(), out() / "twice.zip", nullptr).error().text(),
                  "Duplicate entry in archive: vellumora.db");
        auto after = tree(data());
        after.erase(".backup.lock");
        auto expected = before;
        expected.erase(".backup.lock");
        EXPECT_EQ(after, expected);
    }

    EXPECT_EQ(restore_backup(data(), out() / "missing.zip", nullptr).error().text(),
              "Open archive: No such file or directory");
    // A pipe is refused at once rather than waited on.
    ASSERT_EQ(::mkfifo((out() / "pipe.zip").c_str(), 0600), 0);
    EXPECT_EQ(restore_backup(data(), out() / "pipe.zip", nullptr).error().text(),
              "Open archive: not a regular file");
    EXPECT_EQ(restore_backup(data(), out(), nullptr).error().text(),
              "Open archive: Is a directory");
    write_file(out() / "junk.zip", "not a zip at all");
    // rfind with start 0 can match at the beginning alone, so this tests for a prefix; the wording
    // after it is left open.
    EXPECT_EQ(restore_backup(data(), out() / "junk.zip", nullptr)
                  .error()
                  .text()
                  .rfind("Invalid archive: ", 0),
              0u);
}

// An archive's entries are unpacked only within what the archive states: an entry packed far
// tighter than any backup's is refused before anything is written, and one whose data runs past
// its stated size is stopped there.
TEST_F(Backup, RestoreBoundsWhatAnArchiveUnpacks) {
    populate(data(), "current");
    const auto before = folder_state(data());
    // The files with their contents, without the lock file. Comparing them also shows that no
    // staging files stay behind after a refusal that comes in the middle of unpacking.
    auto data_items = [&] {
        auto t = tree(data());
        t.erase(".backup.lock");
        return t;
    };
    const auto items_before = data_items();

    // 100 MiB of zeros deflate to about 100 kB.
    const fs::path zeros = dir->path() / "zeros.bin";
    write_file(zeros, "");
    fs::resize_file(zeros, 100ull << 20);
    const fs::path bomb = out() / "bomb.zip";
    {
        int err = 0;
        zip_t* za = zip_open(bomb.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(za, nullptr);
        ASSERT_GE(zip_file_add(za, "recordings/a.wav", zip_source_file(za, zeros.c_str(), 0, -1),
                               ZIP_FL_ENC_UTF_8),
                  0);
        // With 0 as its last argument zip_source_buffer neither copies nor frees the bytes, and
        // libzip reads them in zip_close. The string must therefore live until then.
        const std::string m = kValidManifest;
        ASSERT_GE(zip_file_add(za, "manifest.json", zip_source_buffer(za, m.data(), m.size(), 0),
                               ZIP_FL_ENC_UTF_8),
                  0);
        ASSERT_EQ(zip_close(za), 0);
    }
    // Makes sure the premise holds: less than 1 MiB packed against 100 MiB unpacked is a ratio
    // above 100 to 1.
    ASSERT_LT(fs::file_size(bomb), 1u << 20);
    auto r = restore_backup(data(), bomb, nullptr);
    ASSERT_FALSE(r);
    // The message counts 1,048,576 bytes as one MB, so 100 << 20 bytes read as 100.0 MB. The
    // packed size after "from" depends on the compressor and is not compared.
    EXPECT_TRUE(r.error().text().starts_with(
        "Refusing the archive: its entry recordings/a.wav would unpack to 100.0 MB from "))
        << r.error().text();
    EXPECT_EQ(data_items(), items_before);

    // An entry that says it holds 1,000 bytes while its data unpacks to 1 MiB: the stated size
    // is patched in both headers of a real archive.
    const fs::path lying = out() / "lying.zip";
    make_zip(lying,
             {{"recordings/b.wav", std::string(1u << 20, 'b')}, {"manifest.json", kValidManifest}});
    std::string bytes = read_file(lying);
    // Overwrites the four-byte unpacked size of the first header with the given signature. That
    // header belongs to recordings/b.wav, the first entry. In the zip format the field lies 22
    // bytes into a local header and 24 bytes into a central directory header.
    auto patch_size = [&](std::string_view signature, std::size_t offset) {
        const auto at = bytes.find(signature);
        ASSERT_NE(at, std::string::npos);
        const std::uint32_t stated = 1000;
        std::memcpy(bytes.data() + at + offset, &stated, 4);
    };
    patch_size(std::string_view("PK\x03\x04", 4), 22);
    patch_size(std::string_view("PK\x01\x02", 4), 24);
    write_file(lying, bytes);
    // With 1,000 bytes stated, the entry no longer looks tightly packed, so the check made before
    // unpacking lets it pass. It takes the count kept while unpacking to stop it.
    r = restore_backup(data(), lying, nullptr);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().ends_with("b.wav: the entry is larger than the archive states"))
        << r.error().text();
    EXPECT_EQ(data_items(), items_before);
    EXPECT_EQ(folder_state(data()), before);
}

// backup_create never writes over the program's own files, and its texts for a destination that
// cannot be created are the creation's.
TEST_F(Backup, BackupCreateRefusesTheProgramsOwnFiles) {
    populate(data(), "current");
    fs::create_directories(data() / "auto_backups");
    host::Host host;
    ASSERT_TRUE(host.setup());
    const auto before = folder_state(data());
    const std::string db_bytes = read_file(data() / "vellumora.db");
    // The link's own path lies outside the data folder and its target inside, so comparing the
    // path as it is written would miss it. The destination has to be resolved first.
    fs::create_symlink(data() / "vellumora.db", out() / "looks-elsewhere.zip");
    const std::string refusal = "A backup cannot be written inside Vellumora's own data folder (" +
                                data().string() + "); choose another place.";
    const std::pair<fs::path, std::string> cases[] = {
        {data() / "vellumora.db", refusal},
        {data() / "vellumora.db-wal", refusal},
        {data() / "auto_backups" / "mine.zip", refusal},
        {data(), refusal},
        {data() / "recordings" / ".." / "x.zip", refusal},
        {out() / "looks-elsewhere.zip", refusal},
        {out(), "Create archive failed: Is a directory"},
        {"", "Create archive failed: No such file or directory"},
    };
    // The first six destinations end in the data folder, whether or not a file exists there yet,
    // and get the refusal. The last two lie elsewhere and get the system's reason for not creating
    // the file.
    for (const auto& [dest, text] : cases) {
        auto r = host.call("backup_create", Json{{"destPath", dest.string()}});
        EXPECT_FALSE(r.ok) << dest;
        EXPECT_EQ(r.body, text) << dest;
    }
    // The host is shut down before the database file is read, so its connections no longer use the
    // file while the bytes are compared.
    host.shutdown();
    EXPECT_EQ(read_file(data() / "vellumora.db"), db_bytes);
    EXPECT_EQ(integrity(data() / "vellumora.db"), "ok");
    EXPECT_EQ(folder_state(data()), before);
    EXPECT_TRUE(fs::is_empty(data() / "auto_backups"));
}

// The archive is written in the cache folder, on the destination's file system, and takes the
// destination's name when complete; what killed runs left there goes at the next start, what a
// running process writes stays.
TEST_F(Backup, ArchivesAreWrittenInTheCacheFolder) {
    populate(data(), "current");
    const fs::path pending = app_cache_dir() / kPendingArchiveFolder;
    std::vector<std::string> beside_destination;
    std::size_t in_cache = 0;
    // The hook runs inside write_backup at each named step. At "backup:close" the archive is under
    // way but does not yet have its final name, which is the moment to see where it is being
    // written.
    set_step_hook([&](std::string_view name) {
        if (name != "backup:close") return;
        in_cache = tree(pending).size();
        for (const auto& [rel, content] : tree(out())) beside_destination.push_back(rel);
    });
    auto r = write_backup(data(), out() / "b.zip", true);
    // The hook refers to local variables of this test, so it is removed before the first ASSERT
    // can return and leave it set.
    set_step_hook(nullptr);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(in_cache, 1u);
    EXPECT_TRUE(beside_destination.empty());
    EXPECT_TRUE(complete_archive(out() / "b.zip"));
    EXPECT_TRUE(tree(pending).empty());

    auto ended = MUST(spawn_process("/bin/true", {}, {}));
    const pid_t gone = ended.pid();
    // A child that has ended keeps its process id until it is waited for. After the wait the id
    // belongs to no process, as with a run that was killed earlier.
    MUST(ended.wait());
    write_file(pending / fmt::format("backup-{}-abcdefgh", gone), "left by a killed run");
    // The same name pattern with the id of this running test: the process id in the name decides
    // whether a file is a leftover, not its age or content.
    write_file(pending / fmt::format("backup-{}-abcdefgh", ::getpid()), "still being written");
    write_file(pending / "other-file", "not ours");
    remove_stale_pending_archives();
    EXPECT_EQ(tree(pending),
              (std::map<std::string, std::string>{
                  {fmt::format("backup-{}-abcdefgh", ::getpid()), "still being written"},
                  {"other-file", "not ours"}}));
}

TEST_F(Backup, AcceptedPathsAreResolved) {
    populate(data(), "current");
    // Four kinds of accepted entry: a path with ".." that stays inside its folder and resolves to
    // recordings/b.wav, one with a leading "./", a bare folder entry, and the manifest.
    make_zip(out() / "a.zip", {{"recordings/a/../b.wav", "B"},
                               {"./voice_profile.json", "V"},
                               {"card_media/", ""},
                               {"manifest.json", kValidManifest}});
    auto r = restore_backup(data(), out() / "a.zip", nullptr);
    ASSERT_TRUE(r) << r.error().text();
    // b.wav and the voice profile. Neither the folder entry nor the manifest counts as a file.
    EXPECT_EQ(r->files, 2u);
    EXPECT_EQ(read_file(data() / "recordings" / "b.wav"), "B");
    // The folder is replaced as a whole, not merged: the recordings that populate wrote are no
    // longer beside b.wav.
    EXPECT_EQ(tree(data() / "recordings").size(), 1u);
    EXPECT_EQ(read_file(data() / "voice_profile.json"), "V");
    // The entry "card_media/" names the folder without any file, and that is enough to replace the
    // current pictures with an empty folder. An archive that does not mention card media leaves
    // them in place, as the next test shows.
    EXPECT_TRUE(fs::is_empty(data() / "card_media"));
    // The archive had no database: the current one is kept aside, never deleted.
    EXPECT_FALSE(fs::exists(data() / "vellumora.db"));
    EXPECT_TRUE(fs::exists(r->pre_restore / "vellumora.db"));
    EXPECT_EQ(read_file(r->pre_restore / "card_media" / "pic.png"), "PNG-current");
}

TEST_F(Backup, AutomaticArchiveKeepsCardMediaAndMovesTheLogAside) {
    populate(data(), "current");
    // SQLite takes a -wal file beside a database for that database's log. Left next to the
    // restored file, the old log would belong to another database, so both side files must move
    // away together with the old one.
    write_file(data() / "vellumora.db-wal", "old wal");
    write_file(data() / "vellumora.db-shm", "old shm");
    populate(other(), "backup");
    // With false the archive holds the database and the voice profile but neither recordings nor
    // card media.
    ASSERT_TRUE(write_backup(other(), out() / "auto.zip", false));
    auto r = restore_backup(data(), out() / "auto.zip", nullptr);
    ASSERT_TRUE(r) << r.error().text();
    // The two left-out folders are treated differently: the recordings move to the pre-restore
    // folder, while the card pictures stay where they are.
    EXPECT_FALSE(fs::exists(data() / "recordings"));
    EXPECT_EQ(read_file(data() / "card_media" / "pic.png"), "PNG-current");
    EXPECT_FALSE(fs::exists(data() / "vellumora.db-wal"));
    EXPECT_EQ(read_file(r->pre_restore / "vellumora.db-wal"), "old wal");
    EXPECT_EQ(read_file(r->pre_restore / "recordings" / "top.wav"), "top-current");
    // Just the rows are compared, since the media in the two folders differ by design.
    EXPECT_EQ(folder_state(data()).rows, folder_state(other()).rows);
}

TEST_F(Backup, TwoRestoresInOneSecondKeepBothPreviousStates) {
    populate(data(), "first");
    populate(other(), "second");
    ASSERT_TRUE(write_backup(other(), out() / "b.zip", true));
    auto one = restore_backup(data(), out() / "b.zip", nullptr);
    // The second restore replaces what the first one brought in, so its pre-restore folder must
    // hold "second" while the first one still holds "first". A folder name made from the second
    // alone could be the same for both.
    auto two = restore_backup(data(), out() / "b.zip", nullptr);
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->pre_restore, two->pre_restore);
    EXPECT_EQ(read_file(one->pre_restore / "voice_profile.json"), "{\"voice\":\"first\"}");
    EXPECT_EQ(read_file(two->pre_restore / "voice_profile.json"), "{\"voice\":\"second\"}");
}

TEST_F(Backup, RestoreQuiescesTheLivePool) {
    populate(data(), "current");
    populate(other(), "backup");
    ASSERT_TRUE(write_backup(other(), out() / "b.zip", true));
    auto pool = MUST(schema::open_database(data() / "vellumora.db"));

    // A lent connection delays the restore until it comes back.
    std::optional<db::PooledConnection> lent(MUST(db::db_conn(pool)));
    std::atomic<bool> done{false};
    std::thread restorer([&] {
        auto r = restore_backup(data(), out() / "b.zip", &pool);
        EXPECT_TRUE(r) << r.error().text();
        done = true;
    });
    // New checkouts are refused as soon as the pool starts closing.
    ASSERT_TRUE(vellumora::testing::wait_until([&] { return !db::db_conn(pool).has_value(); }));
    EXPECT_FALSE(done);
    // A connection lent before the closing began still works. Its write goes into the old
    // database, which is then moved aside, so the row is not in the restored data compared at the
    // end.
    MUST((*lent)->exec("INSERT INTO extra(txt) VALUES ('late write')"));
    // The connection must go back before the join: the restorer waits for it, and the join waits
    // for the restorer.
    lent.reset();
    restorer.join();
    auto refused = db::db_conn(pool);
    ASSERT_FALSE(refused);
    // The pool stays closed after a successful restore too, so old code paths cannot go on with
    // the replaced database.
    EXPECT_EQ(refused.error().text(), kClosedForRestore);
    EXPECT_EQ(folder_state(data()), folder_state(other()));
}

TEST_F(Backup, QuiesceGivesUpWhileAConnectionStaysLent) {
    populate(data(), "current");
    auto pool = MUST(schema::open_database(data() / "vellumora.db"));
    {
        // Lent for this block only; the connection returns at the closing brace, and the later
        // quiesce can then succeed.
        auto lent = MUST(db::db_conn(pool));
        auto q = pool.quiesce("closing", std::chrono::milliseconds(50));
        ASSERT_FALSE(q);
        EXPECT_EQ(q.error().text(), "timed out waiting for 1 database connection(s) in use");
    }
    // The pool serves as before.
    EXPECT_TRUE(db::db_conn(pool));
    ASSERT_TRUE(pool.quiesce("closing"));
    // The reason given to quiesce becomes the error text of every later checkout, and with no
    // connection left open the database file is free to be moved.
    EXPECT_EQ(db::db_conn(pool).error().text(), "closing");
    EXPECT_EQ(db::pool_state(pool).connections, 0u);
}

TEST_F(Backup, StartupTaskWritesTheFirstAutomaticBackup) {
    populate(data(), "current");
    host::Host host;
    ASSERT_TRUE(host.setup());
    // Called directly rather than started in the background, so the archive is finished when the
    // call returns.
    startup_auto_backup_task(host.app().state<AppState>().db, data());
    auto newest = newest_auto_backup(data());
    ASSERT_TRUE(newest);
    EXPECT_TRUE(complete_archive(*newest));
    // A second start within the day writes nothing more.
    startup_auto_backup_task(host.app().state<AppState>().db, data());
    EXPECT_EQ(
        std::distance(fs::directory_iterator(data() / "auto_backups"), fs::directory_iterator()),
        1);
}

TEST_F(Backup, CommandsThroughTheHost) {
    populate(data(), "current");
    host::Host host;
    ASSERT_TRUE(host.setup());
    auto created = host.call("backup_create", Json{{"destPath", (out() / "c.zip").string()}});
    ASSERT_TRUE(created.ok) << created.body;
    auto body = MUST(parse_strict_ordered(created.body));
    EXPECT_EQ(body.begin().key(), "path");
    // The backup reports items: the database, the voice profile and the two folders.
    EXPECT_EQ(body["entries"], 4);

    populate(other(), "backup");
    ASSERT_TRUE(write_backup(other(), out() / "b.zip", true));
    auto restored = host.call("backup_restore", Json{{"srcPath", (out() / "b.zip").string()}});
    ASSERT_TRUE(restored.ok) << restored.body;
    auto rb = MUST(parse_strict_ordered(restored.body));
    // The restore reports files, hence 5 for a folder of the same shape: the two recordings and
    // the card picture count one by one.
    EXPECT_EQ(rb["entries_restored"], 5);
    EXPECT_EQ(rb["requires_restart"], true);
    EXPECT_TRUE(fs::is_directory(rb["previous_state_at"].get<std::string>()));
    std::vector<std::string> keys;
    for (auto it = rb.begin(); it != rb.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"entries_restored", "previous_state_at",
                                              "requires_restart"}));

    // The command layer still runs, but its pool was closed for the restore, so even a plain read
    // is refused. This is what requires_restart tells the caller.
    auto after = host.call("setting_get", Json{{"key", "tag"}});
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(after.body, kClosedForRestore);
    host.shutdown();
    // Compared after the shutdown, so anything the host might still write to the restored folder
    // while closing would show.
    EXPECT_EQ(folder_state(data()), folder_state(other()));
}

// ---- automatic backups

TEST(AutoBackupNames, Numbers) {
    // The part between prefix and ".zip" must be a whole signed 64-bit number, with one optional
    // plus or minus. Both ends of the range are accepted, and one above the greatest (…5808
    // without a minus) gives no number instead of wrapping round.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"vellumora-auto-1741370700000.zip", 1741370700000},
        {"vellumora-auto-+5.zip", 5},
        {"vellumora-auto-5.zip", 5},
        {"vellumora-auto--5.zip", -5},
        {"vellumora-auto-9223372036854775807.zip", std::numeric_limits<std::int64_t>::max()},
        {"vellumora-auto--9223372036854775808.zip", std::numeric_limits<std::int64_t>::min()},
        {"vellumora-auto-9223372036854775808.zip", std::nullopt},
        {"vellumora-auto-abc.zip", std::nullopt},
        {"vellumora-auto-.zip", std::nullopt},
        {"vellumora-auto-+.zip", std::nullopt},
        {"vellumora-auto-5.zip.partial", std::nullopt},
        {"vellumora-auto.zip", std::nullopt},
    };
    for (const auto& [name, n] : cases) EXPECT_EQ(auto_backup_number(name), n) << name;
    // The filter is wider than the number: any valid UTF-8 text between prefix and suffix counts
    // as a backup's name, so "abc" passes here although it has no number. The byte FF is not
    // UTF-8, and "vellumora-auto.zip" lacks the second dash.
    EXPECT_TRUE(auto_backup_name_filter("vellumora-auto-abc.zip"));
    EXPECT_FALSE(auto_backup_name_filter("vellumora-auto-\xff.zip"));
    EXPECT_FALSE(auto_backup_name_filter("vellumora-auto.zip"));
}

TEST(AutoBackupVacuum, Thresholds) {
    // Two conditions must hold together. 999 free of 3000 pages is a third but one page short of
    // the 1000 needed, while 1000 of 4000, a quarter, is enough. 1000 of 5000 is a fifth and too
    // small a share, and a count of zero pages is never due.
    EXPECT_FALSE(vacuum_due({3000, 999}));
    EXPECT_TRUE(vacuum_due({4000, 1000}));
    EXPECT_FALSE(vacuum_due({5000, 1000}));
    EXPECT_FALSE(vacuum_due({0, 1000}));
}

class AutoBackup : public Backup {
  protected:
    void SetUp() override {
        Backup::SetUp();
        populate(data(), "a");
        // The database is opened after populate has written it, so the pool serves the filled
        // library; an empty one would get no automatic backup.
        pool = MUST(schema::open_database(data() / "vellumora.db"));
        fs::create_directories(folder());
    }
    [[nodiscard]] fs::path folder() const { return data() / "auto_backups"; }
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path().filename());
        // A directory iterator has no fixed order, so the names are sorted to make comparisons
        // repeatable. Numbers with equally many digits then stand from oldest to newest.
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string name(std::int64_t n) { return fmt::format("vellumora-auto-{}.zip", n); }
    // Milliseconds, but cut to whole seconds, so the value ends in 000.
    static std::int64_t now_ms() {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count() *
               1000;
    }
    db::DbPool pool;
};

// A library without the learner's data writes no automatic backup, so five days of an empty
// library (after its file was lost) cannot push the good backups out.
TEST_F(Backup, EmptyLibraryWritesNoAutomaticBackup) {
    fs::create_directories(data() / "auto_backups");
    auto pool = MUST(schema::open_database(data() / "vellumora.db"));
    // Takes a connection for one call and returns it at the end of the statement, so none is still
    // lent when a backup starts.
    auto exec = [&](const std::string& sql) { MUST(MUST(db::db_conn(pool))->exec(sql)); };

    // What the program itself writes into a fresh library leaves it empty.
    exec(
        "INSERT INTO app_settings (key, value) VALUES ('target_language', 'de');"
        "INSERT INTO videos (path, title, kind) VALUES ('detached://vocab', '', 'detached')");
    const std::int64_t day = 86'400'000;
    for (int k = 1; k <= 5; ++k) {
        write_file(data() / "auto_backups" / fmt::format("vellumora-auto-{}.zip", k * day),
                   "a good one");
    }
    const auto before = tree(data() / "auto_backups");
    ASSERT_TRUE(MUST(library_is_empty(pool)));
    // Six runs, one more than the five archives that are kept: if each run wrote one, the good
    // archives would be gone by the end.
    for (int run = 0; run < 6; ++run) {
        auto r = run_auto_backup(data(), pool);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->kind, AutoBackupOutcome::Kind::EmptyLibrary);
    }
    EXPECT_EQ(tree(data() / "auto_backups"), before);

    // Any row of the learner's makes it a library worth keeping.
    const std::pair<const char*, const char*> data_rows[] = {
        {"INSERT INTO card_types (id, name, builtin, position, created_at) VALUES ('mine', "
         "'Mine', 0, 5, 0)",
         "DELETE FROM card_types WHERE id = 'mine'"},
        {"INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('c', 't', 0, 0)",
         "DELETE FROM conversations"},
        {"INSERT INTO videos (path, title) VALUES ('/m/a.mp4', 'a')", nullptr},
    };
    // Each row is tested on its own and then deleted, except the video, whose undo is null. It
    // stays, so the run after the loop finds a library that is not empty and writes.
    for (const auto& [row, undo] : data_rows) {
        SCOPED_TRACE(row);
        exec(row);
        EXPECT_FALSE(MUST(library_is_empty(pool)));
        if (undo) exec(undo);
    }
    auto r = run_auto_backup(data(), pool);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->kind, AutoBackupOutcome::Kind::Written);
}

TEST_F(AutoBackup, SevenArchivesLeaveTheFiveGreatest) {
    const std::int64_t now = now_ms();
    std::vector<std::string> old;
    // Counts down from seven days to one, so old[0] is the oldest archive and old[6] the newest.
    for (int k = 7; k >= 1; --k) {
        old.push_back(name(now - k * 86'400'000LL));
        write_file(folder() / old.back(), "old");
    }
    auto r = run_auto_backup(data(), pool);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->kind, AutoBackupOutcome::Kind::Written);
    EXPECT_TRUE(complete_archive(r->path));
    // The new archive is the eighth. Keeping the five greatest numbers leaves it and the archives
    // of the last four days, old[3] to old[6]. The old files hold no zip data at all, so pruning
    // goes by the name.
    EXPECT_EQ(names(), (std::vector<std::string>{old[3], old[4], old[5], old[6],
                                                 r->path.filename().string()}));
    EXPECT_EQ(*zip_names(r->path),
              (std::vector<std::string>{"vellumora.db", "voice_profile.json", "manifest.json"}));
    // Nothing temporary is left in the data folder.
    for (const auto& e : fs::directory_iterator(data())) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".backup_work_")) << e.path();
    }
}

TEST_F(AutoBackup, NamesThatAreNotNumbersSurvive) {
    const std::int64_t now = now_ms();
    for (int k = 1; k <= 5; ++k) write_file(folder() / name(now - k * 86'400'000LL), "old");
    write_file(folder() / "vellumora-auto-abc.zip", "odd");
    auto r = run_auto_backup(data(), pool);
    ASSERT_TRUE(r);
    auto left = names();
    // Five numbered files, the odd one and the new one make seven, and two go. The odd name takes
    // one of the five places but is itself not removed, so three of the older archives remain.
    EXPECT_EQ(left.size(), 5u);
    EXPECT_NE(std::find(left.begin(), left.end(), "vellumora-auto-abc.zip"), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), r->path.filename()), left.end());
    // A name without a number is no candidate for the newest archive, even though it sorts after
    // the digits.
    EXPECT_EQ(newest_auto_backup(data()), r->path);
}

TEST_F(AutoBackup, RunsInOneSecondNeverShareAName) {
    std::vector<fs::path> written(4);
    std::vector<std::thread> runs;
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // to its own element of a vector that never grows, so no lock is needed.
        runs.emplace_back([&, i] {
            auto r = run_auto_backup(data(), pool);
            ASSERT_TRUE(r) << r.error().text();
            written[static_cast<std::size_t>(i)] = r->path;
        });
    }
    for (auto& t : runs) t.join();
    std::set<fs::path> distinct(written.begin(), written.end());
    EXPECT_EQ(distinct.size(), 4u);
    // Four archives are below the limit of five, so none has been pruned and each can still be
    // opened.
    for (const auto& p : written) EXPECT_TRUE(complete_archive(p)) << p;
}

TEST_F(AutoBackup, DueAfterTwentyFourHours) {
    const std::int64_t now = now_ms();
    // One millisecond short of 24 hours (86,400,000 ms), so no backup is due yet.
    write_file(folder() / name(now - 86'399'999), "recent");
    auto r = startup_auto_backup(data(), pool, now);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, AutoBackupOutcome::Kind::NotDue);
    // The greatest number counts as the newest, even when it lies ahead of the clock. The age is
    // then negative, which is less than a day.
    write_file(folder() / name(now + 5'000'000), "future");
    EXPECT_EQ(startup_auto_backup(data(), pool, now)->kind, AutoBackupOutcome::Kind::NotDue);

    fs::remove_all(folder());
    fs::create_directories(folder());
    // Exactly 24 hours old: the limit itself already counts as due.
    write_file(folder() / name(now - 86'400'000), "old");
    // Subtracting this number from the present time would overflow 64 bits. It is not the
    // greatest, so the age must come from the other archive.
    write_file(folder() / name(std::numeric_limits<std::int64_t>::min()), "ancient");
    r = startup_auto_backup(data(), pool, now);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->kind, AutoBackupOutcome::Kind::Written);

    // Without the folder there is no earlier archive, so a backup is due, and the run has to make
    // the folder itself.
    fs::remove_all(folder());
    r = startup_auto_backup(data(), pool, now);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->kind, AutoBackupOutcome::Kind::Written);
    EXPECT_EQ(names().size(), 1u);
}

TEST_F(AutoBackup, CompactsAMostlyEmptyDatabase) {
    {
        auto c = MUST(db::db_conn(pool));
        // Writes 3000 rows of 4000 bytes, about 12 MB, and drops the table. SQLite keeps the pages
        // of a dropped table in the file as free pages. The truncating checkpoint then moves the
        // log's content into the database file and empties the log.
        MUST(
            c->exec("CREATE TABLE filler(b); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
                    "i+1 FROM n WHERE i < 3000) INSERT INTO filler SELECT randomblob(4000) FROM "
                    "n; DROP TABLE filler; PRAGMA wal_checkpoint(TRUNCATE);"));
    }
    auto counts = MUST(read_page_counts(pool));
    // Makes sure that the preparation freed enough pages; otherwise the last check would pass
    // without any compaction.
    ASSERT_TRUE(vacuum_due(counts)) << counts.pages << " " << counts.free;
    auto r = run_auto_backup(data(), pool);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_FALSE(vacuum_due(MUST(read_page_counts(pool))));
}

TEST(ManifestReader, ReadsEitherFormAndPlacesItsErrors) {
    // The members stand in another order than the writer uses, with an unknown member among them,
    // so the reader must go by name and skip what it does not know. The array form below has no
    // names and goes by position: schema, version, time, entries.
    const std::string pretty =
        "{\n  \"note\": {\"x\": [1, null]},\n  \"entries\": [\n    \"vellumora.db\"\n  ],\n"
        "  \"created_at_unix\": 7,\n  \"app_version\": \"0.3.0\",\n  \"schema\": \"s\"\n}";
    for (const std::string& text : {pretty, std::string(R"(["s","0.3.0",7,["vellumora.db"]])")}) {
        SCOPED_TRACE(text);
        auto m = parse_backup_manifest(text);
        ASSERT_TRUE(m) << m.error().text();
        EXPECT_EQ(m->schema, "s");
        EXPECT_EQ(m->app_version, "0.3.0");
        EXPECT_EQ(m->created_at_unix, 7u);
        EXPECT_EQ(m->entries, std::vector<std::string>{"vellumora.db"});
    }
    EXPECT_TRUE(MUST(parse_backup_manifest(
                         R"({"schema":"s","app_version":"1","created_at_unix":0,"entries":[]})"))
                    .entries.empty());

    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"{\n  \"schema\": \"s\",\n  \"app_version\": \"1\",\n  \"created_at_unix\": 1\n}",
         "missing field `entries` at line 5 column 1"},
        {R"({"app_version":"1","created_at_unix":1})",
         "missing field `schema` at line 1 column 39"},
        {R"(["s","1",1])",
         "invalid length 3, expected struct Manifest with 4 elements at line 1 column 11"},
        {R"(["s","1",1,[],2])", "trailing characters at line 1 column 15"},
        {R"("s")", "invalid type: string \"s\", expected struct Manifest at line 1 column 3"},
        {R"({"schema":"s","schema":"s"})", "duplicate field `schema` at line 1 column 22"},
        {R"({"schema":1})", "invalid type: integer `1`, expected a string at line 1 column 11"},
        {R"({"schema":"s","app_version":"1","created_at_unix":-1})",
         "invalid value: integer `-1`, expected u64 at line 1 column 52"},
        {R"({"schema":"s","app_version":"1","created_at_unix":1.5})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 53"},
        {R"({"schema":"s","app_version":"1","created_at_unix":1,"entries":[1]})",
         "invalid type: integer `1`, expected a string at line 1 column 64"},
        {R"({"schema":"s","app_version":"1","created_at_unix":1,"entries":[]} x)",
         "trailing characters at line 1 column 67"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto m = parse_backup_manifest(c.text);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().text(), c.error);
    }
}

}  // namespace
}  // namespace vellumora::backup
