#pragma once
// The learner's voice profile: the voice prints taken from enrolment audio and their normalised
// mean, kept in "voice_profile.json" in the data folder (one profile per installation), and the
// summary of it that the voice-profile commands answer.
//
// The file is compact JSON with the keys in the order of VoiceProfile. Reading it is strict: all
// seven keys, no null anywhere, no repeated key, nothing but white space after the object; a
// file that breaks a rule counts as no profile. It is replaced whole through a temporary file, so
// a failed save leaves the old profile readable.
//
// Pure functions apart from load, save and delete, which block on the file; any thread.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora::practice {

inline constexpr const char* kVoiceProfileFile = "voice_profile.json";
// A print stays in the profile while its cosine similarity to the centroid is at least this.
inline constexpr double kKeepSimilarity = 0.6;
// Larger files are not read (they count as no profile): some 25,000 prints, or about 17 hours
// of enrolled speech.
inline constexpr std::uintmax_t kMaxVoiceProfileBytes = 64ull << 20;

struct VoiceProfile {
    std::string user_id = "current_user";
    std::vector<std::vector<float>> embeddings;  // oldest first
    std::vector<float> centroid;                 // empty while there is no embedding
    double total_duration_secs = 0;
    std::uint64_t segment_count = 0;
    std::uint64_t created_at = 0;  // seconds since 1970
    std::uint64_t updated_at = 0;
};

struct VoiceProfileStatus {
    bool exists = false;
    std::optional<std::vector<float>> centroid;  // none without a profile or with an empty one
    double total_duration_secs = 0;
    std::uint64_t segment_count = 0;
    std::uint64_t updated_at = 0;
};

// {"exists":…,"centroid":…,"total_duration_secs":…,"segment_count":…,"updated_at":…}.
void to_json(nlohmann::ordered_json& j, const VoiceProfileStatus& status);

// The data folder's "voice_profile.json".
[[nodiscard]] std::filesystem::path voice_profile_path();

// The file's text. Fails only when a number is not finite (a profile must hold finite numbers to
// be read back), with "voice profile holds a number that is not finite".
[[nodiscard]] Result<std::string> voice_profile_json(const VoiceProfile& profile);
// Reads the file's text by the rules above; the error names the first broken rule.
[[nodiscard]] Result<VoiceProfile> parse_voice_profile(std::string_view text);

// The stored profile; none when the file is missing, unreadable, too large or refused.
[[nodiscard]] std::optional<VoiceProfile> load_voice_profile(const std::filesystem::path& path);
// Creates the folder and its parents, then replaces the file through a temporary file beside it.
// Fails with the file system's error text; the old file is then untouched.
[[nodiscard]] Result<void> save_voice_profile(const VoiceProfile& profile,
                                              const std::filesystem::path& path);

// A new, empty profile created at `now` (seconds since 1970).
[[nodiscard]] VoiceProfile new_voice_profile(std::uint64_t now);
[[nodiscard]] VoiceProfileStatus voice_profile_status(const VoiceProfile& profile);
[[nodiscard]] VoiceProfileStatus no_voice_profile_status();

// Seconds since 1970 now; 0 when the clock reads earlier.
[[nodiscard]] std::uint64_t unix_now_secs();

// The normalised mean of `prints`, as long as the first one: each print adds its values up to
// that length, the sum is divided by the number of prints and then by its Euclidean norm when
// that is above 0. No prints give an empty centroid.
[[nodiscard]] std::vector<float> centroid_of(const std::vector<std::vector<float>>& prints);
// The dot product over the shorter length divided by both full Euclidean norms; 0 when either
// norm is 0.
[[nodiscard]] double cosine_similarity(std::span<const float> a, std::span<const float> b);

// Adds one enrolment to the profile: the prints are appended (those holding a number that is not
// finite are dropped first, as they would make the file unreadable), the seconds added to the
// total and updated_at set to `now`; then the centroid is computed, every print below
// kKeepSimilarity to it removed, the centroid computed again from the prints kept, and
// segment_count set to their number. user_id and created_at stay.
void voice_profile_add(VoiceProfile& profile, std::vector<std::vector<float>> prints,
                       double speech_seconds, std::uint64_t now);

// Held over every load, add and save of the profile file (and its deletion), so enrolments that
// run at the same time extend the profile one after the other. Hold it for nothing else.
[[nodiscard]] std::mutex& voice_profile_lock();

}  // namespace vellumora::practice
