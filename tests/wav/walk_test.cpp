// The chunk walk and header facts, one row per kind of file, read from memory;
// the file source reads the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/wav_builder.h"
#include "tests/support/checks.h"
#include "cli/error_words.h"
#include "merge/facts.h"
#include "disk/file.h"
#include "disk/file_source.h"
#include "wav/wav_info.h"

namespace corvane::wav {
namespace {

using disk::FileSource;
using disk::OpenInput;
using merge::ReadWavInfo;

using test::Bytes;
using test::Format;
using test::Pattern;
using test::WavBuilder;
using cli::ErrorWords;
using cli::ReasonWords;

// With a block align of 4, Pattern(16) is four whole frames and Pattern(18) is four frames and a
// partial one. The expected data sizes below rest on that, so a change to these defaults means
// working out many rows again.
const Format kS16{};  // PCM, stereo, 44100 Hz, 16 bits, block align 4

// The header facts expected of an accepted file. The defaults match kS16, so a row whose file uses
// that format just writes {} here. A row with another format lists its values in this member
// order, and whatever it leaves off the end falls back to the kS16 value, not to zero.
struct Facts {
  std::uint16_t tag = 1, channels = 2;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16, block_align = 4;
  // Both this and the mask stay 0 for a plain format chunk; the extensible row is the one that
  // sets them, to 20 valid bits in 24 and mask 0x3.
  std::uint16_t valid_bits = 0;
  std::uint32_t mask = 0;
};

// One file and what the walk must make of it. With `error` set, the code and a piece of the reason
// are checked and the remaining fields are ignored; with `error` empty, `reason` is ignored and
// the facts, sizes and chunk list must match exactly.
struct WalkRow {
  const char* name;
  // A function rather than finished bytes, so a file is built when a test asks for it, and each
  // test that uses the table builds its own copy.
  std::function<Bytes()> make;
  std::optional<WavErrc> error;  // set: refused with a reason holding `reason`
  const char* reason = "";
  Facts facts{};
  // The offset is that of the data chunk's header, not of its first sample: in the canonical file
  // it is 36 = 12 + 8 + 16, and the samples begin at 44. `declared` is the size the headers give,
  // while `bytes` is what can be taken after the end of the file and the block align have had
  // their say. A chunk declaring 1000 bytes with 16 present has declared 1000 and bytes 16.
  std::uint64_t data_offset = 0, declared = 0, bytes = 0;
  const char* chunks = "";  // id@offset+size; '*' pad missing, '~' cut off
};

// Has a name of its own because it serves twice: as the first row, and as the file that the
// 10-byte row cuts short. It is 60 bytes long: 12 of RIFF header, 24 of fmt, 8 of data header and
// 16 of samples.
Bytes Canonical() { return WavBuilder().Fmt(kS16).Data(Pattern(16)).Build(); }

// Needs at least 10 bytes in `b`, or the end iterator would lie past the vector. Ten bytes stop
// inside the 12-byte RIFF header, before the form type is complete.
Bytes Slice10(const Bytes& b) { return Bytes(b.begin(), b.begin() + 10); }

// Builds a row for a file that must be refused. The facts, offsets and chunk list keep their
// defaults, which the table test never looks at once `error` is set. `reason` need only be a part
// of the message, so a row can pin down the telling words and leave the rest free.
WalkRow Refused(const char* name, std::function<Bytes()> make, WavErrc code, const char* reason) {
  WalkRow r{name, std::move(make), code};
  r.reason = reason;
  return r;
}

// To work out a row's offsets, start at 12 and add 8 plus the body size for each chunk, plus 1 for
// the pad when the size is odd. A LIST of 10 bytes at 36 puts the next header at 54; a "junk" of 3
// bytes puts it at 48, or at 47 if the pad was left out. Row names become test names, so they must
// be unique and use letters, digits and underscores only. The array must also stay above the
// suite's instantiation, which reads it during start-up.
const WalkRow kRows[] = {
    {"canonical", Canonical, {}, "", {}, 36, 16, 16, "fmt @12+16 data@36+16"},
    {"list_between_fmt_and_data",
     [] { return WavBuilder().Fmt(kS16).Chunk("LIST", Pattern(10)).Data(Pattern(16)).Build(); }, {}, "", {},
     54, 16, 16, "fmt @12+16 LIST@36+10 data@54+16"},
    {"fmt_18_bytes", [] { return WavBuilder().Fmt(kS16, 18).Data(Pattern(16)).Build(); }, {}, "", {}, 38, 16,
     16, "fmt @12+18 data@38+16"},
    {"fmt_14_bytes_reads_bits_as_0", [] { return WavBuilder().Fmt(kS16, 14).Data(Pattern(16)).Build(); }, {},
     "", {1, 2, 44100, 0, 4}, 34, 16, 16, "fmt @12+14 data@34+16"},
    {"extensible",
     [] { return WavBuilder().Extensible({1, 2, 48000, 24}, 20, 0x3).Data(Pattern(18)).Build(); }, {}, "",
     {0xFFFE, 2, 48000, 24, 6, 20, 0x3}, 60, 18, 18, "fmt @12+40 data@60+18"},
    {"fmtX_counts_as_fmt",
     [] { return WavBuilder().Chunk("fmtX", test::FmtBody(kS16)).Data(Pattern(16)).Build(); }, {}, "", {},
     36, 16, 16, "fmtX@12+16 data@36+16"},
    {"datA_is_not_data",
     [] { return WavBuilder().Fmt(kS16).Chunk("datA", Pattern(8)).Data(Pattern(16)).Build(); }, {}, "", {},
     52, 16, 16, "fmt @12+16 datA@36+8 data@52+16"},
    {"odd_chunk_with_pad",
     [] { return WavBuilder().Fmt(kS16).Chunk("junk", Pattern(3)).Data(Pattern(16)).Build(); }, {}, "", {},
     48, 16, 16, "fmt @12+16 junk@36+3 data@48+16"},
    {"odd_chunk_pad_left_out",
     [] { return WavBuilder().Fmt(kS16).Chunk("junk", Pattern(3), false).Data(Pattern(16)).Build(); }, {},
     "", {}, 47, 16, 16, "fmt @12+16 junk@36+3* data@47+16"},
    // Seen from the padded position, the unpadded "data" header reads as a
    // printable id "ata@" with a size of 0 that fits: silence starts with zero bytes.
    {"odd_chunk_pad_left_out_before_silent_data",
     [] { return WavBuilder().Fmt(kS16).Chunk("junk", Pattern(3), false).Data(Bytes(64, 0)).Build(); }, {},
     "", {}, 47, 64, 64, "fmt @12+16 junk@36+3* data@47+64"},
    {"odd_data_pad_left_out_then_list",
     [] {
       // The empty second argument leaves the declared size at the true one, and false leaves out
       // the pad. The LIST header therefore sits at 36 + 8 + 3 = 47, an odd offset. The format is
       // mono with 8 bits, so a frame is one byte and all 3 bytes count.
       return WavBuilder().Fmt({1, 1, 8000, 8}).Data(Pattern(3), {}, false).Chunk("LIST", Pattern(4)).Build();
     },
     {}, "", {1, 1, 8000, 8, 1}, 36, 3, 3, "fmt @12+16 data@36+3* LIST@47+4"},
    {"unprintable_chunk_before_data_walked_by_size",
     [] {
       // An id that cannot be printed appears in the chunk list as the hex of its four bytes. It
       // does not end the walk: its size still leads to the next header, at 36 + 8 + 4 = 48.
       return WavBuilder().Fmt(kS16).Chunk(std::string_view("\x01\x02\x03\x04", 4), Pattern(4))
           .Data(Pattern(16)).Build();
     },
     {}, "", {}, 48, 16, 16, "fmt @12+16 0x01020304@36+4 data@48+16"},
    {"two_fmt_before_data_last_counts",
     [] { return WavBuilder().Fmt({1, 1, 8000, 8}).Fmt(kS16).Data(Pattern(16)).Build(); }, {}, "", {}, 60, 16,
     16, "fmt @12+16 fmt @36+16 data@60+16"},
    {"fmt_after_data_does_not_count",
     [] { return WavBuilder().Fmt(kS16).Data(Pattern(16)).Fmt({1, 1, 8000, 8}).Build(); }, {}, "", {}, 36,
     16, 16, "fmt @12+16 data@36+16 fmt @60+16"},
    {"24_bit_in_4_byte_containers_is_a_fact",
     [] { return WavBuilder().Fmt({1, 2, 48000, 24, 8}).Data(Pattern(16)).Build(); }, {}, "",
     {1, 2, 48000, 24, 8}, 36, 16, 16, "fmt @12+16 data@36+16"},
    {"data_declared_past_eof_takes_bytes_present",
     [] { return WavBuilder().Fmt(kS16).Data(Pattern(16), 1000).Build(); }, {}, "", {}, 36, 1000, 16,
     "fmt @12+16 data@36+1000~"},
    {"placeholder_data_size_takes_whole_frames_present",
     [] { return WavBuilder().Fmt(kS16).Data(Pattern(18), 0xFFFFFFFF).Build(); }, {}, "", {}, 36, 0xFFFFFFFF,
     16, "fmt @12+16 data@36+4294967295~"},
    {"data_size_near_2_gib_takes_bytes_present",
     [] { return WavBuilder().Fmt(kS16).Data(Pattern(20), 0x7FFFF000).Build(); }, {}, "", {}, 36, 0x7FFFF000,
     20, "fmt @12+16 data@36+2147479552~"},
    {"partial_frame_rounded_down", [] { return WavBuilder().Fmt(kS16).Data(Pattern(18)).Build(); }, {}, "",
     {}, 36, 18, 16, "fmt @12+16 data@36+18"},
    {"data_size_0_takes_nothing",
     [] { return WavBuilder().Fmt(kS16).Data({}).Raw(Bytes(16, 0xFF)).Build(); }, {}, "", {}, 36, 0, 0,
     "fmt @12+16 data@36+0 0xffffffff@44+4294967295~"},
    // MPEG frames find their own sync: every byte present is taken, in whole
    // blocks or not; other block-coded formats keep whole blocks.
    {"mpeg_layer3_takes_every_byte",
     [] { return WavBuilder().Fmt({0x55, 2, 44100, 0, 1152}, 30).Data(Pattern(2089)).Build(); }, {}, "",
     {0x55, 2, 44100, 0, 1152}, 50, 2089, 2089, "fmt @12+30 data@50+2089"},
    {"ima_adpcm_keeps_whole_blocks",
     [] { return WavBuilder().Fmt({0x11, 1, 8000, 4, 256}, 20).Data(Pattern(300)).Build(); }, {}, "",
     {0x11, 1, 8000, 4, 256}, 40, 300, 256, "fmt @12+20 data@40+300"},
    Refused("data_before_fmt", [] { return WavBuilder().Data(Pattern(16)).Fmt(kS16).Build(); },
            WavErrc::kBadFormat, "no format chunk before the data chunk"),
    Refused("no_fmt", [] { return WavBuilder().Data(Pattern(16)).Build(); }, WavErrc::kBadFormat,
            "no format chunk before the data chunk"),
    Refused("empty_file", [] { return Bytes{}; }, WavErrc::kTruncated, "empty"),
    Refused("10_byte_file", [] { return Slice10(Canonical()); },
            WavErrc::kTruncated, "10 bytes"),
    Refused("header_only", [] { return WavBuilder().Build(); }, WavErrc::kNoData, "no data chunk"),
    Refused("no_data_chunk", [] { return WavBuilder().Fmt(kS16).Chunk("LIST", Pattern(10)).Build(); },
            WavErrc::kNoData, "no data chunk"),
    Refused("chunk_runs_past_eof",
            [] { return WavBuilder().Fmt(kS16).Chunk("LIST", Pattern(10), true, 1000).Build(); },
            WavErrc::kNoData, "declares 1000 bytes"),
    Refused("many_tiny_chunks_stop_the_walk",
            [] {
              // The loop puts 5000 empty chunks between fmt and data, which makes data the 5002nd
              // chunk. The walk gives up after 4096, so the samples are never reached and the file
              // is refused, with a reason that names the limit. The same chunks placed after the
              // samples do no such harm; see ChunkLimitAfterTheSamplesIsReported.
              WavBuilder b;
              b.Fmt(kS16);
              for (int i = 0; i < 5000; ++i) b.Chunk("junk", {});
              return b.Data(Pattern(16)).Build();
            },
            WavErrc::kNoData, "first 4096 chunks"),
    Refused("rifx", [] { return WavBuilder("RIFX").Fmt(kS16).Data(Pattern(16)).Build(); },
            WavErrc::kNotRiffWave, "RIFX"),
    {"rf64_sizes_from_ds64",
     [] {
       // A 32-bit size of 0xFFFFFFFF sends the reader to ds64, which gives 16 for the data chunk
       // here. That 16 is what is reported as declared, with no cut-off mark. The ds64 body is 28
       // bytes without table entries, so fmt starts at 12 + 8 + 28 = 48 and data at 72.
       return WavBuilder("RF64", "WAVE", 0xFFFFFFFFu)
           .Chunk("ds64", test::Ds64Body(100, 16, 4))
           .Fmt(kS16)
           .Data(Pattern(16), 0xFFFFFFFFu)
           .Build();
     },
     {}, "", {}, 72, 16, 16, "ds64@12+28 fmt @48+16 data@72+16"},
    {"rf64_ds64_table_sizes_other_chunks",
     [] {
       // A table entry takes 12 bytes, a 4-byte id and a 64-bit size, so the ds64 body grows from
       // 28 to 40 and fmt moves to 60. LIST carries the 0xFFFFFFFF placeholder too; without its
       // size of 10 from the table the walk could not step from 84 to the data header at 102.
       return WavBuilder("RF64", "WAVE", 0xFFFFFFFFu)
           .Chunk("ds64", test::Ds64Body(100, 16, 4, {{"LIST", 10}}))
           .Fmt(kS16)
           .Chunk("LIST", Pattern(10), true, 0xFFFFFFFFu)
           .Data(Pattern(16), 0xFFFFFFFFu)
           .Build();
     },
     {}, "", {}, 102, 16, 16, "ds64@12+40 fmt @60+16 LIST@84+10 data@102+16"},
    // Some writers mark the file 64-bit and never add ds64: the 32-bit sizes
    // are then the only ones.
    {"bw64_without_ds64_reads_its_32_bit_sizes",
     [] { return WavBuilder("BW64").Fmt(kS16).Data(Pattern(16)).Build(); }, {}, "", {}, 36, 16, 16,
     "fmt @12+16 data@36+16"},
    // ds64 sizes close to 2^64 would wrap offset + size back to an earlier
    // chunk; each is a chunk cut off by the end of the file instead.
    {"rf64_data_size_that_would_wrap_to_offset_12",
     [] {
       // The unsigned subtraction gives 2^64 - 68. The data body starts at 80, so adding the size
       // in 64 bits would come out at 12, the first chunk, and a walk that trusted the sum would
       // go round again. The file ends at 114, which leaves 34 bytes after the data header, or 32
       // in whole frames.
       return WavBuilder("RF64", "WAVE", 0xFFFFFFFFu)
           .Chunk("ds64", test::Ds64Body(100, 0 - std::uint64_t{80} + 12, 4))
           .Fmt(kS16)
           .Data(Pattern(16), 0xFFFFFFFFu)
           .Chunk("LIST", Pattern(10))
           .Build();
     },
     // Like any data chunk that runs past the end: the whole frames present,
     // the LIST header and body included.
     {}, "", {}, 72, 0 - std::uint64_t{68}, 32, "ds64@12+28 fmt @48+16 data@72+18446744073709551548~"},
    {"rf64_trailing_chunk_size_that_would_wrap",
     [] {
       // The LIST body starts at 116, and its size of 2^64 - 68 would bring the sum round to 48,
       // inside the ds64 chunk. By then the samples have been found, so the file is still accepted
       // and the LIST is merely listed as cut off.
       return WavBuilder("RF64", "WAVE", 0xFFFFFFFFu)
           .Chunk("ds64", test::Ds64Body(100, 16, 4, {{"LIST", 0 - std::uint64_t{116} + 48}}))
           .Fmt(kS16)
           .Data(Pattern(16), 0xFFFFFFFFu)
           .Chunk("LIST", Pattern(10), true, 0xFFFFFFFFu)
           .Build();
     },
     {}, "", {}, 84, 16, 16, "ds64@12+40 fmt @60+16 data@84+16 LIST@108+18446744073709551548~"},
    Refused("rf64_chunk_before_data_with_a_size_that_would_wrap",
            [] {
              // Here the LIST comes before the data chunk. Its body starts at 92, and 92 plus the
              // size of 2^64 - 80 would wrap to 12. Taken as a chunk that runs past the end, it
              // stops the walk before any samples are found, so the file is refused instead of
              // accepted with a cut-off chunk.
              return WavBuilder("RF64", "WAVE", 0xFFFFFFFFu)
                  .Chunk("ds64", test::Ds64Body(100, 16, 4, {{"LIST", 0 - std::uint64_t{92} + 12}}))
                  .Fmt(kS16)
                  .Chunk("LIST", Pattern(10), true, 0xFFFFFFFFu)
                  .Data(Pattern(16), 0xFFFFFFFFu)
                  .Build();
            },
            WavErrc::kNoData, "\"LIST\" at offset 84 declares 18446744073709551536 bytes"),
    Refused("rf64_form_not_wave", [] { return WavBuilder("RF64", "WAV ").Fmt(kS16).Data(Pattern(16)).Build(); },
            WavErrc::kNotRiffWave, "\"WAV \""),
    Refused("not_riff", [] { return WavBuilder("OggS").Fmt(kS16).Data(Pattern(16)).Build(); },
            WavErrc::kNotRiffWave, "\"OggS\""),
    Refused("form_not_wave", [] { return WavBuilder("RIFF", "AVI ").Fmt(kS16).Data(Pattern(16)).Build(); },
            WavErrc::kNotRiffWave, "\"AVI \""),
    Refused("fmt_0_bytes", [] { return WavBuilder().Chunk("fmt ", {}).Data(Pattern(16)).Build(); },
            WavErrc::kBadFormat, "0 bytes"),
    Refused("fmt_12_bytes",
            [] { return WavBuilder().Chunk("fmt ", test::FmtBody(kS16, 12)).Data(Pattern(16)).Build(); },
            WavErrc::kBadFormat, "12 bytes"),
    Refused("zero_channels",
            [] { return WavBuilder().Fmt({1, 0, 44100, 16, 4}).Data(Pattern(16)).Build(); },
            WavErrc::kBadFormat, "0 channels"),
    Refused("zero_block_align",
            [] { return WavBuilder().Fmt({1, 2, 44100, 16, 0}).Data(Pattern(16)).Build(); },
            WavErrc::kBadFormat, "block align of 0"),
    // A block align that cannot hold the samples: readers play channels ×
    // bytes per sample, a merge would cut by the align and shift later inputs.
    Refused("pcm_block_align_not_a_multiple_of_channels",
            [] { return WavBuilder().Fmt({1, 2, 44100, 16, 3}).Data(Pattern(24)).Build(); }, WavErrc::kBadFormat,
            "block align of 3 bytes, which is not a whole multiple of its 2 channels"),
    Refused("pcm_block_align_too_small_for_the_bits",
            [] { return WavBuilder().Fmt({1, 2, 44100, 16, 2}).Data(Pattern(24)).Build(); }, WavErrc::kBadFormat,
            "block align of 2 bytes, but 2 channels of 16 bits need 4"),
    Refused("float_block_align_too_small",
            [] { return WavBuilder().Fmt({3, 2, 44100, 32, 6}).Data(Pattern(24)).Build(); }, WavErrc::kBadFormat,
            "block align of 6 bytes, but 2 channels of 32 bits need 8"),
    Refused("8_bit_stereo_block_align_1",
            [] { return WavBuilder().Fmt({1, 2, 8000, 8, 1}).Data(Pattern(24)).Build(); }, WavErrc::kBadFormat,
            "not a whole multiple of its 2 channels"),
    Refused("alaw_block_align_not_a_multiple_of_channels",
            [] { return WavBuilder().Fmt({6, 2, 8000, 8, 3}, 18).Data(Pattern(24)).Build(); }, WavErrc::kBadFormat,
            "not a whole multiple of its 2 channels"),
    Refused("extensible_pcm_block_align_not_a_multiple_of_channels",
            [] { return WavBuilder().Extensible({0xFFFE, 2, 44100, 16, 3}, 16, 0x3).Data(Pattern(24)).Build(); },
            WavErrc::kBadFormat, "not a whole multiple of its 2 channels"),
    Refused("extensible_float_block_align_too_small",
            [] { return WavBuilder().Extensible({0xFFFE, 2, 44100, 32, 4}, 32, 0x3, 3).Data(Pattern(24)).Build(); },
            WavErrc::kBadFormat, "2 channels of 32 bits need 8"),
    Refused("extensible_valid_bits_above_the_container",
            [] { return WavBuilder().Extensible({0xFFFE, 2, 44100, 16}, 24, 0x3).Data(Pattern(24)).Build(); },
            WavErrc::kBadFormat, "24 valid bits, more than the 16 bits per sample"),
    Refused("fmt_14_bytes_block_align_not_a_multiple_of_channels",
            [] { return WavBuilder().Fmt({1, 2, 44100, 16, 3}, 14).Data(Pattern(24)).Build(); },
            WavErrc::kBadFormat, "not a whole multiple of its 2 channels"),
    Refused("extensible_tag_with_18_byte_fmt",
            [] { return WavBuilder().Fmt({0xFFFE, 2, 44100, 16}, 18).Data(Pattern(16)).Build(); },
            WavErrc::kBadFormat, "40 are needed"),
};

// GoogleTest finds this overload by the argument's type and uses it to print a row. Without it, a
// failure would show the struct as a dump of raw bytes.
void PrintTo(const WalkRow& row, std::ostream* os) { *os << row.name; }

class WalkTable : public testing::TestWithParam<WalkRow> {};

TEST_P(WalkTable, FactsOrReason) {
  const WalkRow& row = GetParam();
  const std::string path = "in.wav";
  const Bytes bytes = row.make();
  auto info = InspectWav(MemorySource(bytes), path);
  if (row.error) {
    ASSERT_FALSE(info.ok()) << "read as " << test::DescribeChunks(info->layout);
    EXPECT_EQ(info.error().code(), *row.error);
    EXPECT_EQ(info.error().file, path);
    EXPECT_NE(ReasonWords(info.error()).find(row.reason), std::string::npos) << ReasonWords(info.error());
    return;
  }
  ASSERT_TRUE(info.ok()) << ErrorWords(info.error());
  const WavFormat& f = info->format;
  EXPECT_EQ(f.format_tag, row.facts.tag);
  EXPECT_EQ(f.channels, row.facts.channels);
  EXPECT_EQ(f.sample_rate, row.facts.rate);
  EXPECT_EQ(f.bits_per_sample, row.facts.bits);
  EXPECT_EQ(f.block_align, row.facts.block_align);
  EXPECT_EQ(f.extensible, row.facts.tag == 0xFFFE);
  EXPECT_EQ(f.valid_bits, row.facts.valid_bits);
  EXPECT_EQ(f.channel_mask, row.facts.mask);
  if (f.extensible) {
    EXPECT_EQ(f.sub_format_text(), "00000001-0000-0010-8000-00aa00389b71");
  }
  EXPECT_EQ(info->data_offset, row.data_offset);
  EXPECT_EQ(info->data_declared, row.declared);
  EXPECT_EQ(info->data_bytes, row.bytes);
  EXPECT_EQ(test::DescribeChunks(info->layout), row.chunks);
}

// The rows are copied out of kRows while the program starts up, and the lambda turns each row's
// name into the last part of its test's name, so that a single kind of file can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Wav, WalkTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<WalkRow>& p) { return std::string(p.param.name); });

// What a file holds of its data chunk, against what its header claims, and
// what that is said as. libsndfile's header of a recording never closed
// (RIFF size 8, data 0) runs to the end of the file, as libsndfile reads it;
// any other data chunk of 0 is empty.
struct DataRow {
  const char* name;
  Bytes bytes;
  DataSize from;
  std::uint64_t declared, present, taken;
  std::optional<WarningWhy> warning;  // with chunk_bytes = declared, count = present
};

TEST(InspectWav, DataHeldAgainstDataClaimed) {
  const Bytes tail = Pattern(18);  // four whole frames and half of one
  auto unclosed = [](const Bytes& after) { return WavBuilder("RIFF", "WAVE", 8).Fmt(kS16).Data({}).Raw(after).Build(); };
  const DataRow rows[] = {
      {"whole", Canonical(), DataSize::kDeclared, 16, 16, 16, {}},
      {"unclosed_recording_runs_to_the_end_in_whole_frames", unclosed(tail), DataSize::kUnclosed, 0, 18, 16, {}},
      {"unclosed_recording_with_nothing_after_its_header", unclosed({}), DataSize::kUnclosed, 0, 0, 0,
       WarningWhy::kInputNoAudio},
      {"data_0_in_a_riff_size_that_counts_the_chunks_after",
       WavBuilder().Fmt(kS16).Data({}).Chunk("LIST", Pattern(16)).Build(), DataSize::kDeclared, 0, 0, 0,
       WarningWhy::kInputNoAudio},
      {"riff_size_8_with_a_data_size_is_taken_at_its_word",
       WavBuilder("RIFF", "WAVE", 8).Fmt(kS16).Data(Pattern(8)).Raw(tail).Build(), DataSize::kDeclared, 8, 8, 8, {}},
      {"cut_short", WavBuilder().Fmt(kS16).Data(Pattern(56), 176400).Build(), DataSize::kDeclared, 176400, 56, 56,
       WarningWhy::kInputCutShort},
      {"cut_short_to_less_than_a_frame", WavBuilder().Fmt(kS16).Data(Pattern(2), 176400).Build(), DataSize::kDeclared,
       176400, 2, 0, WarningWhy::kInputNoAudio},
      {"streamed_placeholder_is_no_claim", WavBuilder().Fmt(kS16).Data(tail, 0xFFFFFFFF).Build(), DataSize::kStreamed,
       0xFFFFFFFF, 18, 16, {}},
  };
  for (const DataRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto info = InspectWav(MemorySource(row.bytes), "in.wav");
    ASSERT_TRUE(info.ok()) << ErrorWords(info.error());
    EXPECT_EQ(info->data_size, row.from);
    EXPECT_EQ(info->data_declared, row.declared);
    EXPECT_EQ(info->data_present, row.present);
    EXPECT_EQ(info->data_bytes, row.taken);
    const auto warning = merge::ShortDataWarning(info.value(), "in.wav");
    ASSERT_EQ(warning.has_value(), row.warning.has_value());
    if (!warning) continue;
    EXPECT_EQ(warning->why, *row.warning);
    EXPECT_EQ(warning->file, "in.wav");
    EXPECT_EQ(warning->chunk_bytes, row.declared);
    EXPECT_EQ(warning->count, row.present);
  }
}

// Past kMaxChunks the walk stops and says where: the chunks after the samples
// that it did not read are the caller's to warn about.
TEST(InspectWav, ChunkLimitAfterTheSamplesIsReported) {
  WavBuilder b;
  b.Fmt(kS16).Data(Pattern(16));
  for (int i = 0; i < 5000; ++i) b.Chunk("junk", {});
  const Bytes many = b.Build();
  auto info = InspectWav(MemorySource(many), "many.wav");
  ASSERT_TRUE(info.ok()) << ErrorWords(info.error());
  EXPECT_EQ(info->layout.stop, WalkStop::kChunkLimit);
  EXPECT_EQ(info->layout.chunks.size(), kMaxChunks);
  // fmt and data, then 4094 empty chunks of 8 bytes each.
  EXPECT_EQ(info->layout.unwalked_from, 60u + 4094u * 8u);
  EXPECT_EQ(info->data_bytes, 16u);

  const Bytes few = WavBuilder().Fmt(kS16).Data(Pattern(16)).Chunk("LIST", Pattern(4)).Build();
  auto whole = InspectWav(MemorySource(few), "few.wav");
  ASSERT_TRUE(whole.ok()) << ErrorWords(whole.error());
  EXPECT_EQ(whole->layout.stop, WalkStop::kEndOfFile);
}

// ReadWavInfo is the walk over the file source: every row of the table reads
// the same from a file as from memory, refusals naming the file alike. The
// rows of many chunks take reads past the file's first 4 KiB.
TEST(ReadWavInfo, ReadsEveryRowAsFromMemory) {
  test::TempDir dir;
  const std::string path = dir / "in.wav";
  for (const WalkRow& row : kRows) {
    const Bytes bytes = row.make();
    test::WriteFile(path, bytes);
    auto file = ReadWavInfo(path);
    auto memory = InspectWav(MemorySource(bytes), path);
    ASSERT_EQ(file.ok(), memory.ok()) << row.name;
    if (!file) {
      EXPECT_EQ(file.error().code(), memory.error().code()) << row.name;
      EXPECT_EQ(file.error().file, path) << row.name;
      EXPECT_EQ(ReasonWords(file.error()), ReasonWords(memory.error())) << row.name;
      continue;
    }
    EXPECT_EQ(test::DescribeChunks(file->layout), test::DescribeChunks(memory->layout)) << row.name;
    EXPECT_EQ(file->layout.format_body, memory->layout.format_body) << row.name;
    EXPECT_EQ(file->layout.riff_header, memory->layout.riff_header) << row.name;
    EXPECT_EQ(file->format.sub_format_text(), memory->format.sub_format_text()) << row.name;
    EXPECT_EQ(file->data_offset, memory->data_offset) << row.name;
    EXPECT_EQ(file->data_declared, memory->data_declared) << row.name;
    EXPECT_EQ(file->data_bytes, memory->data_bytes) << row.name;
  }
}

// The file source serves reads inside the first 4 KiB from one read of them,
// and any other from the file: the bytes are the file's either way, across the
// edge of the 4 KiB, past the end, and where the file holds fewer bytes than
// the size it was opened with (it shrank).
TEST(FileSource, ReadsWhatMemoryHolds) {
  test::TempDir dir;
  const Bytes bytes = Pattern(10000, 7);
  const Bytes shrunk(bytes.begin(), bytes.begin() + 3000);
  struct Read {
    std::uint64_t offset;
    std::size_t count;
  };
  const Read reads[] = {{0, 12},    {4090, 6},   {4090, 12}, {4096, 8},    {12, 0},     {0, 4096},
                        {0, 4097},  {2990, 20},  {2000, 2000}, {9995, 10}, {10000, 4}, {20000, 4}};
  auto expect_reads = [&](const ByteSource& source, const Bytes& holds, const std::string& what) {
    for (const Read& r : reads) {
      const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(r.offset, holds.size()));
      const std::size_t want = std::min(r.count, holds.size() - start);
      Bytes got(r.count + 1, 0xEE);
      auto n = source.ReadAt(r.offset, got.data(), r.count);
      ASSERT_TRUE(n.ok()) << what << " " << ErrorWords(n.error());
      ASSERT_EQ(n.value(), want) << what << " at " << r.offset << "+" << r.count;
      EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(want)),
                Bytes(holds.begin() + static_cast<std::ptrdiff_t>(start),
                      holds.begin() + static_cast<std::ptrdiff_t>(start + want)))
          << what << " at " << r.offset << "+" << r.count;
      EXPECT_EQ(got[r.count], 0xEE) << what << " wrote past the count at " << r.offset;
    }
  };
  const std::string whole_path = dir / "whole", shrunk_path = dir / "shrunk";
  test::WriteFile(whole_path, bytes);
  test::WriteFile(shrunk_path, shrunk);
  auto whole = OpenInput(whole_path);
  auto small = OpenInput(shrunk_path);
  ASSERT_TRUE(whole.ok() && small.ok());
  EXPECT_EQ(FileSource(whole.value(), whole_path).size(), 10000u);
  expect_reads(MemorySource(bytes), bytes, "memory");
  expect_reads(FileSource(whole.value(), whole_path), bytes, "file");
  expect_reads(FileSource(small->handle, 10000, shrunk_path), shrunk, "shrunk file");
}

