#include "wav/chunk_walk.h"

#include <algorithm>

#include "wav/sniff.h"

namespace corvane::wav {

std::string DescribeId(const FourCC& id) {
  if (IsPrintableId(id)) return std::string(id.begin(), id.end());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s = "0x";
  for (char c : id) {
    auto b = static_cast<unsigned char>(c);
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

const char* ContainerName(Container c) {
  switch (c) {
    case Container::kRiff: return "RIFF";
    case Container::kRf64: return "RF64";
    case Container::kBw64: return "BW64";
  }
  return "RIFF";
}

std::uint64_t ChunkLayout::data_present() const {
  const ChunkInfo& d = data();
  const std::uint64_t available = file_size - std::min(file_size, d.body_offset());
  return std::min(d.size, available);
}

namespace {

Result<Container> CheckContainer(const unsigned char* h, std::size_t got, const std::string& path) {
  if (got == 0) return MakeError(Reason::kEmpty, path);
  if (got < kRiffHeaderSize) return MakeError(Reason::kShorterThanHeader, path, {.file_bytes = got});
  const FourCC magic = ToFourCC(h);
  const FourCC form = ToFourCC(h + 8);
  if (IsId(magic, "RIFX")) return MakeError(Reason::kBigEndian, path);
  Container container;
  if (IsId(magic, "RIFF")) container = Container::kRiff;
  else if (IsId(magic, "RF64")) container = Container::kRf64;
  else if (IsId(magic, "BW64")) container = Container::kBw64;
  else {
    return MakeError(Reason::kNotRiff, path, {.id = DescribeId(magic), .looks_like = SniffFormat(h, got)});
  }
  if (!IsId(form, "WAVE")) {
    return MakeError(Reason::kNotWave, path, {.id = DescribeId(form), .container = ContainerName(container)});
  }
  return container;
}

// The ds64 chunk of a 64-bit container: the RIFF, data and sample counts, and a
// table of other chunks whose sizes do not fit 32 bits.
struct Ds64Table {
  Ds64 sizes;
  std::vector<std::pair<FourCC, std::uint64_t>> chunk_sizes;
};

Result<std::optional<Ds64Table>> ReadDs64(const ByteSource& file, std::uint64_t file_size) {
  unsigned char h[kChunkHeaderSize + kDs64MinSize];
  if (kRiffHeaderSize + sizeof h > file_size) return std::optional<Ds64Table>{};
  auto got = file.ReadAt(kRiffHeaderSize, h, sizeof h);
  if (!got) return got.error();
  // Some writers mark a file RF64 and never add ds64; its 32-bit sizes are then
  // the only ones there are.
  if (!IsId(ToFourCC(h), "ds64") || ReadLe32(h + 4) < kDs64MinSize) return std::optional<Ds64Table>{};
  const unsigned char* b = h + kChunkHeaderSize;
  Ds64Table t;
  t.sizes.riff_size = ReadLe64(b);
  t.sizes.data_size = ReadLe64(b + 8);
  t.sizes.sample_count = ReadLe64(b + 16);
  const std::uint64_t room = (ReadLe32(h + 4) - kDs64MinSize) / kDs64EntrySize;
  const std::uint64_t entries = std::min<std::uint64_t>({ReadLe32(b + 24), room, kMaxChunks});
  std::uint64_t at = kRiffHeaderSize + kChunkHeaderSize + kDs64MinSize;
  for (std::uint64_t i = 0; i < entries && at + kDs64EntrySize <= file_size; ++i, at += kDs64EntrySize) {
    unsigned char e[kDs64EntrySize];
    auto r = file.ReadAt(at, e, sizeof e);
    if (!r) return r.error();
    t.chunk_sizes.emplace_back(ToFourCC(e), ReadLe64(e + 4));
  }
  return std::optional<Ds64Table>{std::move(t)};
}

// Where the chunk after an odd-sized body starts. The RIFF rule puts a pad byte
// there, but some writers leave it out. Each position is scored by how much it
// looks like a chunk header: a printable id, a known id, a body that fits the
// file, and something chunk-like (or the end of the file) after that body. The
// unpadded position wins only when it scores higher: silence after a missing
// pad byte can make the padded position look printable by accident.
struct NextChunk {
  std::uint64_t offset;
  bool pad_missing;
};

bool IsKnownId(const FourCC& id) {
  static constexpr const char* kKnown[] = {"data", "fmt ", "fact", "LIST", "JUNK", "PAD ", "bext",
                                           "iXML", "cue ", "smpl", "inst", "id3 ", "ID3 ", "axml",
                                           "chna", "PEAK", "umid", "minf", "regn", "acid", "FLLR",
                                           "junk", "list", "labl", "note", "ltxt", "plst", "wavl"};
  for (const char* k : kKnown) {
    if (std::equal(id.begin(), id.end(), k)) return true;
  }
  return false;
}

Result<int> HeaderScore(const ByteSource& file, std::uint64_t at, std::uint64_t file_size) {
  if (at + kChunkHeaderSize > file_size) return 0;
  unsigned char h[kChunkHeaderSize];
  auto got = file.ReadAt(at, h, sizeof h);
  if (!got) return got.error();
  const FourCC id = ToFourCC(h);
  if (got.value() < sizeof h || !IsPrintableId(id)) return 0;
  int score = 1 + (IsKnownId(id) ? 2 : 0);
  const std::uint64_t end = at + kChunkHeaderSize + ReadLe32(h + 4);
  if (end > file_size) return score;
  ++score;
  if (end + 1 >= file_size) return score + 1;  // the last chunk, pad byte or not
  unsigned char next[5] = {};
  auto n = file.ReadAt(end, next, sizeof next);
  if (!n) return n.error();
  if (n.value() == sizeof next && (IsPrintableId(ToFourCC(next)) || IsPrintableId(ToFourCC(next + 1)))) {
    ++score;
  }
  return score;
}

Result<NextChunk> AfterOddChunk(const ByteSource& file, std::uint64_t body_end, std::uint64_t file_size) {
  auto padded = HeaderScore(file, body_end + 1, file_size);
  if (!padded) return padded.error();
  auto unpadded = HeaderScore(file, body_end, file_size);
  if (!unpadded) return unpadded.error();
  if (unpadded.value() > padded.value()) return NextChunk{body_end, true};
  return NextChunk{body_end + 1, false};
}

// What the walk found where the data chunk should have been.
ErrorDetail NoDataDetail(const ChunkLayout& layout, bool hit_limit) {
  ErrorDetail d;
  if (layout.chunks.empty()) return d;
  if (hit_limit) {
    d.chunks = kMaxChunks;
    return d;
  }
  auto garbage = std::find_if(layout.chunks.begin(), layout.chunks.end(),
                              [](const ChunkInfo& c) { return !IsPrintableId(c.id); });
  if (garbage != layout.chunks.end()) d.unreadable_header = UnreadableHeader{garbage->offset, DescribeId(garbage->id)};
  const ChunkInfo& last = layout.chunks.back();
  if (last.cut_off) {
    d.cut_chunk = CutChunk{DescribeId(last.id), last.offset, last.size,
                           layout.file_size - std::min(layout.file_size, last.body_offset())};
  }
  return d;
}

}  // namespace

Result<ChunkLayout> WalkChunks(const ByteSource& file, const std::string& path) {
  const std::uint64_t file_size = file.size();
  ChunkLayout layout;
  layout.file_size = file_size;
  auto got = file.ReadAt(0, layout.riff_header.data(), kRiffHeaderSize);
  if (!got) return got.error();
  auto container = CheckContainer(layout.riff_header.data(), got.value(), path);
  if (!container) return container.error();
  layout.container = container.value();
  std::optional<Ds64Table> ds64;
  if (layout.container != Container::kRiff) {
    auto table = ReadDs64(file, file_size);
    if (!table) return table.error();
    ds64 = std::move(table.value());
    if (ds64) layout.ds64 = ds64->sizes;
  }

  bool found_data = false;
  bool hit_limit = false;
  std::uint64_t p = kRiffHeaderSize;
  // The RIFF size is not trusted: many writers get it wrong. The file's own
  // length bounds the walk.
  while (p + kChunkHeaderSize <= file_size) {
    if (layout.chunks.size() >= kMaxChunks) {
      hit_limit = true;
      layout.stop = WalkStop::kChunkLimit;
      layout.unwalked_from = p;
      break;
    }
    unsigned char h[kChunkHeaderSize];
    auto n = file.ReadAt(p, h, sizeof h);
    if (!n) return n.error();
    ChunkInfo c;
    c.id = ToFourCC(h);
    c.offset = p;
    c.size = ReadLe32(h + 4);
    if (c.size == kMax32BitSize && ds64) {
      // The placeholder of a 64-bit container: the real size is in ds64.
      if (IsDataId(c.id) && !found_data) {
        c.size = ds64->sizes.data_size;
      } else {
        for (auto& [id, size] : ds64->chunk_sizes) {
          if (id == c.id) {
            c.size = size;
            id = FourCC{};  // each entry serves one chunk
            break;
          }
        }
      }
    } else if (c.size == kMax32BitSize && IsDataId(c.id) && !found_data) {
      // A streaming writer's placeholder with no ds64 behind it: the samples
      // run to the end of the file, also past 4 GiB.
      c.size = std::max(c.size, file_size - std::min(file_size, c.body_offset()));
      layout.data_size = DataSize::kStreamed;
    } else if (c.size == 0 && IsDataId(c.id) && !found_data && layout.container == Container::kRiff &&
               ReadLe32(layout.riff_header.data() + 4) == 8) {
      // libsndfile writes these sizes when it opens a file and the real ones
      // when it closes it; a recorder that died in between left the samples
      // after the header, and libsndfile reads them to the end of the file.
      // A data chunk of 0 in a RIFF size that counts more is taken at its word.
      c.size = file_size - std::min(file_size, c.body_offset());
      layout.data_size = DataSize::kUnclosed;
    }
    // A ds64 size near 2^64 would wrap body_offset + size back to an earlier
    // chunk, so the size is compared with what remains, never added first.
    const std::uint64_t room = file_size - c.body_offset();  // the loop bound keeps this >= 0
    c.cut_off = c.size > room;
    const std::uint64_t body_present = std::min(c.size, room);

    if (!found_data && IsFormatId(c.id)) {
      // The last fmt chunk before the data chunk counts.
      layout.format_body.assign(static_cast<std::size_t>(std::min<std::uint64_t>(body_present, kFmtReadMax)), 0);
      auto r = file.ReadAt(c.body_offset(), layout.format_body.data(), layout.format_body.size());
      if (!r) return r.error();
      layout.format_size = c.size;
      layout.has_format = true;
      layout.format_index = layout.chunks.size();
    } else if (!found_data && IsDataId(c.id)) {
      found_data = true;
      layout.data_size_field = ReadLe32(h + 4);
      layout.data_index = layout.chunks.size();
    } else if (IsId(c.id, "fact") && !layout.fact_samples && body_present >= 4) {
      unsigned char f[4];
      auto r = file.ReadAt(c.body_offset(), f, sizeof f);
      if (!r) return r.error();
      layout.fact_samples = ReadLe32(f);
    }
    layout.chunks.push_back(c);
    // Nothing can follow a chunk that runs past the end of the file. Past an
    // unreadable id after the samples the rest is guesswork (often zero fill);
    // before them the walk goes on by the size, as a reader that finds data must.
    if (c.cut_off) {
      layout.stop = WalkStop::kCutOff;
      break;
    }
    if (found_data && !IsPrintableId(c.id)) {
      layout.stop = WalkStop::kGarbage;
      break;
    }

    const std::uint64_t body_end = c.body_offset() + c.size;  // <= file_size, checked above
    if (c.size % 2 == 0) {
      p = body_end;
    } else {
      auto next = AfterOddChunk(file, body_end, file_size);
      if (!next) return next.error();
      layout.chunks.back().pad_missing = next->pad_missing;
      p = next->offset;
    }
  }
  if (!found_data) {
    const Reason why = layout.chunks.empty() ? Reason::kNoChunks
                       : hit_limit             ? Reason::kNoDataInFirstChunks
                                               : Reason::kNoDataChunk;
    return MakeError(why, path, NoDataDetail(layout, hit_limit));
  }
  return layout;
}

}  // namespace corvane::wav
