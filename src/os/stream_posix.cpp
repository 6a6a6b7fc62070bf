/*
 * Carries a ByteStream over TLS with OpenSSL. tls_client takes the shared context, ties a new SSL
 * to the socket and the host name, and runs the handshake; a TlsStream comes into being only once
 * that has succeeded. Reads and writes then go through the SSL, and a result that moved no bytes
 * is sorted by outcome() into waiting, closed or failed.
 */
#include "os/stream.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>

namespace zepa::os {
namespace {

struct FreeSsl {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// One context for the process: TLS 1.2 or later, peers checked against the default roots.
SSL_CTX* context() {
  // Built once, at first use. A failed creation is remembered too, so later callers get null
  // without another attempt.
  static SSL_CTX* const shared = [] {
    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    if (made == nullptr) return made;
    SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(made);
    SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
    // A write that would block is retried later from wherever the caller's queue then stands.
    SSL_CTX_set_mode(made, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return made;
  }();
  return shared;
}

// Reports the oldest queued error and drops the rest, so they cannot be mistaken for the cause of
// a later failure. An empty queue means OpenSSL itself had nothing to report.
std::string openssl_text() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "the connection broke";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

class TlsStream final : public ByteStream {
 public:
  TlsStream(TcpStream tcp, std::unique_ptr<SSL, FreeSsl> ssl) : tcp_(std::move(tcp)), ssl_(std::move(ssl)) {}

  Result<Transfer> read(std::span<std::uint8_t> buffer) override {
    if (buffer.empty()) return Transfer{};
    const int got = SSL_read(ssl_.get(), buffer.data(), static_cast<int>(buffer.size()));
    if (got > 0) return Transfer{Transfer::Outcome::Done, static_cast<std::size_t>(got)};
    return outcome(got, "cannot read from the TLS connection");
  }

  Result<Transfer> write(std::span<const std::uint8_t> bytes) override {
    if (bytes.empty()) return Transfer{};
    // With partial writes on, the count may fall short: of 40000 bytes one call may take 16384, a
    // full record, and the caller offers the rest again.
    const int sent = SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()));
    if (sent > 0) return Transfer{Transfer::Outcome::Done, static_cast<std::size_t>(sent)};
    return outcome(sent, "cannot write to the TLS connection");
  }

  Result<bool> flush() override { return true; }
  const TcpStream& tcp() const override { return tcp_; }
  Status set_nonblocking() override {
    nonblocking_ = true;
    return os::set_nonblocking(tcp_);
  }

 private:
  Result<Transfer> outcome(int result, std::string_view what) {
    switch (SSL_get_error(ssl_.get(), result)) {
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE:
        // A blocking socket would have waited inside OpenSSL, so coming back with a want means its
        // time-out ran out.
        return Transfer{nonblocking_ ? Transfer::Outcome::WouldBlock : Transfer::Outcome::TimedOut, 0};
      case SSL_ERROR_ZERO_RETURN:
        return Transfer{Transfer::Outcome::Closed, 0};
      default:
        return fail(std::string(what) + ": " + openssl_text());
    }
  }

  TcpStream tcp_;
  // Declared after tcp_ and so destroyed first: the SSL is freed while its socket is still open.
  std::unique_ptr<SSL, FreeSsl> ssl_;
  bool nonblocking_ = false;
};

}  // namespace

Result<std::unique_ptr<ByteStream>> tls_client(TcpStream tcp, std::string_view host) {
  // The OpenSSL calls need a terminated string, which a string_view does not promise.
  const std::string name(host);
  SSL_CTX* shared = context();
  if (shared == nullptr) return fail("cannot start TLS: " + openssl_text());
  std::unique_ptr<SSL, FreeSsl> ssl(SSL_new(shared));
  if (!ssl || SSL_set_fd(ssl.get(), static_cast<int>(tcp.handle())) != 1 ||
      SSL_set_tlsext_host_name(ssl.get(), name.c_str()) != 1 || SSL_set1_host(ssl.get(), name.c_str()) != 1) {
    return fail("cannot start TLS: " + openssl_text());
  }
  // Errors left from the set-up would otherwise be reported as the cause of a failed handshake.
  ERR_clear_error();
  if (SSL_connect(ssl.get()) != 1) {
    // Tells a refused certificate from other handshake failures, so the message can name the
    // reason.
    const long verified = SSL_get_verify_result(ssl.get());
    if (verified != X509_V_OK) {
      ERR_clear_error();
      return fail(std::string("the certificate of ") + name + " is not trusted: " +
                  X509_verify_cert_error_string(verified));
    }
    return fail("the TLS handshake with " + name + " failed: " + openssl_text());
  }
  return std::unique_ptr<ByteStream>(std::make_unique<TlsStream>(std::move(tcp), std::move(ssl)));
}

}  // namespace zepa::os
