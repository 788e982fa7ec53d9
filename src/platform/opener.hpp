#pragma once
// Opens links and files with the desktop's default handler.

#include <string>

#include "core/result.hpp"

namespace vellumora::platform {

class Opener {
public:
    virtual ~Opener() = default;
    // A URI (https:, mailto:, file:) or an absolute local path. Does not wait for the handler.
    [[nodiscard]] virtual Result<void> open(const std::string& target) = 0;
};

// The desktop's opener: xdg-open, started detached with an argument vector.
class XdgOpener final : public Opener {
public:
    [[nodiscard]] Result<void> open(const std::string& target) override;
};

}  // namespace vellumora::platform
