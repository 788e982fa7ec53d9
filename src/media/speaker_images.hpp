#pragma once
// The "speakerimg" scheme: speaker pictures from the data folder's "speaker_images", card
// pictures from its "card_media" (card clips there are not images and stay unserved) and the
// scrub-preview sprite sheets ("scrub.jpg") from the cache's "media-cache". Nothing else under
// the program's folders is served: the database, the sign-in store and the logs live there too.
//
// Safe from any thread; nothing is cached between requests.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumora::media {

struct SpeakerImageRoots {
    std::filesystem::path speaker_images;  // image files (jpg, jpeg, png, webp, gif) below it
    std::filesystem::path media_cache;     // files named "scrub.jpg" below it
    std::filesystem::path card_media;      // image files below it, like speaker_images
};

// <data>/speaker_images, <cache>/media-cache and <data>/card_media of the current environment.
[[nodiscard]] SpeakerImageRoots speaker_image_roots();

struct ImageAnswer {
    int status = 404;
    // 200: "Content-Type" by extension and "Cache-Control: public, max-age=3600".
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // the file, or "Not Found" / "Forbidden"
};

// Answers one request; `path` is the URI's path: one "/" and the file's absolute path,
// percent-encoded (a query or fragment is cut off). Checked in this order, each on the
// canonical path, so links and ".." parts cannot lead out of the roots:
//   404 "Not Found"  not decodable, missing or not canonicalisable;
//   403 "Forbidden"  neither an image file below `speaker_images` or `card_media` nor a
//                    "scrub.jpg" below `media_cache`;
//   404 "Not Found"  not a regular file, or unreadable;
//   200              the whole file.
[[nodiscard]] ImageAnswer serve_speaker_image(std::string_view path,
                                              const SpeakerImageRoots& roots);

// "image/jpeg", "image/png", "image/webp", "image/gif" by the (lower-cased) extension;
// "application/octet-stream" for any other.
[[nodiscard]] std::string_view image_content_type(const std::filesystem::path& file);

}  // namespace vellumora::media
