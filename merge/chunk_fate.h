// What becomes of each kind of chunk the first input carries, by whether it
// describes the first file's samples only: one table, in code and in the README.
#pragma once

#include <string_view>

#include "wav/riff_layout.h"

namespace corvane::merge {

enum class ChunkFate : unsigned char {
  kKept,     // copied as it is: true of the joined file too
  kUpdated,  // written anew for the joined file
  kLeftOut,  // describes the first file's samples only: left out, with a warning
};

struct ChunkRule {
  const char* id;  // the chunk id, four characters; LIST by its type
  ChunkFate fate;
  const char* why;
};

// The chunk kinds met in the corpus and written by common tools.
extern const ChunkRule kChunkRules[];
extern const std::size_t kChunkRuleCount;

// The rule for a chunk id (a LIST chunk is kept: INFO and the rest; its adtl
// list is the markers', merged). Ids not in the table are kept.
ChunkFate FateOf(const wav::FourCC& id);

}  // namespace corvane::merge
