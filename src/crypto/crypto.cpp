/*
 * Wraps libgcrypt for authenticated encryption, hashing, key derivation, X25519 and Ed25519
 * signature checks. Each path runs library_ready() before its first libgcrypt call; for seal and
 * open that happens when the pool makes a handle. Those two borrow a cipher handle from a
 * process-wide pool for one call, so no two threads use the same handle at once. Cipher,
 * derivation and curve failures go back to the caller, while a digest or HMAC that cannot be set
 * up ends the program through os::die.
 */
#include "crypto/crypto.hpp"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "crypto/library.hpp"
#include "os/console.hpp"

namespace zepa::crypto {

void library_ready() {
  // A function-local static is initialised once even when several threads arrive together: the
  // others wait here until the setup is complete.
  static const bool ready = [] {
    // libgcrypt wants the version check before other calls and INITIALIZATION_FINISHED last, so
    // the secure memory setting has to stay between them.
    if (gcry_check_version(nullptr) == nullptr) os::die("libgcrypt cannot be initialised");
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

namespace {

// Opening a cipher handle allocates, so handles are kept in a pool and re-keyed only when the
// key changes (setting the nonce resets the Poly1305 state). A pool rather than thread_local
// objects: under MinGW a thread_local destructor can run after the thread's TLS block is gone
// and close a garbage handle.
struct PooledCipher {
  // Opened by CipherPool::take() and kept open for the life of the process, since the pool is not
  // destroyed.
  gcry_cipher_hd_t handle = nullptr;
  Key key{};
  // True only while `key` is the key set in the handle; until then the contents of `key` mean
  // nothing.
  bool keyed = false;

  bool start(const Key& wanted, const Nonce& nonce, std::span<const std::uint8_t> associated) {
    if (!keyed || std::memcmp(key.data(), wanted.data(), key.size()) != 0) {
      // Cleared first, so a failed setkey leaves the handle marked unkeyed and the next start()
      // sets a key again, even if it asks for the one still stored in `key`.
      keyed = false;
      if (gcry_cipher_setkey(handle, wanted.data(), wanted.size()) != 0) return false;
      key = wanted;
      keyed = true;
    }
    // The order is fixed: key, nonce, associated data, and only then the caller's encryption or
    // decryption.
    if (gcry_cipher_setiv(handle, nonce.data(), nonce.size()) != 0) return false;
    return associated.empty() || gcry_cipher_authenticate(handle, associated.data(), associated.size()) == 0;
  }
};

class CipherPool {
 public:
  // Hands out the handle given back last, or opens a new one when none is free; null when opening
  // fails. The lock is not held while opening, so other threads can go on taking and giving.
  PooledCipher* take() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        PooledCipher* cipher = free_.back();
        free_.pop_back();
        return cipher;
      }
    }
    library_ready();
    auto cipher = std::make_unique<PooledCipher>();
    if (gcry_cipher_open(&cipher->handle, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, 0) != 0) return nullptr;
    std::lock_guard lock(mutex_);
    // all_ owns the ciphers and free_ only points at them; the pointers survive growth of all_
    // because each cipher is its own allocation.
    all_.push_back(std::move(cipher));
    // Room for every handle ever made, so give() never allocates.
    free_.reserve(all_.size());
    return all_.back().get();
  }

  // Takes back a pointer from take(), once per take: a second give would let two threads share one
  // handle.
  void give(PooledCipher* cipher) {
    std::lock_guard lock(mutex_);
    free_.push_back(cipher);
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<PooledCipher>> all_;
  std::vector<PooledCipher*> free_;
};

CipherPool& cipher_pool() {
  // Never destroyed: threads may still seal while the process exits.
  static CipherPool* pool = new CipherPool;
  return *pool;
}

// Holds one cipher for a scope and returns it on every exit path. Copying is deleted because two
// copies would give the same cipher back twice. Test it with bool before using ->.
class Lease {
 public:
  Lease() : cipher_(cipher_pool().take()) {}
  ~Lease() {
    if (cipher_ != nullptr) cipher_pool().give(cipher_);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  PooledCipher* operator->() const { return cipher_; }
  explicit operator bool() const { return cipher_ != nullptr; }

 private:
  PooledCipher* cipher_;
};

}  // namespace

bool seal(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> associated, std::span<std::uint8_t> data,
          Tag tag) {
  Lease cipher;
  if (!cipher || !cipher->start(key, nonce, associated)) return false;
  // A null input of length 0 makes libgcrypt work in place. Empty data skips this step, and the
  // tag then covers just the associated data.
  if (!data.empty() && gcry_cipher_encrypt(cipher->handle, data.data(), data.size(), nullptr, 0) != 0) return false;
  return gcry_cipher_gettag(cipher->handle, tag.data(), tag.size()) == 0;
}

bool open(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> associated, std::span<std::uint8_t> data,
          ConstTag tag) {
  Lease cipher;
  if (!cipher || !cipher->start(key, nonce, associated)) return false;
  if (!data.empty() && gcry_cipher_decrypt(cipher->handle, data.data(), data.size(), nullptr, 0) != 0) return false;
  // The tag is computed over the ciphertext as decryption consumes it, so it can be checked only
  // now, after `data` has been overwritten.
  return gcry_cipher_checktag(cipher->handle, tag.data(), tag.size()) == 0;
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
  library_ready();
  std::array<std::uint8_t, 32> out;
  gcry_md_hash_buffer(GCRY_MD_SHA256, out.data(), data.data(), data.size());
  return out;
}

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> data) {
  library_ready();
  std::array<std::uint8_t, 20> out;
  gcry_md_hash_buffer(GCRY_MD_SHA1, out.data(), data.data(), data.size());
  return out;
}

Sha256::Sha256() {
  library_ready();
  // Dying here means update() and digest() can rely on md_ being an open handle.
  if (gcry_md_open(&md_, GCRY_MD_SHA256, 0) != 0) os::die("libgcrypt cannot make a SHA-256 digest");
}

Sha256::~Sha256() { gcry_md_close(md_); }

void Sha256::update(std::span<const std::uint8_t> data) { gcry_md_write(md_, data.data(), data.size()); }

std::array<std::uint8_t, 32> Sha256::digest() {
  std::array<std::uint8_t, 32> out{};
  // gcry_md_read returns a pointer into the handle's own buffer, so the bytes are copied out.
  std::memcpy(out.data(), gcry_md_read(md_, GCRY_MD_SHA256), out.size());
  return out;
}

std::array<std::uint8_t, 32> hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  library_ready();
  std::array<std::uint8_t, 32> out{};
  gcry_md_hd_t md = nullptr;
  if (gcry_md_open(&md, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC) != 0) os::die("libgcrypt cannot make an HMAC");
  // HMAC pads a short key with zeros, so an empty key equals one zero byte; libgcrypt wants one.
  static constexpr std::uint8_t ZERO = 0;
  const bool keyed = key.empty() ? gcry_md_setkey(md, &ZERO, 1) == 0 : gcry_md_setkey(md, key.data(), key.size()) == 0;
  if (!keyed) os::die("libgcrypt cannot key an HMAC");
  gcry_md_write(md, data.data(), data.size());
  // Copied before the close below, which frees the buffer gcry_md_read points to.
  std::memcpy(out.data(), gcry_md_read(md, GCRY_MD_SHA256), out.size());
  gcry_md_close(md);
  return out;
}

