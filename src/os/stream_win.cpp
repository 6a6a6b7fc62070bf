/*
 * Carries a ByteStream over TLS with SChannel, which handles no sockets itself: the code moves
 * bytes between the socket and three buffers. Received bytes gather in cipher_, decrypt turns them
 * into plain_, and read hands those out; write encrypts one record into outgoing_, which flush
 * sends. tls_client runs the handshake first, and it must finish before read or write, as it
 * creates the context, checks the certificate and learns the record sizes. Handshake steps use
 * cipher_ and outgoing_ as well, including those that arise later in the middle of reading.
 */
#include "os/stream.hpp"

#include "os/error.hpp"
#include "os/win.hpp"

#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zepa::os {
namespace {

// Room added to cipher_ for one receive, 16896 bytes. It does not limit the record size, since a
// record that is still incomplete stays in cipher_ and grows with the next receive.
constexpr std::size_t READ_CHUNK = 16 * 1024 + 512;

std::string status_text(std::string_view what, SECURITY_STATUS status) {
  return error_from_code(what, static_cast<long>(status)).message;
}

// Holds the SChannel credentials. A failed acquisition does not throw but stays in `status`, which
// tls_client checks before it uses `handle`.
class Credentials {
 public:
  Credentials() {
    // The chain and the name are checked by hand below: Wine's SChannel checks nothing itself.
    SCHANNEL_CRED cred{};
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    // The second flag keeps SChannel from choosing a client certificate by itself.
    cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    status = AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                        &cred, nullptr, nullptr, &handle, nullptr);
  }
  ~Credentials() {
    if (status == SEC_E_OK) FreeCredentialsHandle(&handle);
  }
  // A copy would free the same handle twice.
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;

  CredHandle handle{};
  SECURITY_STATUS status = SEC_E_INTERNAL_ERROR;  // of the acquisition
};

Credentials& credentials() {
  // Acquired at first use, shared by the connections of the process and released at exit.
  static Credentials shared;
  return shared;
}

// Two of these flags bind other code: ALLOCATE_MEMORY makes SChannel allocate the tokens that step
// must free, and MANUAL_CRED_VALIDATION leaves the judgement of the server to check_certificate.
constexpr DWORD REQUEST = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                          ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                          ISC_REQ_MANUAL_CRED_VALIDATION;

// The chain must build to a trusted root with no error bit at all, and the SSL policy must
// accept it for `host`; Wine's policy alone passes a partial chain.
Status check_certificate(CtxtHandle& context, const std::wstring& host, std::string_view name) {
  PCCERT_CONTEXT leaf = nullptr;
  if (QueryContextAttributesW(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &leaf) != SEC_E_OK || leaf == nullptr) {
    return fail("the server " + std::string(name) + " showed no certificate");
  }
  // Asks for a chain that is valid for server authentication, so a certificate issued for other
  // uses gets an error bit.
  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The store of `leaf` holds the other certificates the server sent, from which intermediates can
  // be found. The chain keeps its own references, so `leaf` can be released right after.
  const bool built = CertGetCertificateChain(nullptr, leaf, nullptr, leaf->hCertStore, &para, 0, nullptr, &chain);
  CertFreeCertificateContext(leaf);
  const std::string untrusted = "the certificate of " + std::string(name) + " is not trusted";
  if (!built || chain == nullptr) return fail(last_error(untrusted));
  // Copied out because the chain is freed before the result is judged.
  const DWORD trust = chain->TrustStatus.dwErrorStatus;
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA extra{};
  extra.cbSize = sizeof extra;
  extra.dwAuthType = AUTHTYPE_SERVER;
  extra.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &extra;
  CERT_CHAIN_POLICY_STATUS verdict{};
  verdict.cbSize = sizeof verdict;
  // The return value says merely that the policy could be evaluated; the decision is in
  // verdict.dwError. Both have to be tested.
  const bool checked = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict);
  CertFreeCertificateChain(chain);
  if (trust != CERT_TRUST_NO_ERROR) return fail(untrusted + " (chain status " + std::to_string(trust) + ")");
  if (!checked) return fail(last_error(untrusted));
  if (verdict.dwError != 0) return fail(error_from_code(untrusted, static_cast<long>(verdict.dwError)));
  return ok();
}

