/*
 * Moves the study limits between their struct, their JSON and the settings table. Loading goes
 * from stored text through a strict parse to the object reader, and a refusal on the way ends in
 * the defaults; saving lowers the counts, builds the ordered JSON and stores its compact text. The
 * key names link the two paths, so a key renamed in the writer must be renamed in the reader too.
 */
#include "srs/study_limits.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "db/settings.hpp"

namespace vellumora::srs {
namespace {

// A name's position is the numeric value of its NewOrder: the writer indexes by value and the
// reader turns the index back, "mixed" at 1 giving NewOrder::Mixed. A new order also needs the
// loop bound and the error text below extended.
constexpr std::string_view kNewOrderNames[] = {"afterReviews", "mixed", "beforeReviews"};

std::string_view new_order_name(NewOrder o) { return kNewOrderNames[static_cast<int>(o)]; }

Result<NewOrder> new_order_from_json(const Json& v) {
    if (!v.is_string()) return fail(mismatch_detail(v, "variant identifier"));
    const auto& s = v.get_ref<const std::string&>();
    for (int i = 0; i < 3; ++i) {
        if (s == kNewOrderNames[i]) return static_cast<NewOrder>(i);
    }
    return fail("unknown variant `" + s +
                "`, expected one of `afterReviews`, `mixed`, `beforeReviews`");
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const StudyLimits& l) {
    j = nlohmann::ordered_json::object();
    j["newPerDay"] = l.new_per_day;
    j["reviewsPerDay"] = l.reviews_per_day;
    j["newOrder"] = new_order_name(l.new_order);
    j["newIgnoresReviewLimit"] = l.new_ignores_review_limit;
}

Result<StudyLimits> study_limits_from_json(const Json& v) {
    if (!v.is_object()) return fail(mismatch_detail(v, "struct StudyLimits"));
    StudyLimits out;
    for (const auto& [key, value] : v.items()) {
        if (key == "newPerDay") {
            out.new_per_day = TRY(as_u32(value));
        } else if (key == "reviewsPerDay") {
            out.reviews_per_day = TRY(as_u32(value));
        } else if (key == "newOrder") {
            out.new_order = TRY(new_order_from_json(value));
        } else if (key == "newIgnoresReviewLimit") {
            out.new_ignores_review_limit = TRY(as_bool(value));
        }
    }
    return out;
}

Result<StudyLimits> study_limits_from_text(std::string_view text) {
    const Json doc = TRY(parse_strict(text));
    return study_limits_from_json(doc);
}

StudyLimits load_study_limits(const db::DbPool& pool) {
    auto stored = db::app_setting_get(pool, kStudyLimitsKey);
    // The first test catches a failed read, the second a setting with no row.
    if (!stored || !*stored) return StudyLimits{};
    return study_limits_from_text(**stored).value_or(StudyLimits{});
}

Result<void> save_study_limits(const db::DbPool& pool, StudyLimits limits) {
    // limits is a by-value copy, so the caller's struct keeps its numbers: 12000 new cards are
    // stored as 9999.
    limits.new_per_day = std::min(limits.new_per_day, kMaxNewPerDay);
    limits.reviews_per_day = std::min(limits.reviews_per_day, kMaxReviewsPerDay);
    nlohmann::ordered_json j = limits;
    const std::string text = TRY(dump_compact(j));
    return db::app_setting_set(pool, kStudyLimitsKey, text);
}

}  // namespace vellumora::srs
