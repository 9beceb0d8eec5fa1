// The cost of the admin PIN's Argon2id work: one new hash at the parameters
// of new hashes, and one verification of a stored string at the cost bounds
// (m=262144 KiB, t=16, p=8). The app holds its state lock during a
// verification, so the second figure is how long other commands can wait.
#include <argon2.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/sync/admin_pin.hpp"

namespace {
using namespace torvane::core;
namespace fs = std::filesystem;

void BM_NewPinHash(benchmark::State& state) {
  std::array<std::byte, 16> salt{};
  for (auto& b : salt) b = std::byte{0x5a};
  for (auto _ : state) {
    auto h = hash_admin_pin("12345678", salt);
    if (!h) state.SkipWithError("hash failed");
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_NewPinHash)->Unit(benchmark::kMillisecond);

void BM_VerifyAtCostBounds(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("torvane_admin_pin_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string salt = "somesaltsomesalt";
  std::string encoded(argon2_encodedlen(16, 262144, 8, salt.size(), 32, Argon2_id), '\0');
  if (argon2id_hash_encoded(16, 262144, 8, "1234", 4, salt.data(), salt.size(), 32, encoded.data(),
                            encoded.size()) != ARGON2_OK) {
    state.SkipWithError("could not make the stored string");
    return;
  }
  encoded.resize(encoded.find('\0'));
  std::ofstream(dir / "admin.json") << "{\"schema\": 3, \"pin_hash\": \"" << encoded << "\"}";
  for (auto _ : state) {
    auto ok = verify_admin_pin(dir, "1234");
    if (!ok || !*ok) state.SkipWithError("verification failed");
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_VerifyAtCostBounds)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
