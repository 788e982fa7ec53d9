/*
 * Keeps the voice profile as JSON on disk and does the vector arithmetic that decides which prints
 * stay in it. Loading goes from file size to bytes to strict parse, and any failure on the way
 * ends as no profile; saving builds the whole text before it touches the disk. An enrolment loads
 * or creates a profile, passes it through voice_profile_add and saves it. None of these functions
 * takes voice_profile_lock() itself, so the caller must hold it across that sequence.
 */
#include "practice/voice_profile.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/time.hpp"

namespace vellumora::practice {
namespace {

Result<std::vector<float>> read_f32_array(const Json& v) {
    if (!v.is_array()) return fail(mismatch_detail(v, "a sequence"));
    std::vector<float> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(TRY(as_f32(e)));
    return out;
}

// Looks up one key and hands its value to `read`, so a missing key and a value of the wrong type
// give different errors.
template <class T>
Result<T> field(const Json& obj, std::string_view key, Result<T> (*read)(const Json&)) {
    auto it = obj.find(key);
    if (it == obj.end()) return fail(missing_field_detail(key));
    return read(*it);
}

// Prints of different lengths are accepted here; centroid_of and cosine_similarity cope with them
// by using the shorter length.
Result<std::vector<std::vector<float>>> read_prints(const Json& v) {
    if (!v.is_array()) return fail(mismatch_detail(v, "a sequence"));
    std::vector<std::vector<float>> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(TRY(read_f32_array(e)));
    return out;
}

bool all_finite(std::span<const float> values) {
    return std::all_of(values.begin(), values.end(), [](float f) { return std::isfinite(f); });
}

// Squares are summed in double because a large float squared can exceed the float range: 1e30
// squared is 1e60, while a float ends near 3.4e38.
double norm_of(std::span<const float> v) {
    double sum = 0;
    for (float f : v) sum += static_cast<double>(f) * f;
    return std::sqrt(sum);
}

}  // namespace

void to_json(OrderedJson& j, const VoiceProfileStatus& s) {
    j = OrderedJson::object();
    j["exists"] = s.exists;
    // The key is written even without a centroid, with null as its value, so the object has the
    // same five keys in both cases.
    j["centroid"] = s.centroid ? OrderedJson(json_f32_array(*s.centroid)) : OrderedJson(nullptr);
    j["total_duration_secs"] = s.total_duration_secs;
    j["segment_count"] = s.segment_count;
    j["updated_at"] = s.updated_at;
}

std::filesystem::path voice_profile_path() { return app_data_dir() / kVoiceProfileFile; }

Result<std::string> voice_profile_json(const VoiceProfile& p) {
    // Checked before any text is made, because the JSON library writes NaN and infinity as null,
    // which the strict reader refuses: the saved profile would then count as none.
    const bool finite = std::isfinite(p.total_duration_secs) && all_finite(p.centroid) &&
                        std::all_of(p.embeddings.begin(), p.embeddings.end(),
                                    [](const auto& e) { return all_finite(e); });
    if (!finite) return fail("voice profile holds a number that is not finite");
    OrderedJson j = OrderedJson::object();
    j["user_id"] = p.user_id;
    OrderedJson prints = OrderedJson::array();
    for (const auto& e : p.embeddings) prints.push_back(OrderedJson(json_f32_array(e)));
    j["embeddings"] = std::move(prints);
    j["centroid"] = json_f32_array(p.centroid);
    j["total_duration_secs"] = p.total_duration_secs;
    j["segment_count"] = p.segment_count;
    j["created_at"] = p.created_at;
    j["updated_at"] = p.updated_at;
    return dump_compact(j);
}

Result<VoiceProfile> parse_voice_profile(std::string_view text) {
    const Json doc = TRY(parse_strict(text));
    if (!doc.is_object()) return fail(mismatch_detail(doc, "struct VoiceProfile"));
    VoiceProfile p;
    // The fields are read in the file's order and the first failure returns. The centroid and
    // segment_count are taken as stored, not worked out again from the embeddings.
    p.user_id = TRY(field<std::string>(doc, "user_id", as_string));
    p.embeddings = TRY(field<std::vector<std::vector<float>>>(doc, "embeddings", read_prints));
    p.centroid = TRY(field<std::vector<float>>(doc, "centroid", read_f32_array));
    p.total_duration_secs = TRY(field<double>(doc, "total_duration_secs", as_f64));
    p.segment_count = TRY(field<std::uint64_t>(doc, "segment_count", as_u64));
    p.created_at = TRY(field<std::uint64_t>(doc, "created_at", as_u64));
    p.updated_at = TRY(field<std::uint64_t>(doc, "updated_at", as_u64));
    return p;
}

std::optional<VoiceProfile> load_voice_profile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxVoiceProfileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    // Fewer bytes than the size measured above means the text is incomplete, so it is not parsed.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) return std::nullopt;
    auto profile = parse_voice_profile(text);
    if (!profile) return std::nullopt;
    return std::move(*profile);
}

