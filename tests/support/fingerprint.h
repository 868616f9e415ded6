#pragma once
/// A 64-bit FNV-1a fingerprint of a run's outputs, fed in order, for tests that
/// pin a run bit for bit.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace testfp {

class Fingerprint {
 public:
  void Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
      h_ ^= b[i];
      h_ *= 1099511628211ull;
    }
  }
  /// The exact bits, so -0.0 and 0.0 or two NaNs differ as they do in memory.
  void Real(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Bytes(&bits, sizeof bits);
  }
  void Int(std::int64_t v) { Bytes(&v, sizeof v); }
  /// The length first, so "ab" + "c" and "a" + "bc" differ.
  void Text(const std::string& s) {
    Int(static_cast<std::int64_t>(s.size()));
    Bytes(s.data(), s.size());
  }
  std::uint64_t Value() const { return h_; }

 private:
  std::uint64_t h_ = 1469598103934665603ull;
};

}  // namespace testfp