class TlsStream final : public ByteStream {
 public:
  explicit TlsStream(TcpStream tcp) : tcp_(std::move(tcp)) {}
  ~TlsStream() override {
    // A context exists once the first step has got through, so a stream that failed before that
    // has nothing to delete.
    if (has_context_) DeleteSecurityContext(&context_);
  }
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Repeats step until SChannel is satisfied, receiving more when it runs out of input, then
  // checks the certificate and protocol version before application data can flow. It expects a
  // blocking socket: a receive that would block ends the handshake as a server that did not answer
  // in time.
  Status handshake(std::string_view name) {
    host_ = win::wide(name);
    for (;;) {
      const SECURITY_STATUS status = step();
      if (status == SEC_E_OK) break;
      // Bytes of the next message may have come with the last one. They are used first, because a
      // receive could wait for a server that has nothing more to send.
      if (status == SEC_I_CONTINUE_NEEDED && !cipher_.empty()) continue;
      if (status != SEC_I_CONTINUE_NEEDED && status != SEC_E_INCOMPLETE_MESSAGE) {
        return fail(status_text("the TLS handshake with " + std::string(name) + " failed", status));
      }
      auto got = receive_more();
      if (!got) return fail(got.error());
      if (got->outcome != Transfer::Outcome::Done) {
        return fail("the TLS handshake with " + std::string(name) + " failed: " +
                    (got->outcome == Transfer::Outcome::Closed ? "the server closed the connection"
                                                               : "the server did not answer in time"));
      }
    }
    if (auto checked = check_certificate(context_, host_, name); !checked) return checked;
    SecPkgContext_ConnectionInfo info{};
    // The credentials leave the choice of protocol to the system, which may still allow old
    // versions, so the version agreed on is checked here.
    if (QueryContextAttributesW(&context_, SECPKG_ATTR_CONNECTION_INFO, &info) == SEC_E_OK &&
        (info.dwProtocol & (SP_PROT_SSL2 | SP_PROT_SSL3 | SP_PROT_TLS1_0 | SP_PROT_TLS1_1)) != 0) {
      return fail("the server " + std::string(name) + " offers only TLS older than 1.2");
    }
    // Header, trailer and largest message depend on the agreed cipher, so they are known only now;
    // write relies on them.
    const SECURITY_STATUS sized = QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
    if (sized != SEC_E_OK) return fail(status_text("cannot start TLS", sized));
    return flush_status();
  }

  // Hands out plaintext first, then reports the end, then decrypts what is held, and goes to the
  // socket last. In this order, data that came before a close still reaches the caller.
  Result<Transfer> read(std::span<std::uint8_t> buffer) override {
    for (;;) {
      if (!plain_.empty()) {
        // With 16384 bytes decrypted and a buffer of 4096, this call returns 4096 and keeps 12288,
        // which later calls get without touching the socket.
        const std::size_t size = std::min(buffer.size(), plain_.size());
        std::copy_n(plain_.begin(), size, buffer.begin());
        plain_.erase(plain_.begin(), plain_.begin() + static_cast<std::ptrdiff_t>(size));
        return Transfer{Transfer::Outcome::Done, size};
      }
      if (closed_) return Transfer{Transfer::Outcome::Closed, 0};
      if (!cipher_.empty()) {
        auto decrypted = decrypt();
        if (!decrypted) return fail(decrypted.error());
        // The record may have held no plaintext, or the close-notify, so the checks above run
        // again.
        if (*decrypted) continue;
      }
      auto got = receive_more();
      if (!got) return got;
      if (got->outcome == Transfer::Outcome::Closed) closed_ = true;
      else if (got->outcome != Transfer::Outcome::Done) return got;
    }
  }

