// The voice profile: its file's strict reading and exact writing, the status, adding prints with
// the centroid and pruning, and saves that never lose the old profile.

#include "practice/voice_profile.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <limits>

#include "core/json.hpp"
#include "support/temp_home.hpp"

namespace vellumora::practice {
namespace {

// Checks the voice profile as JSON text, as a file on disk and as the arithmetic of adding prints.
// The reading cases start from one valid empty profile and mostly change a single place in it, so
// a refusal can be put down to that change. The save tests use a temporary home and read the file
// back, once after a write that is made to fail. The adding tests pass the times in and mostly use
// short vectors, so that centroids and similarities can be worked out by hand.
const std::string kEmptyProfile =
    R"({"user_id":"current_user","embeddings":[],"centroid":[],"total_duration_secs":0.0,"segment_count":0,"created_at":1700000000,"updated_at":1700000000})";

std::string status_text(const VoiceProfileStatus& s) {
    OrderedJson j = s;
    return *dump_compact(j);
}

// Only the first occurrence changes, so replacing "{" puts a key at the front of the outer object.
// A text that is not found is recorded as a failure, which keeps a case from running unnoticed on
// an unchanged profile.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// An unknown key is passed over together with its nested value, but a known one may be neither
// missing nor repeated. A count written as 2.0 is refused, and so is null in place of a list.
// Expected errors are compared as prefixes only.
TEST(VoiceProfileFile, ReadingIsStrict) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;  // empty: the file reads
    };
    const Case cases[] = {
        {"the empty profile", kEmptyProfile, ""},
        {"white space around it", "\n  " + kEmptyProfile + " \n", ""},
        {"an unknown key", replaced(kEmptyProfile, "{", R"({"note":[1,{"a":null}],)"), ""},
        {"prints of different lengths",
         replaced(kEmptyProfile, R"("embeddings":[])", R"("embeddings":[[1,2],[0.5]])"), ""},
        {"a missing key", replaced(kEmptyProfile, R"(,"created_at":1700000000)", ""),
         "missing field `created_at`"},
        {"a repeated key", replaced(kEmptyProfile, "{", R"({"segment_count":0,)"),
         "duplicate field `segment_count`"},
        {"trailing text", kEmptyProfile + "x", "trailing characters"},
        {"a negative count",
         replaced(kEmptyProfile, R"("segment_count":0)", R"("segment_count":-1)"), "invalid value"},
        {"a real count", replaced(kEmptyProfile, R"("segment_count":0)", R"("segment_count":2.0)"),
         "invalid type"},
        {"a null centroid", replaced(kEmptyProfile, R"("centroid":[])", R"("centroid":null)"),
         "invalid type: null"},
        {"a null in a print",
         replaced(kEmptyProfile, R"("embeddings":[])", R"("embeddings":[[1,null]])"),
         "invalid type: null"},
        {"a number for the user", replaced(kEmptyProfile, R"("current_user")", "7"),
         "invalid type"},
        {"an array", "[" + kEmptyProfile + "]", "invalid type"},
    };
    for (const auto& c : cases) {
        auto p = parse_voice_profile(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(p) << c.what << ": " << p.error().text();
        } else {
            ASSERT_FALSE(p) << c.what;
            EXPECT_EQ(p.error().text().rfind(c.error, 0), 0u) << c.what << ": " << p.error().text();
        }
    }
}

TEST(VoiceProfileFile, WritesCompactTextInTheKeysOrder) {
    // Whole numbers are accepted where reals are stored, and they are written back with a
    // fraction: 12 becomes 12.0 and -1 becomes -1.0.
    auto p = parse_voice_profile(replaced(
        replaced(kEmptyProfile, R"("total_duration_secs":0.0)", R"("total_duration_secs":12)"),
        R"("embeddings":[])", R"("embeddings":[[0.35,-1],[0.1]])"));
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->total_duration_secs, 12.0);
    // Widened to double, 0.1f would print as 0.10000000149011612. The expected 0.1 requires the
    // shortest text that still reads back as the same float.
    p->centroid = {0.1f, 0.35f};
    EXPECT_EQ(
        *voice_profile_json(*p),
        R"({"user_id":"current_user","embeddings":[[0.35,-1.0],[0.1]],"centroid":[0.1,0.35],"total_duration_secs":12.0,"segment_count":0,"created_at":1700000000,"updated_at":1700000000})");

    // JSON has no NaN. Writing null in its place would give a file that the strict reader refuses,
    // so the writer has to fail instead.
    p->embeddings[0][1] = std::numeric_limits<float>::quiet_NaN();
    auto refused = voice_profile_json(*p);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "voice profile holds a number that is not finite");
}

