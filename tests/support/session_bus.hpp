#pragma once
// A private D-Bus session bus (and, on request, a Secret Service keyring on it) for the tests of
// the desktop services. The bus is started once per test process, the first time a test asks for
// it, and DBUS_SESSION_BUS_ADDRESS points at it from then on (GLib keeps the first address it
// sees, so there is one bus per process). Both daemons are ended by their process ids at exit.

#include <string>

namespace vellumora::testing {

class SessionBus {
  public:
    // The process's bus; starts it on first use.
    static SessionBus& get();

    // Empty when the bus runs; else why it could not be started (the test should skip).
    [[nodiscard]] const std::string& unavailable() const { return bus_error; }
    [[nodiscard]] const std::string& address() const { return bus_address; }

    // Starts gnome-keyring-daemon (secrets component, unlocked with kKeyringPassword) in a
    // temporary HOME of its own, once. Empty when the keyring answers on the bus; else why not.
    [[nodiscard]] const std::string& keyring();

    // True once `name` has an owner on the bus, false when the deadline passes first.
    [[nodiscard]] bool wait_for_name(const std::string& name, int deadline_ms = 10000) const;
    [[nodiscard]] bool has_owner(const std::string& name) const;

    static constexpr const char* kKeyringPassword = "vellumora-test-password";

  private:
    SessionBus();
    std::string root;
    std::string bus_address;
    std::string bus_error;
    bool keyring_tried = false;
    std::string keyring_error;
};

// GTEST_SKIP unless the bus runs (only missing daemon programs make it not run).
#define VELLUMORA_REQUIRE_SESSION_BUS()                                            \
    do {                                                                           \
        if (!::vellumora::testing::SessionBus::get().unavailable().empty())        \
            GTEST_SKIP() << ::vellumora::testing::SessionBus::get().unavailable(); \
    } while (0)

#define VELLUMORA_REQUIRE_KEYRING()                                            \
    do {                                                                       \
        VELLUMORA_REQUIRE_SESSION_BUS();                                       \
        if (!::vellumora::testing::SessionBus::get().keyring().empty())        \
            GTEST_SKIP() << ::vellumora::testing::SessionBus::get().keyring(); \
    } while (0)

}  // namespace vellumora::testing
