#pragma once
// An owned file descriptor, closed when the object goes. Move-only; not safe for concurrent use.

namespace vellumora {

class UniqueFd {
  public:
    UniqueFd() = default;
    // -1 means none.
    explicit UniqueFd(int owned) : fd(owned) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int get() const { return fd; }
    [[nodiscard]] explicit operator bool() const { return fd >= 0; }
    // Gives up ownership without closing.
    [[nodiscard]] int release();
    void reset(int new_fd = -1);

  private:
    int fd = -1;
};

}  // namespace vellumora
