// Our side of the interop tests: reads one command per line on standard input and answers one
// line of hex (or "fail") on standard output, so a Python script can check our results against
// independent implementations. "-" stands for no bytes.
//   aead-seal KEY NONCE AAD PLAIN       -> ciphertext|tag
//   aead-open KEY NONCE AAD SEALED      -> plain or fail
//   hkdf SALT IKM INFO SIZE             -> output
//   x25519 SCALAR POINT                 -> shared u
//   ed25519 PUBLIC MESSAGE SIGNATURE    -> 1 or 0
//   spake2-start A|B PASSWORD ID_A ID_B -> our message
//   spake2-finish MESSAGE               -> key or fail
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "crypto/crypto.hpp"
#include "crypto/spake2.hpp"
#include "os/console.hpp"
#include "os/startup.hpp"

namespace {

using namespace zepa;
using Bytes = std::vector<std::uint8_t>;

Bytes unhex(const std::string& word) {
  if (word == "-") return {};
  const auto raw = text::from_hex_any(word);
  if (!raw) os::die("bad hex: " + word);
  return Bytes(raw->begin(), raw->end());
}

template <std::size_t N>
std::array<std::uint8_t, N> fixed(const std::string& word) {
  const Bytes bytes = unhex(word);
  if (bytes.size() != N) os::die("wrong length: " + word);
  std::array<std::uint8_t, N> out;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

std::string answer(const std::vector<std::string>& words, std::unique_ptr<crypto::Spake2>& spake) {
  const std::string& command = words.at(0);
  if (command == "aead-seal" || command == "aead-open") {
    const auto key = fixed<32>(words.at(1));
    const auto nonce = fixed<12>(words.at(2));
    const Bytes aad = unhex(words.at(3));
    Bytes data = unhex(words.at(4));
    if (command == "aead-seal") {
      data.resize(data.size() + crypto::TAG_SIZE);
      const auto body = std::span(data).first(data.size() - crypto::TAG_SIZE);
      if (!crypto::seal(key, nonce, aad, body, std::span(data).last<crypto::TAG_SIZE>())) return "fail";
      return text::to_hex(data);
    }
    if (data.size() < crypto::TAG_SIZE) return "fail";
    const auto body = std::span(data).first(data.size() - crypto::TAG_SIZE);
    if (!crypto::open(key, nonce, aad, body, std::span<const std::uint8_t>(data).last<crypto::TAG_SIZE>())) {
      return "fail";
    }
    return body.empty() ? "-" : text::to_hex(body);
  }
  if (command == "hkdf") {
    Bytes out(std::stoul(words.at(4)));
    if (!crypto::hkdf_sha256(unhex(words.at(1)), unhex(words.at(2)), unhex(words.at(3)), out)) return "fail";
    return text::to_hex(out);
  }
  if (command == "x25519") {
    const auto shared = crypto::x25519(fixed<32>(words.at(1)), fixed<32>(words.at(2)));
    return shared ? text::to_hex(*shared) : "fail";
  }
  if (command == "ed25519") {
    const auto signature = fixed<64>(words.at(3));
    return crypto::ed25519_verify(fixed<32>(words.at(1)), unhex(words.at(2)), signature) ? "1" : "0";
  }
  if (command == "spake2-start") {
    const auto side = words.at(1) == "A" ? crypto::Spake2::Side::A : crypto::Spake2::Side::B;
    const Bytes password = unhex(words.at(2));
    const Bytes id_a = unhex(words.at(3)), id_b = unhex(words.at(4));
    spake = std::make_unique<crypto::Spake2>(side, password, std::string(id_a.begin(), id_a.end()),
                                             std::string(id_b.begin(), id_b.end()));
    return text::to_hex(spake->message());
  }
  if (command == "spake2-finish" && spake) {
    const auto key = spake->finish(unhex(words.at(1)));
    return key ? text::to_hex(*key) : "fail";
  }
  os::die("unknown command: " + command);
}

}  // namespace

int main() {
  zepa::os::process_setup();
  std::unique_ptr<crypto::Spake2> spake;
  while (const auto line = os::read_stdin_line()) {
    std::istringstream in(*line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) continue;
    if (!os::write_stdout(answer(words, spake) + "\n")) return 1;
  }
  return 0;
}
