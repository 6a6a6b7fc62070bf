// Arithmetic in the Ed25519 group, for SPAKE2. Decoding is strict: off-curve points,
// non-canonical encodings and points of small order are refused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

struct gcry_mpi_point;

namespace zepa::crypto::ed25519 {

using Encoded = std::array<std::uint8_t, 32>;  // RFC 8032 point encoding
using Scalar = std::array<std::uint8_t, 32>;   // big-endian, below the group order L

// One point, owned; move-only.
class Point {
 public:
  explicit Point(gcry_mpi_point* point) : point_(point) {}
  Point(Point&& other) noexcept : point_(other.point_) { other.point_ = nullptr; }
  Point& operator=(Point&& other) noexcept;
  Point(const Point&) = delete;
  Point& operator=(const Point&) = delete;
  ~Point();

  gcry_mpi_point* get() const { return point_; }

 private:
  gcry_mpi_point* point_;
};

Point base();
std::optional<Point> decode(std::span<const std::uint8_t, 32> encoded);
Encoded encode(const Point& point);

Point add(const Point& a, const Point& b);
Point multiply(const Scalar& scalar, const Point& point);
bool is_identity(const Point& point);
// True when L times the point is the identity (the point lies in the prime-order subgroup).
bool in_prime_subgroup(const Point& point);

// The big-endian number `bytes` reduced modulo L.
Scalar reduce(std::span<const std::uint8_t> big_endian);
// L minus the scalar (modulo L).
Scalar negate(const Scalar& scalar);

}  // namespace zepa::crypto::ed25519
