// Cue points and their labels: the `cue ` chunk and the `LIST` chunk of type
// `adtl`, read with every count bounded, merged across inputs, written back.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wav/byte_source.h"
#include "wav/chunk_walk.h"
#include "wav/riff_layout.h"
#include "wav/wav_info.h"

namespace corvane::wav {

inline constexpr std::size_t kCuePointSize = 24;  // id, position, fccChunk, chunk start, block start, sample offset
// Far more than any editor writes; a count above it is garbage, not markers.
inline constexpr std::size_t kMaxCuePoints = 65536;
// Labels and notes of that many points, with room for long texts.
inline constexpr std::uint64_t kMaxAdtlBytes = 16ull << 20;

struct CuePoint {
  std::uint32_t id = 0;
  std::uint64_t frame = 0;  // within its own file's samples
  std::array<unsigned char, kCuePointSize> raw{};  // the record as stored
};

// One sub-chunk of an adtl list (labl, note, ltxt, or any other): it names a
// cue point by the first four bytes of its body.
struct AdtlEntry {
  FourCC kind{};
  std::uint32_t cue_id = 0;
  std::vector<unsigned char> body;  // cue id included
};

struct MarkerSet {
  std::vector<CuePoint> points;
  std::vector<AdtlEntry> entries;
  bool has_cue = false;   // a well-formed cue chunk was there (perhaps empty)
  bool has_adtl = false;  // a well-formed LIST adtl was there
};

// Something a merge or a read left out; it never fails the merge.
struct MergeWarning {
  std::string file;  // empty when no single file is concerned
  std::string reason;
  std::string Message() const;
};

// From memory: the body of a `cue ` chunk, the body of a LIST chunk (its type
// included). A count that does not fit the body or an entry that runs past the
// end makes the whole chunk malformed: nothing of it is taken, and `problem`
// says why.
void ParseCue(const unsigned char* body, std::size_t size, MarkerSet& into, std::string& problem);
void ParseAdtl(const unsigned char* body, std::size_t size, MarkerSet& into, std::string& problem);
bool IsAdtlList(const FourCC& id, const unsigned char* body, std::size_t size);

// Where a file's marker chunks are, by the walk's chunk list: the first `cue `
// and the first LIST (or `list`) of type adtl. Reads four bytes per LIST.
struct MarkerChunks {
  std::optional<std::size_t> cue;
  std::optional<std::size_t> adtl;
};
Result<MarkerChunks> FindMarkerChunks(const ByteSource& bytes, const ChunkLayout& layout);

// Reads and parses a file's markers. I/O errors are errors; malformed chunks
// are warnings naming `path`.
Result<MarkerSet> ReadMarkers(const ByteSource& bytes, const ChunkLayout& layout, const std::string& path,
                              std::vector<MergeWarning>& warnings);

// The first label (labl) of a point, "" where it has none.
std::string LabelOf(const MarkerSet& set, std::uint32_t id);

// The merged markers of a join. Built when the merge is planned, so their
// sizes are known before anything is written; their positions are filled in
// when the frames each input really gave are known.
struct MarkerInput {
  const MarkerSet* markers = nullptr;  // null: none
  std::string path;
  std::uint64_t frames = 0;
};

class MergedMarkers {
 public:
  // Takes the first input's points unchanged, each later input's points with
  // ids renumbered where they clash, and (on request) a point at each input's
  // first frame labelled with its file name. Points past their input's end are
  // left out with a warning.
  static MergedMarkers Build(const std::vector<MarkerInput>& inputs, bool join_markers,
                             std::vector<MergeWarning>& warnings);

  // Where the first file's own cue and adtl chunks are (well-formed or not):
  // the output carries the merged ones in their place.
  std::optional<std::uint64_t> first_cue_offset;
  std::optional<std::uint64_t> first_adtl_offset;

  // The output carries a chunk of this kind: the first file's, or a new one.
  bool writes_cue() const { return first_had_cue_ || !points_.empty(); }
  bool writes_adtl() const { return first_had_adtl_ || !entries_.empty(); }
  std::uint64_t cue_body_size() const { return 4 + kCuePointSize * points_.size(); }
  std::uint64_t adtl_body_size() const;

  // `input_starts[i]`: the output frame where input i begins; `input_frames[i]`:
  // the frames it gave. A point is never moved past its own input's end.
  std::vector<unsigned char> CueBody(const std::vector<std::uint64_t>& input_starts,
                                     const std::vector<std::uint64_t>& input_frames) const;
  std::vector<unsigned char> AdtlBody() const;

 private:
  struct Point {
    std::size_t input = 0;
    std::uint32_t id = 0;
    std::uint64_t frame = 0;  // within its input
    std::optional<std::array<unsigned char, kCuePointSize>> raw;  // the first file's, kept as stored
  };
  std::vector<Point> points_;
  std::vector<AdtlEntry> entries_;
  bool first_had_cue_ = false;
  bool first_had_adtl_ = false;
};

// Reads every input's markers and merges them; nullopt when no input has a
// cue or adtl chunk and no join markers are asked for (the output is then as
// without markers), and for formats whose positions are not frames.
Result<std::optional<MergedMarkers>> PlanMarkers(const std::vector<std::string>& paths,
                                                 const std::vector<WavInfo>& inputs, bool join_markers,
                                                 std::vector<MergeWarning>& warnings);

}  // namespace corvane::wav