// An empty centroid is reported as null, just as when there is no profile, so exists is the field
// that tells the two apart.
TEST(VoiceProfileFile, StatusWithAndWithoutAProfile) {
    EXPECT_EQ(
        status_text(no_voice_profile_status()),
        R"({"exists":false,"centroid":null,"total_duration_secs":0.0,"segment_count":0,"updated_at":0})");
    auto p = parse_voice_profile(kEmptyProfile);
    ASSERT_TRUE(p);
    EXPECT_EQ(
        status_text(voice_profile_status(*p)),
        R"({"exists":true,"centroid":null,"total_duration_secs":0.0,"segment_count":0,"updated_at":1700000000})");
    p->centroid = {0.6f, 0.8f};
    p->segment_count = 3;
    p->total_duration_secs = 4.5;
    EXPECT_EQ(
        status_text(voice_profile_status(*p)),
        R"({"exists":true,"centroid":[0.6,0.8],"total_duration_secs":4.5,"segment_count":3,"updated_at":1700000000})");
}

class VoiceProfileSave : public testing::TempHomeTest {};

TEST_F(VoiceProfileSave, LoadsWhatItSavedAndCountsBadFilesAsNone) {
    // The folders deep and er do not exist yet, so the save has to create them.
    const auto path = dir->path() / "deep" / "er" / kVoiceProfileFile;
    EXPECT_FALSE(load_voice_profile(path));
    auto p = new_voice_profile(1700000000);
    voice_profile_add(p, {{1.0f, 0.0f}, {0.8f, 0.6f}}, 3.25, 1700000100);
    ASSERT_TRUE(save_voice_profile(p, path));
    auto back = load_voice_profile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->embeddings, p.embeddings);
    EXPECT_EQ(back->centroid, p.centroid);
    EXPECT_EQ(back->created_at, 1700000000u);
    EXPECT_EQ(back->updated_at, 1700000100u);
    // No temporary file is left beside it.
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(path.parent_path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);

    // The first 40 characters are broken JSON, as a half-written file would be, and loading gives
    // the same empty result as for an absent file.
    testing::write_file(path, kEmptyProfile.substr(0, 40));
    EXPECT_FALSE(load_voice_profile(path));
    EXPECT_EQ(voice_profile_path(), data_dir() / "voice_profile.json");
}

TEST_F(VoiceProfileSave, AFailedSaveLeavesTheOldProfileReadable) {
    const auto path = dir->path() / kVoiceProfileFile;
    auto p = new_voice_profile(1700000000);
    voice_profile_add(p, {std::vector<float>(192, 0.1f)}, 2.0, 1700000000);
    ASSERT_TRUE(save_voice_profile(p, path));
    const std::string old_text = testing::read_file(path);

    // A write that runs out of room: the file-size limit stops the new text half way.
    voice_profile_add(p, std::vector<std::vector<float>>(20, std::vector<float>(192, 0.1f)), 9.0,
                      1700000500);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. While it is
    // ignored, the write fails with EFBIG instead, the "File too large" expected below.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    // Only the soft limit is lowered, since an unprivileged process could not raise a lowered hard
    // limit again. The 20 added prints need about 20 * 192 * 4 = 15360 more characters, far beyond
    // the 100 bytes of room.
    small.rlim_cur = old_text.size() + 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto saved = save_voice_profile(p, path);
    // The limit holds for the whole process, so it is put back before the assertions on the save,
    // which could leave the test early.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "File too large");
    EXPECT_EQ(testing::read_file(path), old_text);
    auto still = load_voice_profile(path);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->segment_count, 1u);
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir->path())) {
        if (e.path().filename().string().starts_with(".voice_profile.json")) ++entries;
    }
    EXPECT_EQ(entries, 0u);
}