  // Takes at most one record's worth of `bytes`. The record before it must have left completely,
  // otherwise nothing is taken and the caller offers the same bytes again; so outgoing_ holds no
  // more than one record of data.
  Result<Transfer> write(std::span<const std::uint8_t> bytes) override {
    auto flushed = flush();
    if (!flushed) return fail(flushed.error());
    if (!*flushed) return Transfer{would_block(), 0};
    // With a largest message of 16384, writing 40000 bytes takes three calls: 16384, 16384 and
    // 7232.
    const std::size_t size = std::min<std::size_t>(bytes.size(), sizes_.cbMaximumMessage);
    // EncryptMessage works in place and needs header, data and trailer side by side, so the data
    // is copied between the two gaps.
    std::vector<std::uint8_t> record(sizes_.cbHeader + size + sizes_.cbTrailer);
    std::copy_n(bytes.begin(), size, record.begin() + sizes_.cbHeader);
    SecBuffer parts[4] = {
        {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
        {static_cast<unsigned long>(size), SECBUFFER_DATA, record.data() + sizes_.cbHeader},
        {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + size},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc description{SECBUFFER_VERSION, 4, parts};
    const SECURITY_STATUS status = EncryptMessage(&context_, 0, &description, 0);
    if (status != SEC_E_OK) return fail(status_text("cannot write to the TLS connection", status));
    // The sizes are read back because the trailer may turn out shorter than the room reserved for
    // it; sending the full reserve would put stray bytes into the stream.
    const std::size_t total = parts[0].cbBuffer + parts[1].cbBuffer + parts[2].cbBuffer;
    outgoing_.insert(outgoing_.end(), record.begin(), record.begin() + static_cast<std::ptrdiff_t>(total));
    // A record that could not be sent in full is no failure. It stays in outgoing_ and its bytes
    // count as taken, so the caller must not offer them again but call flush.
    if (auto sent = flush(); !sent) return fail(sent.error());
    return Transfer{Transfer::Outcome::Done, size};
  }

  Result<bool> flush() override {
    while (!outgoing_.empty()) {
      auto sent = tcp_write(tcp_, outgoing_);
      if (!sent) return fail(sent.error());
      if (sent->outcome != Transfer::Outcome::Done) return false;
      // Drops only what the socket took, so the next flush resumes in the middle of a record if
      // need be.
      outgoing_.erase(outgoing_.begin(), outgoing_.begin() + static_cast<std::ptrdiff_t>(sent->size));
    }
    return true;
  }

  const TcpStream& tcp() const override { return tcp_; }
  Status set_nonblocking() override {
    nonblocking_ = true;
    return os::set_nonblocking(tcp_);
  }

 private:
  // flush answers just false for a time-out and a would-block alike, so the mode of the socket
  // decides which one write reports.
  Transfer::Outcome would_block() const {
    return nonblocking_ ? Transfer::Outcome::WouldBlock : Transfer::Outcome::TimedOut;
  }

  // Appends to cipher_ by growing it and then cutting it back to what came. With 300 bytes held
  // and 1000 received it goes from 300 to 17196 to 1300; a failure, time-out or close returns it
  // to 300.
  Result<Transfer> receive_more() {
    const std::size_t old = cipher_.size();
    cipher_.resize(old + READ_CHUNK);
    auto got = tcp_read(tcp_, std::span(cipher_).subspan(old));
    cipher_.resize(old + (got && got->outcome == Transfer::Outcome::Done ? got->size : 0));
    return got;
  }

  // Keeps what the last call left unread (SECBUFFER_EXTRA) at the front of `cipher_`.
  void keep_extra(const SecBuffer& extra) {
    // The unread bytes are the tail of cipher_, so their count is enough to find them: with 1500
    // held and 200 extra, the first 1300 are erased. Without such a buffer everything was used.
    if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 && extra.cbBuffer <= cipher_.size()) {
      cipher_.erase(cipher_.begin(), cipher_.end() - extra.cbBuffer);
    } else {
      cipher_.clear();
    }
  }

  // One handshake step on what has arrived; its answer goes into `outgoing_`.
  SECURITY_STATUS step() {
    // SChannel may relabel the empty second buffer as SECBUFFER_EXTRA, to say how many bytes at
    // the end it did not use.
    SecBuffer in[2] = {{static_cast<unsigned long>(cipher_.size()), SECBUFFER_TOKEN, cipher_.data()},
                       {0, SECBUFFER_EMPTY, nullptr}};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc in_description{SECBUFFER_VERSION, 2, in};
    SecBufferDesc out_description{SECBUFFER_VERSION, 1, out};
    DWORD granted = 0;
    // The first call has no context and no input: it creates context_ and yields the opening
    // message. Later calls pass the existing context and what has arrived.
    const bool first = !has_context_;
    if (first && cipher_.empty()) in_description.cBuffers = 0;
    const SECURITY_STATUS status = InitializeSecurityContextW(
        &credentials().handle, first ? nullptr : &context_, const_cast<wchar_t*>(host_.c_str()), REQUEST, 0, 0,
        first ? nullptr : &in_description, 0, first ? &context_ : nullptr, &out_description, &granted, nullptr);
    if (first && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE)) {
      has_context_ = true;
    }
    // Sent whatever the status is, since a failed step can also produce a token, an alert that
    // tells the server why.
    if (out[0].pvBuffer != nullptr) {
      const auto* token = static_cast<const std::uint8_t*>(out[0].pvBuffer);
      outgoing_.insert(outgoing_.end(), token, token + out[0].cbBuffer);
      // SChannel allocated the token, so it has to be released with this call, after the copy
      // above.
      FreeContextBuffer(out[0].pvBuffer);
      if (auto sent = flush_status(); !sent) return SEC_E_INTERNAL_ERROR;
    }
    // The message is not all there, so cipher_ must stay whole for the next receive to add to.
    if (status == SEC_E_INCOMPLETE_MESSAGE) return status;
    if (!first) keep_extra(in[1]);
    return status;
  }

