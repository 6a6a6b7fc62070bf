/*
 * Decides whether a release is newer and whether its manifest was signed with the expected key.
 * manifest_ok rebuilds the signed text from the manifest's own members and verifies the signature
 * over it, so changing the version, size or digest makes it fail. The updater reads those members
 * only after that check has passed. The functions keep no state between calls, and malformed input
 * gives false or an empty optional.
 */
#include "update/manifest.hpp"

#include <array>
#include <charconv>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "crypto/crypto.hpp"
#include "crypto/ed25519.hpp"
#include "update/release.hpp"

namespace zepa::update {
namespace {

// "1.2.10" gives {1, 2, 10}, "1.2." gives {1, 2, 0} and an empty text gives {0}, so the list is
// never empty.
std::vector<std::uint64_t> version_parts(std::string_view version) {
  std::vector<std::uint64_t> parts;
  for (;;) {
    const std::size_t dot = version.find('.');
    const std::string_view part = version.substr(0, dot);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    // from_chars stops at the first non-digit and still stores what it read, so "2b" would count
    // as 2 without this reset.
    if (error != std::errc() || end != part.data() + part.size()) number = 0;
    parts.push_back(number);
    if (dot == std::string_view::npos) return parts;
    version.remove_prefix(dot + 1);
  }
}

int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Parts compare as numbers, so "1.10" is newer than "1.9"; "1.0" is also newer than "1", being the
// longer list.
bool newer(std::string_view candidate, std::string_view current) {
  // std::vector's ordering is exactly the rule: first unequal part decides, else the longer.
  return version_parts(candidate) > version_parts(current);
}

bool newer(std::string_view candidate) { return newer(candidate, VERSION); }

std::string signed_text(std::string_view label, std::string_view version, std::uint64_t size,
                        std::string_view sha256) {
  return fmt::format("{}|{}|{}|{}", label, version, size, sha256);
}

std::string signed_text(std::string_view version, std::uint64_t size, std::string_view sha256) {
  return signed_text(release_label(), version, size, sha256);
}

// Types are checked before any value is read, so the get and get_ref calls further down cannot
// throw on a wrong type.
bool manifest_ok(const UpdateManifest& manifest, std::string_view key_hex, std::string_view label) {
  if (!manifest.is_object()) return false;
  const auto member = [&](const char* name) -> const nlohmann::json* {
    const auto found = manifest.find(name);
    return found == manifest.end() ? nullptr : &*found;
  };
  const auto* version = member("version");
  const auto* size = member("size");
  const auto* sha256 = member("sha256");
  const auto* sig = member("sig");
  // is_number_integer is false for 5.0; a negative integer is stored signed.
  if (!version || !version->is_string() || !size || !size->is_number_integer() || !sha256 ||
      !sha256->is_string() || !sig || !sig->is_string())
    return false;
  // A size above the signed 64-bit range is stored unsigned and skips this conversion, which would
  // otherwise turn it negative.
  if (!size->is_number_unsigned() && size->get<std::int64_t>() < 0) return false;

  const auto key_bytes = unhex(key_hex);
  if (!key_bytes || key_bytes->size() != 32) return false;
  crypto::Key key{};
  std::copy(key_bytes->begin(), key_bytes->end(), key.begin());
  // 32 bytes need not encode a point on the curve; such a key is refused before it is used.
  if (!crypto::ed25519::decode(key)) return false;

  const auto& sig_text = sig->get_ref<const std::string&>();
  if (sig_text.size() % 2 != 0) return false;
  const auto signature = unhex(sig_text);
  if (!signature || signature->size() != 64) return false;

  const std::string text = signed_text(label, version->get_ref<const std::string&>(), size->get<std::uint64_t>(),
                                       sha256->get_ref<const std::string&>());
  // first<64>() needs at least 64 bytes, which the size check on the signature guarantees.
  return crypto::ed25519_verify(key, crypto::bytes_of(text), crypto::bytes_of(*signature).first<64>());
}

bool manifest_ok(const UpdateManifest& manifest) { return manifest_ok(manifest, release_key(), release_label()); }

std::string hex(std::span<const std::uint8_t> bytes) { return text::to_hex(bytes); }

std::optional<std::string> unhex(std::string_view text) { return text::from_hex_any(text); }

// Empty text decodes to an empty string, not to nothing; the downloader tells the two apart.
std::optional<std::string> b64_decode(std::string_view text) {
  std::string out;
  // Room for the whole groups plus the two bytes a partial one can add: 7 characters give 1 * 3 +
  // 2 = 5.
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') continue;
    const int value = b64_value(c);
    if (value < 0) return std::nullopt;
    // Each character adds six bits, so four make 24 bits or three bytes: "TWFu" is 19, 22, 5, 46,
    // which packs to 0x4D616E, "Man".
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<char>(bits >> 16));
      out.push_back(static_cast<char>(bits >> 8));
      out.push_back(static_cast<char>(bits));
      bits = 0;
      count = 0;
    }
  }
  // A lone final character still gives a byte: its six bits at the top.
  if (count == 1) out.push_back(static_cast<char>(bits << 2));
  // Two characters hold 12 bits, of which the top 8 are the byte: "TQ==" gives 1232, and 1232 >> 4
  // is 77, "M".
  if (count == 2) out.push_back(static_cast<char>(bits >> 4));
  // Three characters hold 18 bits: the top 16 are two bytes and the lowest two are dropped.
  if (count == 3) {
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>(bits >> 2));
  }
  return out;
}

}  // namespace zepa::update
