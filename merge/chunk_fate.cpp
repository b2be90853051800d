#include "merge/chunk_fate.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace corvane::merge {

using F = ChunkFate;

const ChunkRule kChunkRules[] = {
    {"fmt ", F::kKept, "the format, checked to be every input's"},
    {"data", F::kUpdated, "every input's samples, in order"},
    {"fact", F::kUpdated, "the sample count of the whole; left out where an input's is unknown"},
    {"ds64", F::kUpdated, "the output's own 64-bit sizes"},
    {"bext", F::kUpdated, "TimeReference stays the first piece's (the output's first sample); a CodingHistory line "
                          "for the join; version 2 loudness set to not measured"},
    {"iXML", F::kKept, "names the take; its time stamp is the first piece's, the output's first sample"},
    {"MD5 ", F::kUpdated, "the MD5 of the joined samples, computed again"},
    {"PEAK", F::kUpdated, "each channel's peak over every input's PEAK, its position moved; left out where an input "
                          "has none"},
    {"cue ", F::kUpdated, "every input's markers, moved by its first frame"},
    {"LIST", F::kKept, "INFO texts describe the recording; the adtl list is the markers', merged"},
    {"levl", F::kLeftOut, "the peak envelope of the first file's samples"},
    {"acid", F::kLeftOut, "a beat count and loop length of the first file"},
    {"_PMX", F::kLeftOut, "XMP may hold the first file's duration and markers"},
    {"axml", F::kLeftOut, "ADM programme times of the first file's length"},
    {"id3 ", F::kKept, "tags of the recording"},
    {"ID3 ", F::kKept, "tags of the recording"},
    {"smpl", F::kKept, "loop points lie in the first file's samples, which come first"},
    {"inst", F::kKept, "instrument settings, no positions"},
    {"cart", F::kKept, "broadcast cart texts; its timers lie in the first file's samples, which come first"},
    {"DISP", F::kKept, "a title to display"},
    {"umid", F::kKept, "the material's identifier: the joined take is that material"},
    {"minf", F::kKept, "Pro Tools media facts"},
    {"elm1", F::kKept, "Pro Tools data"},
    {"regn", F::kKept, "regions within the first file's samples, which come first"},
    {"chna", F::kKept, "channel assignments, the same for every input"},
    {"JUNK", F::kKept, "padding"},
    {"PAD ", F::kKept, "padding"},
    {"FLLR", F::kKept, "padding"},
};
const std::size_t kChunkRuleCount = std::size(kChunkRules);

ChunkFate FateOf(const wav::FourCC& id) {
  const auto* end = kChunkRules + kChunkRuleCount;
  const auto* r = std::find_if(kChunkRules, end, [&](const ChunkRule& rule) { return std::memcmp(rule.id, id.data(), 4) == 0; });
  return r == end ? F::kKept : r->fate;
}

}  // namespace corvane::merge