TEST(VoiceProfileAdd, TheStrayPrintIsPrunedAndTheCentroidFollowsThePair) {
    auto p = new_voice_profile(100);
    p.user_id = "someone";
    voice_profile_add(p, {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}, 7.5, 200);
    // The centroid before pruning is (2, 1, 0) / sqrt(5): the orthogonal print's similarity is
    // 1 / sqrt(5) = 0.447 and it goes.
    EXPECT_EQ(p.embeddings, (std::vector<std::vector<float>>{{1, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(p.centroid, (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(p.segment_count, 2u);
    EXPECT_EQ(p.total_duration_secs, 7.5);
    EXPECT_EQ(p.user_id, "someone");
    EXPECT_EQ(p.created_at, 100u);
    EXPECT_EQ(p.updated_at, 200u);

    // A second enrolment appends, adds its seconds and keeps created_at.
    voice_profile_add(p, {{0.9f, 0.1f, 0.0f}}, 1.5, 300);
    EXPECT_EQ(p.embeddings.size(), 3u);
    EXPECT_EQ(p.segment_count, 3u);
    EXPECT_EQ(p.total_duration_secs, 9.0);
    EXPECT_EQ(p.created_at, 100u);
    EXPECT_EQ(p.updated_at, 300u);
    EXPECT_NEAR(std::hypot(p.centroid[0], p.centroid[1], p.centroid[2]), 1.0, 1e-6);
}

TEST(VoiceProfileAdd, EdgeCasesOfTheCentroid) {
    // Prints longer than the first one add only their first values.
    std::vector<float> longer(256, 0.0f);
    longer[0] = 1.0f;
    longer[200] = 5.0f;
    std::vector<float> first(192, 0.0f);
    first[0] = 1.0f;
    // The first print sets the length to 192, so the 5 at index 200 is ignored. The sum (2, 0,
    // ...) scaled to length 1 is the first print again.
    EXPECT_EQ(centroid_of({first, longer}), first);
    // A shorter print adds to its own values only.
    EXPECT_EQ(centroid_of({{0.0f, 2.0f}, {0.0f}}), (std::vector<float>{0.0f, 1.0f}));
    EXPECT_TRUE(centroid_of({}).empty());
    // A zero vector has no direction; the result is 0 and not the NaN that 0 / 0 would give.
    EXPECT_EQ(cosine_similarity(std::vector<float>{0.0f, 0.0f}, std::vector<float>{1.0f, 0.0f}),
              0.0);
    // The dot product covers the two shared values and is 2, while each norm covers its whole
    // vector: 1 + 1 + 81 = 83 and 1 + 1 = 2. The unmatched 9 thus lowers the similarity to about
    // 0.155.
    EXPECT_NEAR(
        cosine_similarity(std::vector<float>{1.0f, 1.0f, 9.0f}, std::vector<float>{1.0f, 1.0f}),
        2.0 / (std::sqrt(83.0) * std::sqrt(2.0)), 1e-9);

    // Prints that cancel out leave a zero centroid, to which nothing is similar: all are removed,
    // and the seconds still count.
    auto p = new_voice_profile(1);
    voice_profile_add(p, {{1.0f, 0.0f}, {-1.0f, 0.0f}}, 2.0, 2);
    EXPECT_TRUE(p.embeddings.empty());
    EXPECT_TRUE(p.centroid.empty());
    EXPECT_EQ(p.segment_count, 0u);
    EXPECT_EQ(p.total_duration_secs, 2.0);
    EXPECT_EQ(
        status_text(voice_profile_status(p)),
        R"({"exists":true,"centroid":null,"total_duration_secs":2.0,"segment_count":0,"updated_at":2})");

    // A print holding a number that is not finite is dropped before it is added.
    auto q = new_voice_profile(1);
    // Added to the sum, the infinity would spoil the centroid, and the profile could no longer be
    // written as JSON.
    voice_profile_add(q, {{std::numeric_limits<float>::infinity(), 0.0f}, {0.6f, 0.8f}}, 1.0, 2);
    EXPECT_EQ(q.embeddings, (std::vector<std::vector<float>>{{0.6f, 0.8f}}));
    EXPECT_TRUE(voice_profile_json(q));
}

}  // namespace
}  // namespace vellumora::practice
