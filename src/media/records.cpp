#include "media/records.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace vellumora::media {
namespace {

using OJ = nlohmann::ordered_json;

template <class T>
OJ opt(const std::optional<T>& v) {
    if (!v) return nullptr;
    return OJ(*v);
}

OJ real(double v) {
    if (!std::isfinite(v)) return nullptr;
    return OJ(v);
}

OJ opt_real(const std::optional<double>& v) {
    if (!v) return nullptr;
    return real(*v);
}

template <class T>
OJ array_of(const std::vector<T>& items) {
    OJ a = OJ::array();
    for (const auto& item : items) {
        OJ e;
        to_json(e, item);
        a.push_back(std::move(e));
    }
    return a;
}

}  // namespace

void to_json(OJ& j, const VideoLabel& r) {
    j = OJ::object();
    j["id"] = r.id;
    j["name"] = r.name;
    j["color"] = opt(r.color);
}

void to_json(OJ& j, const Video& r) {
    j = OJ::object();
    j["id"] = r.id;
    j["path"] = r.path;
    j["title"] = r.title;
    j["created_at"] = r.created_at;
    j["subtitle_count"] = r.subtitle_count;
    j["activated_path"] = opt(r.activated_path);
    j["is_enhanced"] = r.is_enhanced;
    j["duration_secs"] = opt_real(r.duration_secs);
    j["whisper_model"] = opt(r.whisper_model);
    j["deleted_at"] = opt(r.deleted_at);
    j["folder_id"] = opt(r.folder_id);
    j["last_opened_at"] = opt(r.last_opened_at);
    j["quillmere_import_title"] = opt(r.quillmere_import_title);
    j["quillmere_import_at"] = opt(r.quillmere_import_at);
    j["quillmere_import_cue_count"] = opt(r.quillmere_import_cue_count);
    j["labels"] = array_of(r.labels);
    j["media_missing"] = r.media_missing;
}

void to_json(OJ& j, const Subtitle& r) {
    j = OJ::object();
    j["id"] = r.id;
    j["video_id"] = r.video_id;
    j["start_time"] = real(r.start_time);
    j["end_time"] = real(r.end_time);
    j["text"] = r.text;
    j["speaker"] = opt(r.speaker);
    j["is_edited"] = r.is_edited;
    j["note"] = r.note;
    j["marker_color"] = r.marker_color;
    j["entity_id"] = opt(r.entity_id);
    j["text_secondary"] = opt(r.text_secondary);
    j["highlights"] = r.highlights;
}

void to_json(OJ& j, const OpenResult& r) {
    j = OJ::array();
    j.push_back(r.video_id);
    j.push_back(array_of(r.subtitles));
    j.push_back(opt(r.activated_path));
    j.push_back(r.is_enhanced);
}

void to_json(OJ& j, const OpenedVideo& r) {
    j = OJ::object();
    j["videoId"] = r.video_id;
    j["subtitles"] = array_of(r.subtitles);
    j["path"] = r.path;
    j["title"] = r.title;
    j["activatedPath"] = opt(r.activated_path);
    j["isEnhanced"] = r.is_enhanced;
}

void to_json(OJ& j, const Folder& r) {
    j = OJ::object();
    j["id"] = r.id;
    j["name"] = r.name;
    j["color"] = opt(r.color);
    j["sort_order"] = r.sort_order;
    j["created_at"] = r.created_at;
    j["video_count"] = r.video_count;
}

void to_json(OJ& j, const Label& r) {
    j = OJ::object();
    j["id"] = r.id;
    j["name"] = r.name;
    j["color"] = opt(r.color);
    j["created_at"] = r.created_at;
    j["video_count"] = r.video_count;
}

void to_json(OJ& j, const RelinkCandidate& r) {
    j = OJ::object();
    j["video_id"] = r.video_id;
    j["title"] = r.title;
    j["old_path"] = r.old_path;
}

void to_json(OJ& j, const DeletionImpact& r) {
    j = OJ::object();
    j["subtitle_count"] = r.subtitle_count;
    j["vocab_card_count"] = r.vocab_card_count;
    j["vocab_cards_with_audio"] = r.vocab_cards_with_audio;
    j["review_log_count"] = r.review_log_count;
    j["note_embedding_count"] = r.note_embedding_count;
    j["total_disk_bytes"] = r.total_disk_bytes;
    j["has_media_file"] = r.has_media_file;
    j["is_already_media_deleted"] = r.is_already_media_deleted;
}

}  // namespace vellumora::media
