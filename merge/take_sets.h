// Many takes at once: a card's files grouped into the takes a recorder split,
// each a chain of pieces in recording order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "merge/continuity.h"
#include "wav/recording.h"
#include "wav/wav_info.h"

namespace corvane::merge {

// What the grouping looks at of one file.
struct SetPiece {
  std::string path;     // as found; its folder and name decide the take's name
  wav::WavFormat format;
  Timing timing;
  std::string family, scene, take;  // iXML FILE_SET FAMILY_UID, SCENE, TAKE; empty where absent
};

struct Take {
  std::vector<std::size_t> pieces;  // indexes into the pieces given, in merge order
  // Every seam proven continuous by the time references; false for a take
  // grouped by its names alone (or of one untimed piece).
  bool proven = false;
  std::string name;  // the output's file name: the first piece's, its counter taken off
};

// A take is a chain of pieces of one format whose iXML family, scene and take
// agree where both name one, each starting exactly where the one before ends
// (SeamDelta 0). Where two chains could take a piece (the tracks of one take
// recorded as separate files), the one whose last path shares more of its
// path with the piece's does. Files without a time reference form a take only
// with those whose names differ from theirs in a trailing counter alone, after
// a separator ("S01T03_01.wav", "S01T03_02.wav"), in the counter's order, unproven. Any
// other file is a take of its own. Takes come in the order of their first
// pieces as given; no two share a name.
std::vector<Take> GroupTakes(const std::vector<SetPiece>& pieces);

// A file name without its folder, its extension and a trailing counter after
// a separator ("_01", "-2", " 3"); the name itself where there is none.
std::string TakeStem(const std::string& path);

// `next` is named as the piece after `prev`: one folder, one name but for a
// counter one higher ("S01T03_01.wav", "S01T03_02.wav").
bool NamedInSequence(const std::string& prev, const std::string& next);

}  // namespace corvane::merge