bool hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> input_key,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  constexpr std::size_t HASH = 32;
  // The block counter is a single byte starting at 1, which allows 255 blocks or 8160 bytes.
  if (out.size() > 255 * HASH) return false;
  // Extract, then expand: T(i) = HMAC(PRK, T(i-1) | info | i).
  const std::array<std::uint8_t, 32> prk = hmac_sha256(salt, input_key);
  std::array<std::uint8_t, HASH> block{};
  std::size_t block_size = 0;
  std::size_t done = 0;
  std::uint8_t counter = 1;
  // One allocation per derivation: derivations are not on a hot path.
  std::basic_string<std::uint8_t> message;
  // For a 48-byte `out`, the first round hashes info | 1 (block_size is still 0) and copies 32
  // bytes; the second hashes the first block | info | 2 and copies 16. An empty `out` skips the
  // loop and succeeds.
  while (done < out.size()) {
    message.assign(block.data(), block_size);
    message.append(info.data(), info.size());
    message.push_back(counter++);
    block = hmac_sha256(prk, message);
    block_size = HASH;
    const std::size_t take = std::min(HASH, out.size() - done);
    std::memcpy(out.data() + done, block.data(), take);
    done += take;
  }
  return true;
}

Result<Key> x25519(const Key& scalar, const Key& point) {
  library_ready();
  Key out{};
  const gcry_error_t error = gcry_ecc_mul_point(GCRY_ECC_CURVE25519, out.data(), scalar.data(), point.data());
  if (error != 0) return fail(std::string("X25519 failed: ") + gcry_strerror(error));
  return out;
}

Result<Key> x25519_public(const Key& scalar) {
  Key base{};
  // The u-coordinate is little-endian, so the 9 goes into the first byte.
  base[0] = 9;
  return x25519(scalar, base);
}

bool ed25519_verify(const Key& public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 64> signature) {
  library_ready();
  // Null from the start, so the releases below work even when a failed build stops the chain
  // early; releasing null does nothing.
  gcry_sexp_t key = nullptr, sig = nullptr, data = nullptr;
  bool good = false;
  // Each %b takes an int length and then a pointer, hence the cast for the message. The signature
  // is split into r, its first 32 bytes, and s, its last 32. A failed build gives the same false
  // as a wrong signature.
  if (gcry_sexp_build(&key, nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q%b)))", 32, public_key.data()) == 0 &&
      gcry_sexp_build(&sig, nullptr, "(sig-val(eddsa(r%b)(s%b)))", 32, signature.data(), 32, signature.data() + 32) == 0 &&
      gcry_sexp_build(&data, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))", static_cast<int>(message.size()),
                      message.data()) == 0) {
    good = gcry_pk_verify(sig, data, key) == 0;
  }
  gcry_sexp_release(key);
  gcry_sexp_release(sig);
  gcry_sexp_release(data);
  return good;
}

}  // namespace zepa::crypto