  Status flush_status() {
    auto sent = flush();
    if (!sent) return fail(sent.error());
    return ok();
  }

  // True when a whole record was taken from `cipher_`; false when more must arrive first.
  Result<bool> decrypt() {
    // Decryption happens in place: the parts filled in point into cipher_ itself.
    SecBuffer parts[4] = {{static_cast<unsigned long>(cipher_.size()), SECBUFFER_DATA, cipher_.data()},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc description{SECBUFFER_VERSION, 4, parts};
    const SECURITY_STATUS status = DecryptMessage(&context_, &description, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) return false;
    if (status == SEC_I_CONTEXT_EXPIRED) {  // the server's close-notify
      closed_ = true;
      cipher_.clear();
      // Counts as progress, so read loops and finds closed_ set.
      return true;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
      return fail(status_text("cannot read from the TLS connection", status));
    }
    const SecBuffer* extra = nullptr;
    for (const SecBuffer& part : parts) {
      if (part.BufferType == SECBUFFER_DATA && part.cbBuffer > 0) {
        const auto* data = static_cast<const std::uint8_t*>(part.pvBuffer);
        plain_.insert(plain_.end(), data, data + part.cbBuffer);
      }
      if (part.BufferType == SECBUFFER_EXTRA) extra = &part;
    }
    // Must follow the copying above, because moving or clearing cipher_ destroys the plaintext
    // that the parts point to.
    if (extra != nullptr) keep_extra(*extra);
    else cipher_.clear();
    if (status == SEC_I_RENEGOTIATE) {
      // Post-handshake messages (a new ticket, a key update) go back through the handshake.
      const SECURITY_STATUS renewed = step();
      if (renewed != SEC_E_OK && renewed != SEC_I_CONTINUE_NEEDED && renewed != SEC_E_INCOMPLETE_MESSAGE) {
        return fail(status_text("cannot read from the TLS connection", renewed));
      }
    }
    return true;
  }

  TcpStream tcp_;
  CtxtHandle context_{};
  // Tells step whether to create or continue the context, and the destructor whether to delete it.
  bool has_context_ = false;
  std::wstring host_;
  SecPkgContext_StreamSizes sizes_{};
  std::vector<std::uint8_t> cipher_;    // received, not yet decrypted
  std::vector<std::uint8_t> plain_;     // decrypted, not yet read
  std::vector<std::uint8_t> outgoing_;  // records not yet sent
  // Once set it stays set, so further reads report Closed without asking the socket.
  bool closed_ = false;
  bool nonblocking_ = false;
};

}  // namespace

Result<std::unique_ptr<ByteStream>> tls_client(TcpStream tcp, std::string_view host) {
  if (credentials().status != SEC_E_OK) return fail(status_text("cannot start TLS", credentials().status));
  auto stream = std::make_unique<TlsStream>(std::move(tcp));
  // On failure `stream` is destroyed here, which deletes the context and closes the connection it
  // had taken over.
  if (auto shaken = stream->handshake(host); !shaken) return fail(shaken.error());
  return std::unique_ptr<ByteStream>(std::move(stream));
}

}  // namespace zepa::os
