// Cue points and their labels: the `cue ` chunk and the `LIST` chunk of type
// `adtl`, read with every count bounded, merged across inputs, written back.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "wav/byte_source.h"
#include "wav/chunk_walk.h"
#include "wav/failure.h"
#include "wav/riff_layout.h"
#include "wav/wav_info.h"

namespace corvane::wav {

inline constexpr std::size_t kCuePointSize = 24;  // id, position, fccChunk, chunk start, block start, sample offset
// The limits of what is read, and so of what a merge writes: its own reader
// must take back every marker it wrote.
// Far more than any editor writes; a count above it is garbage, not markers.
inline constexpr std::size_t kMaxCuePoints = 65536;
// Labels and notes of that many points, with room for long texts: the body of
// a LIST adtl chunk, its type included.
inline constexpr std::uint64_t kMaxAdtlBytes = 16ull << 20;

struct CuePoint {
  std::uint32_t id = 0;
  std::uint64_t frame = 0;  // within its own file's samples
  std::array<unsigned char, kCuePointSize> raw{};  // the record as stored
};

// One sub-chunk of an adtl list (labl, note, ltxt, or any other): it names a
// cue point by the first four bytes of its body. A view into its list's bytes.
struct AdtlEntry {
  FourCC kind{};
  std::uint32_t cue_id = 0;
  const unsigned char* body = nullptr;  // cue id included
  std::size_t size = 0;
};

struct MarkerSet {
  std::vector<CuePoint> points;
  // The adtl list's body as read (its type included), once it parsed whole:
  // entries are walked from it, never copied one by one, so a list of a
  // million tiny labels costs its bytes and no more.
  std::vector<unsigned char> adtl;
  std::size_t entry_count = 0;
  bool has_cue = false;   // a well-formed cue chunk was there (perhaps empty)
  bool has_adtl = false;  // a well-formed LIST adtl was there

  // Each entry of the adtl list, in order.
  void ForEachEntry(const std::function<void(const AdtlEntry&)>& visit) const;
};

// From memory: the body of a `cue ` chunk, the body of a LIST chunk (its type
// included). A count that does not fit the body or an entry that runs past the
// end makes the whole chunk malformed: nothing of it is taken, and `problem`
// says why (its file left for the caller to name).
void ParseCue(const unsigned char* body, std::size_t size, MarkerSet& into, std::optional<Warning>& problem);
void ParseAdtl(const unsigned char* body, std::size_t size, MarkerSet& into, std::optional<Warning>& problem);
// The same, keeping `body` itself rather than a copy.
void ParseAdtl(std::vector<unsigned char> body, MarkerSet& into, std::optional<Warning>& problem);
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
                              std::vector<Warning>& warnings);

// The first label of each point that has one, in one walk of the list.
std::unordered_map<std::uint32_t, std::string> PointLabels(const MarkerSet& set);

// The merged markers of a join. Built when the merge is planned, so their
// sizes are known before anything is written; their positions are filled in
// when the frames each input really gave are known.
struct MarkerInput {
  const MarkerSet* markers = nullptr;  // null: none
  std::string path = {};
  std::uint64_t frames = 0;
  // Ids that chunks the output keeps as they are name (the first file's
  // further label lists): no renumbered point takes one.
  std::vector<std::uint32_t> kept_ids;
  // Its cue chunk was refused with a warning of its own, which covers its labels.
  bool cue_refused = false;
  // The label of its join marker: its file's name, which the caller takes
  // from the path (the format knows no path separators).
  std::string name = {};
};

class MergedMarkers {
 public:
  // Takes the first input's points unchanged, each later input's points with
  // ids renumbered where they clash, and (on request) a point at each input's
  // first frame labelled with its file name. Points past their input's end are
  // left out with a warning; so are points and labels past what the reader
  // takes (kMaxCuePoints, kMaxAdtlBytes), counted in one warning each.
  // Labels (labl) come first in the merged list: libsndfile and FFmpeg stop
  // reading it at the first entry of another kind.
  static MergedMarkers Build(const std::vector<MarkerInput>& inputs, bool join_markers,
                             std::vector<Warning>& warnings);

  // Build, one input at a time (every input, in merge order; those without
  // markers too), so that only one input's markers are held at once.
  void Add(const MarkerInput& in, std::vector<Warning>& warnings);
  void Finish(bool join_markers, std::vector<Warning>& warnings);

  // Where the first file's own cue and adtl chunks are (well-formed or not):
  // the output carries the merged ones in their place.
  std::optional<std::uint64_t> first_cue_offset;
  std::optional<std::uint64_t> first_adtl_offset;

  // The output carries a chunk of this kind: the first file's, or a new one.
  bool writes_cue() const { return first_had_cue_ || !points_.empty(); }
  bool writes_adtl() const { return first_had_adtl_ || entry_count_ != 0; }
  std::uint64_t cue_body_size() const { return 4 + kCuePointSize * points_.size(); }
  std::uint64_t adtl_body_size() const { return 4 + labels_.size() + others_.size(); }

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
  // An entry as written (header, body, pad byte), its cue id replaced by
  // `id`; false when the list is full.
  bool Put(const AdtlEntry& e, std::uint32_t id);
  bool Taken(std::uint32_t id) const;
  std::uint32_t FreshId();

  std::vector<Point> points_;
  // The merged list's entries as written: labels, then every other kind.
  std::vector<unsigned char> labels_, others_;
  std::size_t entry_count_ = 0;
  bool first_had_cue_ = false;
  bool first_had_adtl_ = false;
  // The first input's ids, sorted (it may name a million in its lists), and
  // those given to later inputs' points since.
  std::vector<std::uint32_t> first_ids_;
  std::set<std::uint32_t> given_ids_;
  std::uint32_t next_id_ = 1;
  struct Joined {
    std::string path = {};
    std::string name = {};
    std::uint64_t frames = 0;
  };
  std::vector<Joined> inputs_;
  std::uint64_t start_ = 0;  // where the next input begins, in frames
  std::uint64_t points_over_ = 0, labels_over_ = 0;
};

// True when the walk found a chunk that may hold markers ("cue ", a LIST):
// most files hold neither, and need not be read again to know.
bool HasMarkerChunkIds(const ChunkLayout& layout);

// The ids that the first file's further adtl lists name (all but `where`'s):
// the output keeps those lists as they are, and readers take their labels
// too. Read within the limit of one list in all.
Result<std::vector<std::uint32_t>> IdsOfOtherLists(const ByteSource& bytes, const ChunkLayout& layout,
                                                   const MarkerChunks& where);

}  // namespace corvane::wav
