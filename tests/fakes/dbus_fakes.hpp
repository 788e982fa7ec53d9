#pragma once
// Small fakes of desktop services on the tests' private session bus. Each owns its well-known
// name on a connection of its own, answers from its own GLib loop thread, and records the calls
// it received. The name is released when the fake goes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vellumora::testing {

class DbusFake {
  public:
    struct Call {
        std::string method;
        std::vector<std::string> args;  // string and integer arguments, in order, as text
    };
    virtual ~DbusFake();
    // True once the name is owned.
    [[nodiscard]] bool ready() const { return owned; }
    [[nodiscard]] std::vector<Call> calls() const;
    [[nodiscard]] std::size_t count(const std::string& method) const;

  protected:
    DbusFake(std::string name, std::string path, std::string introspection_xml);
    // The reply's body for a call (a GVariant* tuple, or nullptr for no value).
    virtual void* answer(const std::string& method, const std::vector<std::string>& args) = 0;

  private:
    struct Impl;
    friend struct Impl;
    std::unique_ptr<Impl> impl;
    bool owned = false;
    mutable std::mutex lock;
    std::vector<Call> log;
};

// org.freedesktop.Notifications: Notify returns increasing ids; records (app name, summary, body).
class FakeNotifications final : public DbusFake {
  public:
    FakeNotifications();
    ~FakeNotifications() override;

  protected:
    void* answer(const std::string& method, const std::vector<std::string>& args) override;

  private:
    std::uint32_t next_id = 1;
};

// org.freedesktop.ScreenSaver: Inhibit returns cookies 1, 2, ...; UnInhibit is recorded.
class FakeScreenSaver final : public DbusFake {
  public:
    FakeScreenSaver();
    ~FakeScreenSaver() override;

  protected:
    void* answer(const std::string& method, const std::vector<std::string>& args) override;

  private:
    std::uint32_t next_cookie = 1;
};

}  // namespace vellumora::testing