Result<void> save_voice_profile(const VoiceProfile& profile, const std::filesystem::path& path) {
    const std::string text = TRY(voice_profile_json(profile));
    std::error_code ec;
    // The return value is false when the folder already exists, so only `ec` tells a failure.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(ec.message());
    return write_file_atomically(path, text, Durability::Synced);
}

VoiceProfile new_voice_profile(std::uint64_t now) {
    VoiceProfile p;
    p.created_at = now;
    p.updated_at = now;
    return p;
}

VoiceProfileStatus voice_profile_status(const VoiceProfile& p) {
    VoiceProfileStatus s;
    s.exists = true;
    // `exists` stays true for a profile without prints; only its centroid is left out.
    if (!p.centroid.empty()) s.centroid = p.centroid;
    s.total_duration_secs = p.total_duration_secs;
    s.segment_count = p.segment_count;
    s.updated_at = p.updated_at;
    return s;
}

VoiceProfileStatus no_voice_profile_status() { return {}; }

std::uint64_t unix_now_secs() {
    const std::int64_t ms = now_ms();
    // 1,999 ms gives 1. A negative time must not reach the cast, which would turn it into a huge
    // unsigned number.
    return ms > 0 ? static_cast<std::uint64_t>(ms / 1000) : 0;
}

// For {3,0} and {0,4} the mean is {1.5,2}, its norm 2.5 and the centroid {0.6,0.8}. Prints are not
// normalised first, so one with larger values pulls harder.
std::vector<float> centroid_of(const std::vector<std::vector<float>>& prints) {
    if (prints.empty()) return {};
    const std::size_t length = prints.front().size();
    std::vector<double> sum(length, 0.0);
    for (const auto& p : prints) {
        // A shorter print adds nothing to the remaining positions but still counts in the divisor;
        // values past the first print's length are ignored.
        const std::size_t n = std::min(length, p.size());
        for (std::size_t i = 0; i < n; ++i) sum[i] += p[i];
    }
    double norm = 0;
    for (auto& v : sum) {
        v /= static_cast<double>(prints.size());
        norm += v * v;
    }
    norm = std::sqrt(norm);
    std::vector<float> centroid(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Prints that cancel out have norm 0; their zeros are kept, since 0/0 would put NaN in the
        // centroid and make the save fail.
        centroid[i] = static_cast<float>(norm > 0 ? sum[i] / norm : sum[i]);
    }
    return centroid;
}

double cosine_similarity(std::span<const float> a, std::span<const float> b) {
    const double na = norm_of(a);
    const double nb = norm_of(b);
    if (na == 0 || nb == 0) return 0;
    double dot = 0;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) dot += static_cast<double>(a[i]) * b[i];
    // {3,4} and {4,3} give 24/25 = 0.96. Since the norms cover the full lengths, extra values
    // lower the result: {1,0} against {1,0,1} gives about 0.71.
    return dot / (na * nb);
}

void voice_profile_add(VoiceProfile& profile, std::vector<std::vector<float>> prints,
                       double speech_seconds, std::uint64_t now) {
    for (auto& p : prints) {
        if (all_finite(p)) profile.embeddings.push_back(std::move(p));
    }
    profile.total_duration_secs += speech_seconds;
    profile.updated_at = now;
    profile.centroid = centroid_of(profile.embeddings);
    if (!profile.centroid.empty() && !profile.embeddings.empty()) {
        // Old prints are tested along with new ones. With four prints {1,0} and one {0,1} the
        // centroid is about {0.97,0.24}: the four score 0.97 and stay, the odd one scores 0.24 and
        // goes, and the centroid becomes {1,0}. This is a single pass; the kept prints are not
        // tested against the new centroid. The seconds of removed prints stay in the total.
        std::erase_if(profile.embeddings, [&](const std::vector<float>& e) {
            return cosine_similarity(e, profile.centroid) < kKeepSimilarity;
        });
        profile.centroid = centroid_of(profile.embeddings);
    }
    profile.segment_count = profile.embeddings.size();
}

std::mutex& voice_profile_lock() {
    // A function's static is initialised once even when threads race to the first call. The mutex
    // is not recursive, so a holder must not lock it again.
    static std::mutex lock;
    return lock;
}

}  // namespace vellumora::practice
