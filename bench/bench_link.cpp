// Sealing and opening 1217-byte payloads through proto::seal / proto::open, against libgcrypt's
// ChaCha20-Poly1305 driven directly on the same buffers; prints both rates and their ratio.
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "proto/link.hpp"

namespace {

using namespace zepa;

constexpr std::size_t PAYLOAD = 1217;
// Both benchmarks use this one key, so they differ only in the code around the cipher.
const proto::Key KEY = {1, 2, 3, 4, 5, 6, 7, 8};

void ours(benchmark::State& state) {
  const std::vector<std::uint8_t> payload(PAYLOAD, 0x5a);
  std::array<std::uint8_t, PAYLOAD + proto::SEALED_OVERHEAD> packet{};
  std::uint64_t counter = 1;
  for (auto _ : state) {
    // Aborting on failure keeps a refused seal or open from counting as a fast iteration. The
    // packet is written afresh from `payload` each time.
    if (!proto::seal(KEY, proto::Role::Host, proto::PacketKind::Video, counter++, payload, packet)) std::abort();
    if (!proto::open(KEY, proto::Role::Host, packet)) std::abort();
    benchmark::DoNotOptimize(packet.data());
  }
  // One item is a seal plus an open, and this count yields the items_per_second counter that
  // Recorder reads.
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PAYLOAD));
}

void raw(benchmark::State& state) {
  const std::vector<std::uint8_t> payload(PAYLOAD, 0x5a);
  std::array<std::uint8_t, PAYLOAD + proto::SEALED_OVERHEAD> packet{};
  // The body starts at offset 9 and the 16-byte tag at 9 + 1217 = 1226, so the packet needs at
  // least 1242 bytes.
  std::copy(payload.begin(), payload.end(), packet.begin() + 9);
  gcry_cipher_hd_t handle = nullptr;
  if (gcry_cipher_open(&handle, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, 0) != 0 ||
      gcry_cipher_setkey(handle, KEY.data(), KEY.size()) != 0) {
    std::abort();
  }
  std::array<std::uint8_t, 12> nonce{1, 1};
  std::uint64_t counter = 1;
  std::uint8_t* body = packet.data() + 9;
  std::uint8_t* tag = body + PAYLOAD;
  for (auto _ : state) {
    // The counter fills nonce bytes 4 to 11; the first four stay 1, 1, 0, 0.
    std::memcpy(nonce.data() + 4, &counter, 8);
    ++counter;
    // Setting the nonce starts a new message, and the one authenticated header byte must go in
    // before any of the body.
    gcry_cipher_setiv(handle, nonce.data(), nonce.size());
    gcry_cipher_authenticate(handle, packet.data(), 1);
    gcry_cipher_encrypt(handle, body, PAYLOAD, nullptr, 0);
    gcry_cipher_gettag(handle, tag, 16);
    // Opening needs the same nonce again, to restart the keystream and the tag computation.
    gcry_cipher_setiv(handle, nonce.data(), nonce.size());
    gcry_cipher_authenticate(handle, packet.data(), 1);
    // Decrypting in place restores the payload, so the next iteration needs no copy.
    gcry_cipher_decrypt(handle, body, PAYLOAD, nullptr, 0);
    if (gcry_cipher_checktag(handle, tag, 16) != 0) std::abort();
    benchmark::DoNotOptimize(packet.data());
  }
  gcry_cipher_close(handle);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PAYLOAD));
}

// Keeps each run's packets per second so the ratio can be printed after the table.
class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("items_per_second");
      // Runs without a rate are skipped, and a later run of the same name replaces the earlier
      // one.
      if (it != run.counters.end()) rates[run.run_name.function_name] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Initialises libgcrypt the way the program does before the raw baseline uses it.
  (void)proto::session_key({}, {}, {});
  benchmark::RegisterBenchmark("seal_open_ours", ours)->MinTime(0.5);
  benchmark::RegisterBenchmark("seal_open_libgcrypt", raw)->MinTime(0.5);
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  // A benchmark filtered out on the command line reads as 0 here, which ends in exit status 1
  // instead of a division by zero.
  const double mine = recorder.rates["seal_open_ours"];
  const double base = recorder.rates["seal_open_libgcrypt"];
  if (mine <= 0 || base <= 0) return 1;
  // For example, 900000 against 1000000 packets/s prints 0.900; missing the goal does not change
  // the exit status.
  std::printf("link seal+open: %.0f packets/s, libgcrypt raw: %.0f packets/s, ratio %.3f (goal >= 0.85)\n", mine,
              base, mine / base);
  return 0;
}
