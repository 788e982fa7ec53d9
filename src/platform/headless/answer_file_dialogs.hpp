#pragma once
// Dialogs answered from a file, for the automation mode: an end-to-end test writes one JSON
// value a line, and each dialog the program opens takes the next line and is logged under
// "automation" as `dialog {kind} {title} answered {answer}`, the title and the answer as JSON. A
// path (or, for a dialog that picks several files, a list of paths) is a chosen file, folder or
// save target; a number is the index of a message dialog's button (true: its first); null, a
// missing file, a line that does not parse or a value of the wrong kind cancel the dialog. The file
// is read again at every request, so a test may add answers while the program runs; at most
// kMaxAnswerFileBytes of it are read.
//
// All members may be called from any thread; requests are answered one at a time.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dialogs.hpp"

namespace vellumora::platform {

inline constexpr std::uintmax_t kMaxAnswerFileBytes = 1u << 20;

class AnswerFileDialogs final : public Dialogs {
  public:
    // `answers` may be empty: then every dialog is cancelled (and logged).
    explicit AnswerFileDialogs(std::filesystem::path answers);

    std::optional<std::size_t> message(const MessageRequest& request) override;
    std::vector<std::filesystem::path> pick_files(const FileRequest& request) override;
    std::optional<std::filesystem::path> pick_folder(const FileRequest& request) override;
    std::optional<std::filesystem::path> save_file(const FileRequest& request) override;

  private:
    // The next line's text, or nullopt when none is left (the count of lines taken grows
    // either way).
    std::optional<std::string> next_line();

    std::filesystem::path file;
    std::mutex lock;
    std::size_t taken = 0;
};

}  // namespace vellumora::platform
