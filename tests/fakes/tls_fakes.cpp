#include "fakes/tls_fakes.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace vellumora::testing {

TestCertificates TestCertificates::create(const std::filesystem::path& dir) {
    TestCertificates c;
    c.ca_file = dir / "ca.pem";
    c.cert_file = dir / "server.pem";
    c.key_file = dir / "server.key";
    const std::string d = dir.string();
    std::ofstream(dir / "ext.cnf")
        << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
           "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\n";
    // The paths are our own temporary folder; the commands are fixed texts.
    const std::string cmd =
        "(cd '" + d +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "
        "ca.key -out ca.pem "
        "-days 2 -subj '/CN=Vellumora Test CA' -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign,cRLSign"
        " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "
        "server.key -out server.csr "
        "-subj /CN=127.0.0.1"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out "
        "server.pem -days 2 "
        "-extfile ext.cnf)";
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0)
        c.error = "the openssl program could not make certificates";
    return c;
}

// Accepts on 127.0.0.1 and hands each connection (plain, or after a TLS handshake when `tls_now`)
// to the handler, one at a time.
class TlsListener {
  public:
    using Handler = std::function<void(int fd, SSL* ssl)>;
    TlsListener(const TestCertificates& certs, bool tls_now, Handler handler)
        : handler(std::move(handler)), tls_now(tls_now) {
        ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(ctx, certs.cert_file.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx, certs.key_file.c_str(), SSL_FILETYPE_PEM);
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        listen(fd, 8);
        socklen_t len = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        bound_port = ntohs(addr.sin_port);
        worker = std::thread([this] { loop(); });
    }
    ~TlsListener() {
        stopping = true;
        worker.join();
        close(fd);
        SSL_CTX_free(ctx);
    }
    [[nodiscard]] int port() const { return bound_port; }
    [[nodiscard]] SSL_CTX* context() const { return ctx; }

  private:
    void loop() {
        while (!stopping) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            timeval tv{10, 0};
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
            SSL* ssl = nullptr;
            if (tls_now) {
                ssl = SSL_new(ctx);
                SSL_set_fd(ssl, client);
                if (SSL_accept(ssl) != 1) {
                    SSL_free(ssl);
                    close(client);
                    continue;
                }
            }
            handler(client, ssl);
            if (ssl != nullptr) {
                SSL_shutdown(ssl);
                SSL_free(ssl);
            }
            close(client);
        }
    }

    Handler handler;
    bool tls_now;
    SSL_CTX* ctx = nullptr;
    int fd = -1;
    int bound_port = 0;
    std::atomic<bool> stopping{false};
    std::thread worker;
};

namespace {

// Line-oriented I/O over a socket that may be upgraded to TLS.
struct Conn {
    int fd;
    SSL* ssl;
    std::string buffer;

