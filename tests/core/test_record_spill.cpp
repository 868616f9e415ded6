#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/record_spill.h"

namespace {

batch::ItemRecord Record(std::uint64_t n) {
  batch::ItemRecord r;
  r.EntryMs = static_cast<double>(n) * 25.0;
  r.InputMm = n % 7 == 0 ? std::nan("") : 300.0 + 1.0 / static_cast<double>(n);
  r.Left = n % 3 != 0;
  if (r.Left) r.ExitMs = r.EntryMs + 1e4;
  r.OutputMm = n % 5 == 0 ? std::nan("") : 200.0 - 1e-13 * static_cast<double>(n);
  r.Measured = n % 5 != 0;
  r.Passed = n % 11 == 0;
  return r;
}

bool SameBits(const batch::ItemRecord& a, const batch::ItemRecord& b) {
  auto eq = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  return eq(a.EntryMs, b.EntryMs) && eq(a.InputMm, b.InputMm) && eq(a.ExitMs, b.ExitMs) &&
         eq(a.OutputMm, b.OutputMm) && a.Left == b.Left && a.Measured == b.Measured && a.Passed == b.Passed;
}

/// Every record from `from` on, as ForEach gives them, checked against Record(n).
void ExpectRecords(const batch::RecordSpill& s, std::uint64_t from, std::uint64_t count) {
  std::uint64_t next = std::max<std::uint64_t>(from, 1);
  s.ForEach(from, [&](std::uint64_t n, const batch::ItemRecord& r) {
    ASSERT_EQ(n, next);
    ASSERT_TRUE(SameBits(r, Record(n))) << n;
    ++next;
  });
  EXPECT_EQ(next, std::max<std::uint64_t>(count + 1, std::max<std::uint64_t>(from, 1)));
}

}  // namespace

// The records come back bit for bit and numbered, from the file and from the
// part not yet written alike, from any start; a Clear starts the numbers again.
TEST(RecordSpill, GivesBackEveryRecordInOrder) {
  struct Case {
    std::uint64_t count;
    std::vector<std::uint64_t> starts;
  } cases[] = {
      {0, {0, 1, 5}},
      {10, {0, 1, 10, 11}},
      {4096, {1, 4096, 4097}},                 // exactly one buffer, all in the file
      {10000, {1, 4095, 4096, 4097, 8193, 9999, 10000, 20000}},
  };
  for (const Case& c : cases) {
    batch::RecordSpill s;
    for (std::uint64_t n = 1; n <= c.count; ++n) s.Add(Record(n));
    ASSERT_FALSE(s.Lost());
    EXPECT_EQ(s.Count(), c.count);
    for (std::uint64_t from : c.starts) {
      SCOPED_TRACE(std::to_string(c.count) + " records from " + std::to_string(from));
      ExpectRecords(s, from, c.count);
    }
    s.Clear();
    EXPECT_EQ(s.Count(), 0u);
    for (std::uint64_t n = 1; n <= 5; ++n) s.Add(Record(n));
    ExpectRecords(s, 1, 5);
  }
}

// Without a temporary file the spill says so, and reading it back refuses
// rather than give fewer records than were added.
TEST(RecordSpill, NoTemporaryFileIsSaidNotHidden) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/nonexistent/quillmere-test", 1);
  batch::RecordSpill s;
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_TRUE(s.Lost());
  for (std::uint64_t n = 1; n <= 5000; ++n) s.Add(Record(n));
  EXPECT_THROW(s.ForEach(1, [](std::uint64_t, const batch::ItemRecord&) {}), std::runtime_error);
}