// A folder is not a file (a FIFO: walk_posix_test.cpp).
TEST(ReadWavInfo, RefusesWhatIsNotARegularFile) {
  test::TempDir dir;
  for (const std::string& path : {dir.path(), dir / "missing.wav"}) {
    auto info = ReadWavInfo(path);
    ASSERT_FALSE(info.ok()) << path;
    EXPECT_EQ(info.error().code(), WavErrc::kOpenFailed) << path;
    EXPECT_EQ(info.error().file, path);
  }
}

// Only headers are read: the data chunk of a sparse 3 GiB file is never touched,
// and its size is reported in full, not wrapped.
TEST(ReadWavInfo, LargeDataSizesStayUnsigned) {
  test::TempDir dir;
  const std::string path = dir / "big.wav";
  const std::uint32_t declared = 0xC0000000u;
  WavBuilder().Fmt(kS16).Data({}, declared).WriteTo(path);
  std::filesystem::resize_file(path, 44 + std::uint64_t{declared});
  auto info = ReadWavInfo(path);
  ASSERT_TRUE(info.ok()) << ErrorWords(info.error());
  EXPECT_EQ(info->data_declared, 0xC0000000ull);
  EXPECT_EQ(info->data_bytes, 0xC0000000ull);
}

}  // namespace
}  // namespace corvane::wav
