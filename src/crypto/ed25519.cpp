#include "crypto/ed25519.hpp"

#include <algorithm>
#include <cstring>

#include "crypto/library.hpp"
#include "os/console.hpp"

namespace zepa::crypto::ed25519 {
namespace {

// Small owners of libgcrypt's numbers and context.
struct Mpi {
  gcry_mpi_t value;
  Mpi() : value(gcry_mpi_new(0)) {}
  explicit Mpi(gcry_mpi_t owned) : value(owned) {}
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
  ~Mpi() { gcry_mpi_release(value); }
  operator gcry_mpi_t() const { return value; }
};

Mpi from_big_endian(std::span<const std::uint8_t> bytes) {
  gcry_mpi_t value = nullptr;
  if (gcry_mpi_scan(&value, GCRYMPI_FMT_USG, bytes.data(), bytes.size(), nullptr) != 0) {
    os::die("libgcrypt cannot read a number");
  }
  return Mpi(value);
}

Mpi from_hex(const char* hex) {
  gcry_mpi_t value = nullptr;
  if (gcry_mpi_scan(&value, GCRYMPI_FMT_HEX, hex, 0, nullptr) != 0) os::die("libgcrypt cannot read a number");
  return Mpi(value);
}

// `value` (below 2^256) as 32 big-endian bytes.
std::array<std::uint8_t, 32> to_big_endian(gcry_mpi_t value) {
  std::array<std::uint8_t, 32> out{};
  std::size_t written = 0;
  std::array<std::uint8_t, 33> buffer{};
  if (gcry_mpi_print(GCRYMPI_FMT_USG, buffer.data(), buffer.size(), &written, value) != 0 || written > 32) {
    os::die("libgcrypt cannot write a number");
  }
  std::memcpy(out.data() + (32 - written), buffer.data(), written);
  return out;
}

// The curve's constants, read once: field prime p, d, sqrt(-1), order L and the context that
// knows the curve. The context is used only to read parameters and for point arithmetic,
// which libgcrypt does without touching shared state.
struct Curve {
  Mpi p{from_hex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED")};
  Mpi d{from_hex("52036CEE2B6FFE738CC740797779E89800700A4D4141D8AB75EB4DCA135978A3")};
  Mpi sqrt_minus_one{from_hex("2B8324804FC1DF0B2B4D00993DFBD7A72F431806AD2FE478C4EE1B274A0EA0B0")};
  Mpi order{from_hex("1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED")};
  Mpi eight{from_hex("08")};
};

const Curve& curve() {
  static const Curve* value = [] {
    library_ready();
    return new Curve;
  }();
  return *value;
}

// A fresh Ed25519 context per operation: libgcrypt keeps scratch values in it.
struct Context {
  gcry_ctx_t value = nullptr;
  Context() {
    library_ready();
    if (gcry_mpi_ec_new(&value, nullptr, "Ed25519") != 0) os::die("libgcrypt has no Ed25519 curve");
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() { gcry_ctx_release(value); }
};

Point new_point() { return Point(gcry_mpi_point_new(0)); }

void affine(const Point& point, Context& context, Mpi& x, Mpi& y) {
  if (gcry_mpi_ec_get_affine(x, y, point.get(), context.value) != 0) {
    // Only the point at infinity of a projective model has no affine form; Edwards curves have none.
    gcry_mpi_set_ui(x, 0);
    gcry_mpi_set_ui(y, 1);
  }
}

// -x^2 + y^2 = 1 + d x^2 y^2 (mod p). libgcrypt's own test aborts on this curve in 1.10.
bool on_curve(const Point& point, Context& context) {
  const Curve& c = curve();
  Mpi x, y;
  affine(point, context, x, y);
  Mpi x2, y2, left, right;
  gcry_mpi_mulm(x2, x, x, c.p);
  gcry_mpi_mulm(y2, y, y, c.p);
  gcry_mpi_subm(left, y2, x2, c.p);
  gcry_mpi_mulm(right, x2, y2, c.p);
  gcry_mpi_mulm(right, right, c.d, c.p);
  gcry_mpi_add_ui(right, right, 1);
  gcry_mpi_mod(right, right, c.p);
  return gcry_mpi_cmp(left, right) == 0;
}

}  // namespace

Point& Point::operator=(Point&& other) noexcept {
  if (this != &other) {
    if (point_ != nullptr) gcry_mpi_point_release(point_);
    point_ = other.point_;
    other.point_ = nullptr;
  }
  return *this;
}

Point::~Point() {
  if (point_ != nullptr) gcry_mpi_point_release(point_);
}

Point base() {
  Context context;
  return Point(gcry_mpi_ec_get_point("g", context.value, 1));
}

Encoded encode(const Point& point) {
  Context context;
  Mpi x, y;
  affine(point, context, x, y);
  const auto y_bytes = to_big_endian(y);
  Encoded out;
  std::reverse_copy(y_bytes.begin(), y_bytes.end(), out.begin());
  if (gcry_mpi_test_bit(x, 0)) out[31] |= 0x80;
  return out;
}

std::optional<Point> decode(std::span<const std::uint8_t, 32> encoded) {
  const Curve& c = curve();
  const bool x_odd = (encoded[31] & 0x80) != 0;
  std::array<std::uint8_t, 32> y_bytes;
  std::reverse_copy(encoded.begin(), encoded.end(), y_bytes.begin());
  y_bytes[0] &= 0x7F;
  Mpi y = from_big_endian(y_bytes);
  if (gcry_mpi_cmp(y, c.p) >= 0) return std::nullopt;  // non-canonical y

  // x^2 = (y^2 - 1) / (d y^2 + 1); p = 5 (mod 8), so a root is w^((p+3)/8), times sqrt(-1)
  // when that squares to -w.
  Mpi one(gcry_mpi_set_ui(nullptr, 1));
  Mpi y2, u, v, w, x, check, exponent;
  gcry_mpi_mulm(y2, y, y, c.p);
  gcry_mpi_subm(u, y2, one, c.p);
  gcry_mpi_mulm(v, c.d, y2, c.p);
  gcry_mpi_addm(v, v, one, c.p);
  if (!gcry_mpi_invm(v, v, c.p)) return std::nullopt;
  gcry_mpi_mulm(w, u, v, c.p);
  gcry_mpi_add_ui(exponent, c.p, 3);
  gcry_mpi_rshift(exponent, exponent, 3);
  gcry_mpi_powm(x, w, exponent, c.p);
  gcry_mpi_mulm(check, x, x, c.p);
  if (gcry_mpi_cmp(check, w) != 0) {
    gcry_mpi_mulm(x, x, c.sqrt_minus_one, c.p);
    gcry_mpi_mulm(check, x, x, c.p);
    if (gcry_mpi_cmp(check, w) != 0) return std::nullopt;  // no root: not on the curve
  }
  if (gcry_mpi_cmp_ui(x, 0) == 0 && x_odd) return std::nullopt;  // non-canonical sign of x = 0

  // The encoding is proper: let libgcrypt build its point from it (it sizes the coordinates as
  // its curve arithmetic needs), then check what it built.
  Context context;
  Mpi raw(gcry_mpi_set_opaque_copy(nullptr, encoded.data(), 8 * encoded.size()));
  Point point = new_point();
  if (gcry_mpi_ec_decode_point(point.get(), raw, context.value) != 0) return std::nullopt;
  if (!on_curve(point, context)) return std::nullopt;
  Encoded again = encode(point);
  if (!std::equal(again.begin(), again.end(), encoded.begin())) return std::nullopt;
  // Points of order 1, 2, 4 or 8 vanish when multiplied by the cofactor.
  Point cofactor = new_point();
  gcry_mpi_ec_mul(cofactor.get(), c.eight, point.get(), context.value);
  if (is_identity(cofactor)) return std::nullopt;
  return point;
}

Point add(const Point& a, const Point& b) {
  Context context;
  Point out = new_point();
  gcry_mpi_ec_add(out.get(), a.get(), b.get(), context.value);
  return out;
}

Point multiply(const Scalar& scalar, const Point& point) {
  Context context;
  Mpi n = from_big_endian(scalar);
  Point out = new_point();
  gcry_mpi_ec_mul(out.get(), n, point.get(), context.value);
  return out;
}

bool is_identity(const Point& point) {
  Context context;
  Mpi x, y;
  affine(point, context, x, y);
  return gcry_mpi_cmp_ui(x, 0) == 0 && gcry_mpi_cmp_ui(y, 1) == 0;
}

bool in_prime_subgroup(const Point& point) {
  Context context;
  Point out = new_point();
  gcry_mpi_ec_mul(out.get(), curve().order, point.get(), context.value);
  return is_identity(out);
}

Scalar reduce(std::span<const std::uint8_t> big_endian) {
  Mpi value = from_big_endian(big_endian);
  gcry_mpi_mod(value, value, curve().order);
  return to_big_endian(value);
}

Scalar negate(const Scalar& scalar) {
  Mpi value = from_big_endian(scalar);
  gcry_mpi_mod(value, value, curve().order);
  gcry_mpi_subm(value, curve().order, value, curve().order);
  return to_big_endian(value);
}

}  // namespace zepa::crypto::ed25519