    bool fill() {
        char chunk[4096];
        const int n = ssl != nullptr ? SSL_read(ssl, chunk, sizeof(chunk))
                                     : static_cast<int>(read(fd, chunk, sizeof(chunk)));
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    bool line(std::string& out) {
        for (;;) {
            if (auto pos = buffer.find("\r\n"); pos != std::string::npos) {
                out = buffer.substr(0, pos);
                buffer.erase(0, pos + 2);
                return true;
            }
            if (!fill()) return false;
        }
    }
    void send(const std::string& s) {
        if (ssl != nullptr) {
            SSL_write(ssl, s.data(), static_cast<int>(s.size()));
        } else {
            ssize_t w = write(fd, s.data(), s.size());
            (void)w;
        }
    }
};

std::string b64decode(const std::string& in) {
    std::string out(in.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()),
                                  static_cast<int>(in.size()));
    if (n < 0) return {};
    out.resize(static_cast<std::size_t>(n));
    std::size_t pad = 0;
    for (auto it = in.rbegin(); it != in.rend() && *it == '='; ++it) ++pad;
    out.resize(out.size() - std::min(pad, out.size()));
    return out;
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

FakeTelegram::FakeTelegram(const TestCertificates& certs)
    : listener(std::make_unique<TlsListener>(certs, true,
                                             [this](int fd, SSL* ssl) { serve(fd, ssl); })) {}
FakeTelegram::~FakeTelegram() { listener.reset(); }

std::string FakeTelegram::base_url() const {
    return "https://127.0.0.1:" + std::to_string(listener->port());
}

void FakeTelegram::reply(int s, std::string b) {
    std::scoped_lock guard(lock);
    status = s;
    body = std::move(b);
}

std::vector<FakeTelegram::Request> FakeTelegram::requests() const {
    std::scoped_lock guard(lock);
    return log;
}

void FakeTelegram::serve(int fd, void* ssl_ptr) {
    Conn c{fd, static_cast<SSL*>(ssl_ptr), {}};
    Request r;
    std::string line;
    if (!c.line(line)) return;
    const auto sp1 = line.find(' ');
    const auto sp2 = line.find(' ', sp1 + 1);
    r.method = line.substr(0, sp1);
    r.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t length = 0;
    while (c.line(line) && !line.empty()) {
        const auto colon = line.find(':');
        const std::string name = upper(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (name == "CONTENT-LENGTH") length = std::stoul(value);
        if (name == "CONTENT-TYPE") r.content_type = value;
    }
    while (c.buffer.size() < length && c.fill()) {
    }
    r.body = c.buffer.substr(0, length);
    int s;
    std::string b;
    {
        std::scoped_lock guard(lock);
        log.push_back(r);
        s = status;
        b = body;
    }
    c.send("HTTP/1.1 " + std::to_string(s) +
           " Fake\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(b.size()) + "\r\nConnection: close\r\n\r\n" + b);
}

FakeSmtp::FakeSmtp(const TestCertificates& certs, Options options)
    : listener(std::make_unique<TlsListener>(certs, false,
                                             [this](int fd, SSL* ssl) { serve(fd, ssl); })),
      opts(std::move(options)) {}
FakeSmtp::~FakeSmtp() { listener.reset(); }

int FakeSmtp::port() const { return listener->port(); }

bool FakeSmtp::wait_for_sessions(std::size_t n) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (sessions().size() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return sessions().size() >= n;
}

std::vector<FakeSmtp::Session> FakeSmtp::sessions() const {
    std::scoped_lock guard(lock);
    return log;
}

void FakeSmtp::serve(int fd, void*) {
    Conn c{fd, nullptr, {}};
    Session s;
    bool recorded = false;
    auto record = [&] {
        if (recorded) return;
        recorded = true;
        std::scoped_lock guard(lock);
        log.push_back(s);
    };
    c.send("220 fake.test ESMTP ready\r\n");
    std::string line;
    while (c.line(line)) {
        const std::string verb = upper(line.substr(0, line.find(' ')));
        if (verb == "EHLO" || verb == "HELO") {
            s.ehlo = line.size() > 5 ? line.substr(5) : "";
            std::string reply = "250-fake.test\r\n";
            if (!s.tls && opts.offer_starttls) reply += "250-STARTTLS\r\n";
            if (s.tls && !opts.auth_mechanisms.empty())
                reply += "250-AUTH " + opts.auth_mechanisms + "\r\n";
            reply += "250 8BITMIME\r\n";
            c.send(reply);
        } else if (verb == "STARTTLS" && opts.offer_starttls && !s.tls) {
            c.send("220 go ahead\r\n");
            c.buffer.clear();
            c.ssl = SSL_new(listener->context());
            SSL_set_fd(c.ssl, fd);
            if (SSL_accept(c.ssl) != 1) break;
            s.tls = true;
        } else if (verb == "AUTH") {
            std::string rest = line.substr(5);
            const std::string mech = upper(rest.substr(0, rest.find(' ')));
            std::string initial =
                rest.find(' ') != std::string::npos ? rest.substr(rest.find(' ') + 1) : "";
            s.mechanism = mech;
            if (mech == "PLAIN") {
                if (initial.empty()) {
                    c.send("334 \r\n");
                    if (!c.line(initial)) break;
                }
                const std::string decoded = b64decode(initial);
                const auto first = decoded.find('\0');
                const auto second = decoded.find('\0', first + 1);
                if (first != std::string::npos && second != std::string::npos) {
                    s.user = decoded.substr(first + 1, second - first - 1);
                    s.password = decoded.substr(second + 1);
                }
            } else if (mech == "LOGIN") {
                std::string user = initial;
                if (user.empty()) {
                    c.send("334 VXNlcm5hbWU6\r\n");
                    if (!c.line(user)) break;
                }
                c.send("334 UGFzc3dvcmQ6\r\n");
                std::string pass;
                if (!c.line(pass)) break;
                s.user = b64decode(user);
                s.password = b64decode(pass);
            } else {
                c.send("504 mechanism not supported\r\n");
                continue;
            }
            c.send("235 authenticated\r\n");
        } else if (verb == "MAIL") {
            s.mail_from = line.substr(line.find(':') + 1);
            c.send("250 ok\r\n");
        } else if (verb == "RCPT") {
            s.rcpt_to.push_back(line.substr(line.find(':') + 1));
            c.send("250 ok\r\n");
        } else if (verb == "DATA") {
            c.send("354 end with .\r\n");
            std::string data_line;
            while (c.line(data_line) && data_line != ".") s.data += data_line + "\r\n";
            s.accepted = true;
            c.send("250 queued\r\n");
        } else if (verb == "QUIT") {
            record();  // before the answer, so the client never returns ahead of the record
            c.send("221 bye\r\n");
            break;
        } else if (verb == "RSET" || verb == "NOOP") {
            c.send("250 ok\r\n");
        } else {
            c.send("502 not implemented\r\n");
        }
    }
    if (c.ssl != nullptr) {
        SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
    }
    record();
}

}  // namespace vellumora::testing
