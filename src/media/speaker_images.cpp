/*
 * Answers image requests by turning a percent-encoded path into a canonical one, testing it
 * against the allowed folders and reading the whole file into the answer. The root and name tests
 * work on the canonical path, and they come before the file is opened.
 */
#include "media/speaker_images.hpp"

#include <fstream>
#include <iterator>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "media/local_media.hpp"

namespace vellumora::media {

namespace {

std::string lower_extension(const std::filesystem::path& file) {
    // extension() includes the dot, which is dropped here so callers compare bare names: "A.JPG"
    // gives "jpg", and a name without an extension gives an empty string.
    std::string ext = file.extension().string();
    if (ext.starts_with('.')) ext.erase(0, 1);
    return ascii_lower(ext);
}

bool is_image_extension(const std::filesystem::path& file) {
    const std::string ext = lower_extension(file);
    return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "webp" || ext == "gif";
}

ImageAnswer text_answer(int status, std::string text) {
    ImageAnswer a;
    a.status = status;
    a.body = std::move(text);
    return a;
}

}  // namespace

SpeakerImageRoots speaker_image_roots() {
    return {app_data_dir() / "speaker_images", app_cache_dir() / "media-cache",
            app_data_dir() / "card_media"};
}

std::string_view image_content_type(const std::filesystem::path& file) {
    const std::string ext = lower_extension(file);
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "png") return "image/png";
    if (ext == "webp") return "image/webp";
    if (ext == "gif") return "image/gif";
    return "application/octet-stream";
}

ImageAnswer serve_speaker_image(std::string_view path, const SpeakerImageRoots& roots) {
    // Cutting comes before decoding, so an encoded "%3F" or "%23" in a file name is still part of
    // the name.
    if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
        path = path.substr(0, cut);
    const auto decoded = percent_decode_path(path);
    if (!decoded) return text_answer(404, "Not Found");
    std::error_code ec;
    // canonical() resolves links and fails for a path that does not exist, so a missing file gets
    // 404 even outside the roots.
    const auto canonical = std::filesystem::canonical(*decoded, ec);
    if (ec) return text_answer(404, "Not Found");

    // The extension is that of the link's target, so a link named "a.jpg" to a file of another
    // kind does not pass.
    const bool picture = is_image_extension(canonical) &&
                         path_within_roots(canonical, {roots.speaker_images, roots.card_media});
    const bool sprite =
        canonical.filename() == "scrub.jpg" && path_within_roots(canonical, {roots.media_cache});
    if (!picture && !sprite) return text_answer(403, "Forbidden");

    if (!std::filesystem::is_regular_file(canonical, ec)) return text_answer(404, "Not Found");
    std::ifstream in(canonical, std::ios::binary);
    if (!in) return text_answer(404, "Not Found");
    std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return text_answer(404, "Not Found");

    ImageAnswer a;
    a.status = 200;
    a.headers = {{"Content-Type", std::string(image_content_type(canonical))},
                 {"Cache-Control", "public, max-age=3600"}};
    a.body = std::move(body);
    return a;
}

}  // namespace vellumora::media
