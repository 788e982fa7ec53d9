#pragma once
// Peers over TLS on 127.0.0.1 for the notification channels: a Telegram Bot API fake (HTTPS) and
// an SMTP server that speaks STARTTLS and AUTH PLAIN/LOGIN. Their certificate is issued at test
// time by a throw-away certificate authority, which the client is told to trust (verification
// stays on). Each fake serves one connection at a time on its own thread and records what it got.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vellumora::testing {

// A CA and a server certificate for 127.0.0.1 / localhost, made with the openssl program.
struct TestCertificates {
    std::filesystem::path ca_file;
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
    // Empty on success, else why the certificates could not be made.
    std::string error;
    [[nodiscard]] static TestCertificates create(const std::filesystem::path& dir);
};

class TlsListener;

class FakeTelegram {
  public:
    struct Request {
        std::string method;
        std::string path;
        std::string content_type;
        std::string body;
    };
    explicit FakeTelegram(const TestCertificates& certs);
    ~FakeTelegram();
    [[nodiscard]] std::string base_url() const;  // "https://127.0.0.1:PORT"
    // Every request gets this answer (200 {"ok":true,"result":{}} until set).
    void reply(int status, std::string body);
    [[nodiscard]] std::vector<Request> requests() const;

  private:
    void serve(int fd, void* ssl);
    std::unique_ptr<TlsListener> listener;
    mutable std::mutex lock;
    int status = 200;
    std::string body = R"({"ok":true,"result":{}})";
    std::vector<Request> log;
};

class FakeSmtp {
  public:
    struct Options {
        bool offer_starttls = true;
        std::string auth_mechanisms = "PLAIN LOGIN";  // as listed in the EHLO reply after TLS
    };
    struct Session {
        bool tls = false;
        std::string ehlo;
        std::string mechanism;
        std::string user;
        std::string password;
        std::string mail_from;
        std::vector<std::string> rcpt_to;
        std::string data;
        bool accepted = false;
    };
    FakeSmtp(const TestCertificates& certs, Options options);
    ~FakeSmtp();
    [[nodiscard]] int port() const;
    // Sessions in the order they ended (a session is recorded at QUIT or when the peer leaves).
    [[nodiscard]] std::vector<Session> sessions() const;
    // True once `n` sessions are recorded, false after a deadline of 10 seconds.
    [[nodiscard]] bool wait_for_sessions(std::size_t n) const;

  private:
    void serve(int fd, void* ssl);
    std::unique_ptr<TlsListener> listener;
    Options opts;
    mutable std::mutex lock;
    std::vector<Session> log;
};

}  // namespace vellumora::testing
