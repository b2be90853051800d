#include "merge/container.h"

#include <algorithm>

namespace corvane::merge {

using namespace wav;  // the format's types and helpers throughout
using Field = disk::PendingOutput::Field;
namespace {

Field Le32(std::uint64_t offset, std::uint64_t v) {
  Field f{offset, std::vector<unsigned char>(4)};
  WriteLe32(f.bytes.data(), static_cast<std::uint32_t>(std::min(v, kMax32BitSize)));
  return f;
}

}  // namespace

wav::Container WalkedAs(OutputContainer c) {
  switch (c) {
    case OutputContainer::kRiff: return Container::kRiff;
    case OutputContainer::kRf64: return Container::kRf64;
  }
  return Container::kRiff;
}

std::uint64_t ChunkHeaderBytes(OutputContainer c) {
  switch (c) {
    case OutputContainer::kRiff:
    case OutputContainer::kRf64: return kChunkHeaderSize;
  }
  return kChunkHeaderSize;
}

std::uint64_t PadAfter(OutputContainer c, std::uint64_t body) {
  switch (c) {
    case OutputContainer::kRiff:
    case OutputContainer::kRf64: return body & 1;
  }
  return body & 1;
}

std::vector<unsigned char> ChunkHeader(OutputContainer c, const FourCC& id, std::uint64_t size) {
  std::vector<unsigned char> h(static_cast<std::size_t>(ChunkHeaderBytes(c)), 0);
  std::copy(id.begin(), id.end(), h.begin());
  WriteLe32(h.data() + 4, static_cast<std::uint32_t>(std::min(size, kMax32BitSize)));
  return h;
}

std::vector<Piece> HeaderPieces(OutputContainer c) {
  switch (c) {
    case OutputContainer::kRiff: return {{.kind = PieceKind::kHeader, .id = {'R', 'I', 'F', 'F'}, .size = 4}};
    case OutputContainer::kRf64:
      return {{.kind = PieceKind::kHeader, .id = {'R', 'F', '6', '4'}, .size = 4},
              {.kind = PieceKind::kDs64, .id = {'d', 's', '6', '4'}, .size = kDs64MinSize}};
  }
  return {};
}

bool SizesInDs64(OutputContainer c) { return c == OutputContainer::kRf64; }

bool Holds(OutputContainer c, std::uint64_t data_bytes, std::uint64_t bytes) {
  switch (c) {
    case OutputContainer::kRiff: return data_bytes <= kMax32BitSize && bytes - 8 <= kMax32BitSize;
    case OutputContainer::kRf64: return true;
  }
  return false;
}

// libsndfile's RF64 reader, and every tool built on it, skips no pad byte
// before the data: after an odd chunk it reads the next header one byte
// early and never finds the samples. Its RIFF reader does skip it. Such a
// chunk moves rather than grows: a pad byte inside its body would change its
// size and bytes (a 7-byte inst read as 8), and after an odd body no bytes
// lead a reader that skips the pad and one that does not to the same header.
bool MayPrecedeData(OutputContainer c, std::uint64_t body) {
  switch (c) {
    case OutputContainer::kRiff: return true;
    case OutputContainer::kRf64: return PadAfter(c, body) == 0;
  }
  return true;
}

const Piece* FactPiece(const std::vector<Piece>& pieces) {
  auto fact = std::find_if(pieces.begin(), pieces.end(), [](const Piece& p) {
    return p.kind == PieceKind::kKept && IsId(p.id, "fact") && p.size >= 4;
  });
  return fact == pieces.end() ? nullptr : &*fact;
}

std::vector<Field> SizeFields(OutputContainer c, const std::vector<Piece>& pieces, const Totals& totals) {
  const Piece& last = pieces.back();
  const std::uint64_t bytes = last.offset + ChunkBytes(c, last.size);
  auto of_kind = [&](PieceKind kind) {
    return std::find_if(pieces.begin(), pieces.end(), [kind](const Piece& p) { return p.kind == kind; });
  };
  const auto data = of_kind(PieceKind::kData);
  std::vector<Field> fields;
  // The fact chunk counts in 32 bits whatever the container.
  if (const Piece* fact = FactPiece(pieces)) fields.push_back(Le32(fact->offset + ChunkHeaderBytes(c), totals.samples));
  switch (c) {
    case OutputContainer::kRiff:
      fields.push_back(Le32(data->offset + 4, totals.data_bytes));
      fields.push_back(Le32(4, bytes - 8));
      break;
    case OutputContainer::kRf64: {
      // The 32-bit fields say "see ds64".
      fields.push_back(Le32(data->offset + 4, kMax32BitSize));
      fields.push_back(Le32(4, kMax32BitSize));
      const auto ds64 = of_kind(PieceKind::kDs64);
      Field body{ds64->offset + ChunkHeaderBytes(c), std::vector<unsigned char>(kDs64MinSize)};
      WriteLe64(body.bytes.data(), bytes - 8);
      WriteLe64(body.bytes.data() + 8, totals.data_bytes);
      WriteLe64(body.bytes.data() + 16, totals.samples);
      fields.push_back(std::move(body));
      break;
    }
  }
  return fields;
}

}  // namespace corvane::merge
