#include "crypto/spake2.hpp"

#include <algorithm>

#include "os/random.hpp"

namespace zepa::crypto {
namespace {

// The blinding elements M and N: the seeds "M" and "N" hashed to the prime-order subgroup
// (HKDF with the info "SPAKE2 arbitrary element", first curve point from that y, times 8).
constexpr ed25519::Encoded M = {0x15, 0xcf, 0xd1, 0x8e, 0x38, 0x59, 0x52, 0x98, 0x2b, 0x6a, 0x8f,
                                0x8c, 0x78, 0x54, 0x96, 0x3b, 0x58, 0xe3, 0x43, 0x88, 0xc8, 0xe6,
                                0xda, 0xe8, 0x91, 0xdb, 0x75, 0x64, 0x81, 0xa0, 0x23, 0x12};
constexpr ed25519::Encoded N = {0xf0, 0x4f, 0x2e, 0x7e, 0xb7, 0x34, 0xb2, 0xa8, 0xf8, 0xb4, 0x72,
                                0xea, 0xf9, 0xc3, 0xc6, 0x32, 0x57, 0x6a, 0xc6, 0x4a, 0xea, 0x65,
                                0x0b, 0x49, 0x6a, 0x8a, 0x20, 0xff, 0x00, 0xe5, 0x83, 0xc3};

ed25519::Point constant(const ed25519::Encoded& encoded) { return std::move(*ed25519::decode(encoded)); }

}  // namespace

Spake2::Spake2(Side side, std::span<const std::uint8_t> password, std::string_view id_a, std::string_view id_b)
    : side_(side) {
  // The password becomes a scalar through HKDF (empty salt, info "SPAKE2 pw", 48 bytes, mod L);
  // the secret scalar is 64 random bytes mod L, so both are nearly uniform.
  std::array<std::uint8_t, 48> expanded;
  (void)hkdf_sha256({}, password, bytes_of("SPAKE2 pw"), expanded);
  password_scalar_ = ed25519::reduce(expanded);
  std::array<std::uint8_t, 64> random;
  os::random_fill(random);
  secret_ = ed25519::reduce(random);
  password_hash_ = sha256(password);
  id_a_hash_ = sha256(bytes_of(id_a));
  id_b_hash_ = sha256(bytes_of(id_b));

  const ed25519::Point blinding = constant(side == Side::A ? M : N);
  const ed25519::Point element = ed25519::add(ed25519::multiply(secret_, ed25519::base()),
                                              ed25519::multiply(password_scalar_, blinding));
  message_[0] = static_cast<std::uint8_t>(side);
  const ed25519::Encoded encoded = ed25519::encode(element);
  std::copy(encoded.begin(), encoded.end(), message_.begin() + 1);
}

Result<Key> Spake2::finish(std::span<const std::uint8_t> inbound) {
  if (finished_) return fail("SPAKE2 finished twice");
  finished_ = true;
  if (inbound.size() != MESSAGE_SIZE) return fail("SPAKE2 message of the wrong length");
  const std::uint8_t expected = side_ == Side::A ? 'B' : 'A';
  if (inbound[0] != expected) return fail("SPAKE2 message from the wrong side");
  const auto element_bytes = inbound.subspan<1, 32>();
  const auto element = ed25519::decode(element_bytes);
  if (!element || !ed25519::in_prime_subgroup(*element)) return fail("SPAKE2 message is not a group element");
  if (std::equal(element_bytes.begin(), element_bytes.end(), message_.begin() + 1)) {
    return fail("SPAKE2 message reflected");
  }

  const ed25519::Point unblinding = constant(side_ == Side::A ? N : M);
  const ed25519::Point shared = ed25519::multiply(
      secret_, ed25519::add(*element, ed25519::multiply(ed25519::negate(password_scalar_), unblinding)));
  const ed25519::Encoded shared_bytes = ed25519::encode(shared);

  // Transcript: H(pw) | H(idA) | H(idB) | A's element | B's element | shared element.
  std::array<std::uint8_t, 6 * 32> transcript;
  auto out = transcript.begin();
  out = std::copy(password_hash_.begin(), password_hash_.end(), out);
  out = std::copy(id_a_hash_.begin(), id_a_hash_.end(), out);
  out = std::copy(id_b_hash_.begin(), id_b_hash_.end(), out);
  const auto ours = std::span<const std::uint8_t>(message_).subspan<1, 32>();
  const auto& first = side_ == Side::A ? ours : element_bytes;
  const auto& second = side_ == Side::A ? element_bytes : ours;
  out = std::copy(first.begin(), first.end(), out);
  out = std::copy(second.begin(), second.end(), out);
  std::copy(shared_bytes.begin(), shared_bytes.end(), out);
  return sha256(transcript);
}

}  // namespace zepa::crypto
