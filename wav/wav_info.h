// A WAV file's header facts, read from its chunk headers only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wav/byte_source.h"
#include "wav/chunk_walk.h"
#include "wav/failure.h"
#include "wav/wav_format.h"

namespace corvane::wav {

// Reads the fmt body; refuses what no merge could use.
Result<WavFormat> ParseFormat(const std::vector<unsigned char>& body, std::uint64_t declared_size,
                              const std::string& path);

struct WavInfo {
  WavFormat format;
  std::uint64_t data_offset = 0;    // of the data chunk's header
  Container container = Container::kRiff;
  std::uint64_t data_declared = 0;  // the data chunk's size (from ds64 where it holds it)
  std::uint64_t data_bytes = 0;     // what a merge takes: present in the file, whole frames
  // The bytes of the data chunk the file holds: of data_declared, or to the
  // end of the file where that is a placeholder (data_size says which).
  std::uint64_t data_present = 0;
  DataSize data_size = DataSize::kDeclared;
  ChunkLayout layout;

  // The file holds fewer bytes than its header claims (data_present of
  // data_declared): a recording cut short, a copy that stopped. A merge takes
  // what is there.
  bool cut_short() const { return data_size == DataSize::kDeclared && data_present < data_declared; }
};

// The facts of a file's bytes: one walk, the format checked, the merge bytes
// bounded. `path` names the file in a refusal.
Result<WavInfo> InspectWav(const ByteSource& bytes, const std::string& path);

// How many samples per channel the file holds: counted from frames, taken from
// its fact chunk, or for IMA and MS ADPCM from whole blocks and the samples per
// block in the fmt chunk. Empty when nothing says.
std::optional<std::uint64_t> SampleCount(const WavInfo& info);

// `frames` at `sample_rate` in milliseconds, rounded to the nearest; empty at a
// rate of 0 or a length that does not fit 64 bits of milliseconds.
std::optional<std::uint64_t> Milliseconds(std::uint64_t frames, std::uint32_t sample_rate);

// FormatField (failure.h): the fields compared between inputs.

// Every field in which `other` differs from `first`, in the order they are
// compared, among those that must match for a byte-wise join to play right. An
// extensible fmt chunk whose sub-format is PCM or IEEE float holds the same
// sample layout as the plain chunk of that format when container bits, valid
// bits (a plain chunk's are its container bits), block align and channels agree
// and the channel mask does not conflict: a plain mono file is taken to mean
// front centre (0x4), plain stereo front left and right (0x3), a plain file of
// more channels and an extensible one with mask 0 no speakers at all. Any two
// files this calls equal (no field) may be joined in either order: the relation
// is an equivalence. A field that follows from one named before it (the block
// align from the channels or bits, the speakers from the channels) is left out.
std::vector<FormatField> CompareFormats(const WavFormat& first, const WavFormat& other);

// What a numeric field holds as compared: channels, rate, bits, block align,
// valid bits, the speakers (a plain chunk's as taken above); 0 for kFormat and
// kSubFormat, whose values are the format's coding and GUID.
std::uint64_t FieldNumber(FormatField field, const WavFormat& format);

}  // namespace corvane::wav
