#pragma once
/// Spreading a sweep over machines: the K-th of N deterministic parts of the
/// grid, and the join of the parts' CSV files into the file the whole sweep
/// writes in one process.

#include <cstddef>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

/// Part K (1-based) of N.
struct Shard {
  std::size_t K = 1, N = 1;
};

/// "K/N" with 1 <= K <= N <= kMaxShards; nullopt for anything else.
inline constexpr std::size_t kMaxShards = 1000000;
std::optional<Shard> ParseShard(std::string_view text);

/// Whether the combination at 0-based `index` of the grid is in `s`. The parts
/// take turns (index modulo N), so each gets its share of every region of the
/// grid, slow and quick corners alike, and sizes differ by at most one.
inline bool InShard(std::size_t index, const Shard& s) { return index % s.N == s.K - 1; }

/// A file that cannot be merged; the text names the file and line.
class MergeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The name of the first column of every sweep row: the row's 1-based place
/// in the whole grid, which is how the merge puts the parts back in order.
inline constexpr const char* kCombinationColumn = "combination";

struct ShardFile {
  std::string Name;  ///< for the messages
  std::string Text;  ///< the whole file
};
/// Writes the header once and every row in the order of its combination
/// number. Throws MergeError when the headers differ, a line is cut short or
/// lacks its number, a number occurs twice, or numbers between 1 and the
/// highest are missing (a part not given). Nothing is written then.
void MergeShards(const std::vector<ShardFile>& files, std::ostream& out);

}  // namespace batch
