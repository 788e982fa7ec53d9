#pragma once
// The shell's modal dialogs. The GTK shell shows real ones; the headless layer answers as a test
// (or the automation mode) scripts it and records what it was asked. Calls block until the user
// answers; the GTK implementation must be called on the main thread or marshal there itself.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vellumora::platform {

enum class MessageIcon { Info, Warning, Error };

struct MessageRequest {
    std::string title;
    std::string text;
    MessageIcon icon = MessageIcon::Info;
    std::vector<std::string> buttons;  // labels, first = default; empty = a single "OK"
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

// How read_file_filters treats an entry it cannot use.
enum class FilterReading {
    // Every entry is {"name", "extensions"} or the pair [name, extensions], with a string name
    // and an array of strings; anything else refuses the whole list.
    Strict,
    // An entry that is not an object is left out, a name that is not a string reads as "", and
    // extensions that are not strings (or not an array) are left out; never fails.
    Lenient,
};

// The file-type entries of a dialog request, in the order given. `filters` must be an array
// (Lenient: anything else gives no entries). Strict refusals are the command frame's details:
// "invalid type: ..., expected a sequence", "missing field `name`", "invalid value: sequence,
// expected struct DialogFilter with 2 elements", "invalid type: ..., expected struct
// DialogFilter", and those of a name or extension that is not a string.
[[nodiscard]] std::expected<std::vector<FileFilter>, std::string> read_file_filters(
    const nlohmann::json& filters, FilterReading reading);

struct FileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> default_path;  // folder, or folder + file name for save
    bool multiple = false;
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // The index of the chosen button; nullopt when the dialog was closed without a choice.
    virtual std::optional<std::size_t> message(const MessageRequest& request) = 0;
    // The chosen files; empty when cancelled.
    virtual std::vector<std::filesystem::path> pick_files(const FileRequest& request) = 0;
    virtual std::optional<std::filesystem::path> pick_folder(const FileRequest& request) = 0;
    virtual std::optional<std::filesystem::path> save_file(const FileRequest& request) = 0;
};

}  // namespace vellumora::platform
