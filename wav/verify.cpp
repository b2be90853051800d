/*
 * Checks a merged file by reading its samples back and setting them against the inputs, which are
 * opened and read again. VerifyOutput first settles that the byte counts agree and that the data
 * chunk lies where the summary says, then hands over to Compare or Hash. Both take the input side
 * from ForEachSourceBlock, which strings the sources together into one run of data chunk
 * positions. Hash falls back on Compare when the digests differ, since a digest cannot tell where.
 */
#include "wav/verify.h"

#include <xxhash.h>

#include <cstring>
#include <memory>
#include <vector>

#include "wav/file_source.h"

namespace corvane::wav {
namespace {

// Large enough that reading an input and the output by turns costs few seeks
// when neither is cached (1 MiB blocks were a third slower there).
constexpr std::size_t kBlock = 4u << 20;

// Owns one XXH3 state for the length of a scope; a copy would free the same state twice, so
// copying is deleted.
struct HashState {
  HashState() : state(XXH3_createState()) { XXH3_64bits_reset(state); }
  ~HashState() { XXH3_freeState(state); }
  HashState(const HashState&) = delete;
  HashState& operator=(const HashState&) = delete;
  XXH3_state_t* state;
};

WavError Differs(const std::string& output, std::uint64_t at, std::uint64_t data_offset) {
  return MakeError(WavErrc::kWriteFailed, output,
                   "read back from the disk differs from the samples written, first at byte " +
                       std::to_string(at) + " of the data chunk (file offset " +
                       std::to_string(data_offset + at) + ")");
}

// Feeds every input's taken bytes, block by block, to `take(bytes, n, data position)`;
// false from it stops the walk.
template <typename Take>
Result<bool> ForEachSourceBlock(const MergeSummary& summary, std::vector<unsigned char>& buffer, Take take) {
  // Runs on across inputs: after a first input of 10 MiB, read as 4, 4 and 2 MiB, the second one's
  // first block is at 10 MiB.
  std::uint64_t pos = 0;
  for (const SampleSource& src : summary.sources) {
    auto in = OpenInput(src.path);
    if (!in) return in.error();
    for (std::uint64_t done = 0; done < src.count;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, src.count - done));
      auto got = ReadAt(in->handle, src.path, src.offset + done, buffer.data(), want);
      if (!got) return got.error();
      if (got.value() < want) {
        return MakeError(WavErrc::kInputChanged, src.path, "became shorter after the merge; it cannot be compared");
      }
      // False means the callback stopped the walk, not that reading failed; the callback keeps its
      // own reason.
      if (!take(buffer.data(), want, pos)) return false;
      done += want;
      pos += want;
    }
  }
  return true;
}

// The first differing byte, by comparing block against block.
Result<std::uint64_t> Compare(const FileHandle& out, const std::string& output, const MergeSummary& summary) {
  std::vector<unsigned char> src(kBlock), back(kBlock);
  std::optional<std::uint64_t> first_diff;
  // The callback can only return a bool, so a failed read of the output is carried out of the walk
  // here.
  std::optional<WavError> read_error;
  auto r = ForEachSourceBlock(summary, src, [&](const unsigned char* bytes, std::size_t n, std::uint64_t pos) {
    auto got = ReadBackAt(out, output, summary.data_offset + pos, back.data(), n);
    if (!got) {
      read_error = got.error();
      return false;
    }
    // The length is tested first: after a short read, the end of `back` still holds an earlier
    // block's bytes.
    if (got.value() == n && std::memcmp(bytes, back.data(), n) == 0) return true;
    std::size_t k = 0;
    while (k < got.value() && bytes[k] == back[k]) ++k;
    // A short read whose bytes all match gives its own end: 100 good bytes at position 0 report
    // byte 100.
    first_diff = pos + k;
    return false;
  });
  if (!r) return r.error();
  if (read_error) return *read_error;
  if (first_diff) return Differs(output, *first_diff, summary.data_offset);
  return summary.data_bytes;
}

// Reads all inputs first and the output after them, so one buffer serves both sides.
Result<std::uint64_t> Hash(const FileHandle& out, const std::string& output, const MergeSummary& summary) {
  std::vector<unsigned char> buffer(kBlock);
  HashState written, read_back;
  auto r = ForEachSourceBlock(summary, buffer, [&](const unsigned char* bytes, std::size_t n, std::uint64_t) {
    XXH3_64bits_update(written.state, bytes, n);
    return true;
  });
  if (!r) return r.error();
  for (std::uint64_t done = 0; done < summary.data_bytes;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, summary.data_bytes - done));
    auto got = ReadBackAt(out, output, summary.data_offset + done, buffer.data(), want);
    if (!got) return got.error();
    XXH3_64bits_update(read_back.state, buffer.data(), got.value());
    // A short read ends the loop with fewer bytes hashed than the inputs gave; the digests then
    // differ and Compare finds the place.
    if (got.value() < want) break;
    done += want;
  }
  if (XXH3_64bits_digest(written.state) == XXH3_64bits_digest(read_back.state)) return summary.data_bytes;
  return Compare(out, output, summary);
}

}  // namespace

Result<std::uint64_t> VerifyOutput(const std::string& output, const MergeSummary& summary, VerifyMethod method) {
  std::uint64_t taken = 0;
  for (const SampleSource& src : summary.sources) taken += src.count;
  // The walk covers the sources' counts while the result reports data_bytes, so the two must be
  // equal before anything is compared.
  if (taken != summary.data_bytes) {
    return MakeError(WavErrc::kReadFailed, output,
                     "cannot be compared: the merge took " + std::to_string(taken) + " bytes of samples, the output holds " +
                         std::to_string(summary.data_bytes));
  }
  auto out = OpenInput(output);
  if (!out) return out.error();
  // Must come before the walk below, or the headers could be answered from memory.
  if (auto ok = DropCachedPages(out->handle, output); !ok) return ok.error();
  // The headers come back from the disk too: the data chunk must be where it was written.
  auto layout = WalkChunks(FileSource(out.value(), output), output);
  if (!layout) return layout.error();
  const ChunkInfo& data = layout->data();
  if (data.body_offset() != summary.data_offset || data.size != summary.data_bytes || data.cut_off) {
    return MakeError(WavErrc::kWriteFailed, output,
                     "read back from the disk has its data chunk at offset " + std::to_string(data.body_offset()) +
                         " with " + std::to_string(layout->data_present()) + " bytes; " +
                         std::to_string(summary.data_bytes) + " bytes were written at offset " +
                         std::to_string(summary.data_offset));
  }
  return method == VerifyMethod::kXxh3 ? Hash(out->handle, output, summary) : Compare(out->handle, output, summary);
}

}  // namespace corvane::wav
