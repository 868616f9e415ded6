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

/// What a part file says of itself, in `# key: value` lines above its header,
/// so that the merge can tell the parts of one sweep from any other file.
struct ShardIdentity {
  std::string Program;           ///< "quillmere-batch 0.3"
  Shard Part;
  std::string Grid;              ///< every --sweep, as given to the grid
  std::size_t Combinations = 0;  ///< of the whole grid
  std::string Settings;          ///< every setting that is not swept, name=value
};
/// The identity lines a part file begins with, each ending in a line end.
std::string ShardIdentityLines(const ShardIdentity& id);

/// Writes the header once and every row in the order of its combination
/// number: exactly the file the whole sweep writes in one process, without the
/// parts' identity lines. Throws MergeError, naming the file and the reason,
/// for anything else: a file without identity, parts of different sweeps or
/// programs, a part missing or given twice, other columns, a row missing, out
/// of its part, with another number of fields or a number not written as the
/// sweep writes it, a line cut short. Nothing is written then.
void MergeShards(const std::vector<ShardFile>& files, std::ostream& out);

}  // namespace batch
