#include "cli/error_words.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "wav/riff_layout.h"
#include "wav/wav_info.h"

namespace corvane::cli {
namespace {

using wav::Reason;
using wav::WarningWhy;

std::string N(std::uint64_t n) { return std::to_string(n); }
std::string Bytes(std::uint64_t n) { return N(n) + " bytes"; }
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }
std::string Span(std::uint64_t samples, std::uint32_t rate) { return SampleSpan(samples, rate); }

// "1.2 GB": what a person compares with a card's label.
std::string RoundBytes(std::uint64_t n) {
  static constexpr const char* kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  double v = static_cast<double>(n);
  std::size_t u = 0;
  while (v >= 1000 && u + 1 < std::size(kUnits)) v /= 1000, ++u;
  char s[32];
  std::snprintf(s, sizeof s, u == 0 ? "%.0f %s" : "%.1f %s", v, kUnits[u]);
  return s;
}

std::string System(const wav::ErrorDetail& d) { return SystemWords(d.sys_errno, d.sys_code); }

// " (the file being written, ..., was removed meanwhile by another program)"
std::string Removed(const wav::ErrorDetail& d) {
  if (d.removed_file.empty()) return {};
  return " (the file being written, " + d.removed_file + ", was removed meanwhile by another program)";
}

std::string ReadFrom(const wav::ErrorDetail& d) {
  switch (d.read_from) {
    case wav::ReadPlace::kMedium: return "read back from " + MediumWords(d.medium, d.behind);
    case wav::ReadPlace::kMemory: return "read back from memory";
    case wav::ReadPlace::kCache: break;
  }
  return "read back from the system's cache";
}

std::string Was(std::uint64_t now, std::uint64_t written) { return N(now) + " where " + N(written) + " was written"; }

std::string HeaderWords(const wav::HeaderMismatch& h) {
  using Part = wav::HeaderMismatch::Part;
  switch (h.part) {
    case Part::kContainer: return "its container is " + h.now_text + " where " + h.written_text + " was written";
    case Part::kFileSize: return "the file holds " + Was(h.now, h.written) + " bytes";
    case Part::kRiffSize: return "the RIFF size is " + Was(h.now, h.written);
    case Part::kDataChunk:
      return "the data chunk is at offset " + Was(h.now_offset, h.written_offset) + ", with " + Was(h.now, h.written) +
             " bytes";
    case Part::kFormatField:
      return std::string("its ") + FieldWords(h.field) + " is " + FieldValueWords(h.field, h.now_format) + " where " +
             FieldValueWords(h.field, h.written_format) + " was written";
    case Part::kFormatBytes: return "its fmt chunk holds other bytes";
    case Part::kDs64Samples: return "ds64 counts " + Was(h.now, h.written) + " samples";
    case Part::kFactSamples:
      return "the fact chunk counts " + (h.now_present ? Was(h.now, h.written) : "nothing where " + N(h.written) + " was written") +
             " samples";
    case Part::kCacheAndMedium: return "the system's cache and the medium hold other bytes near offset " + N(h.now_offset);
  }
  return "it differs";
}

// The fmt chunk's coding as a user knows it: "PCM", "IEEE float", "mu-law"; the
// tag's number for others; an extensible chunk adds " (extensible)", or its
// sub-format's GUID when that carries no plain tag.
std::string FormatWords(const wav::WavFormat& f) {
  auto name = [](std::uint16_t tag) -> std::string {
    switch (tag) {
      case wav::kTagPcm: return "PCM";
      case wav::kTagIeeeFloat: return "IEEE float";
      case wav::kTagAlaw: return "A-law";
      case wav::kTagMulaw: return "mu-law";
      case wav::kTagMsAdpcm: return "MS ADPCM";
      case wav::kTagImaAdpcm: return "IMA ADPCM";
      case wav::kTagMpeg: return "MPEG";
      case wav::kTagMpegLayer3: return "MP3";
      default: return N(tag);
    }
  };
  if (!f.extensible) return name(f.format_tag);
  if (!f.has_tag_sub_format()) return "extensible " + f.sub_format_text();
  return name(f.coding_tag()) + " (extensible)";
}

// "; it looks like an MP3 file", or nothing for a file of no format known here.
std::string LooksLikeWords(wav::LooksLike what) {
  using wav::LooksLike;
  const char* name = nullptr;
  switch (what) {
    case LooksLike::kMp3: name = "an MP3"; break;
    case LooksLike::kFlac: name = "a FLAC"; break;
    case LooksLike::kOgg: name = "an Ogg"; break;
    case LooksLike::kAiff: name = "an AIFF"; break;
    case LooksLike::kMp4: name = "an MP4 or M4A"; break;
    case LooksLike::kAac: name = "an AAC"; break;
    case LooksLike::kCaf: name = "a CAF"; break;
    case LooksLike::kWave64: name = "a Wave64"; break;
    case LooksLike::kNothingKnown: return {};
  }
  return std::string("; it looks like ") + name + " file";
}

std::string NoDataWords(const wav::ErrorDetail& d) {
  std::string text = "has no data chunk";
  const char* joint = ": ";
  if (const auto& u = d.unreadable_header) {
    text += joint + ("offset " + N(u->offset) + " holds no chunk header (unreadable id " + u->id + ")");
    joint = "; ";
  }
  if (const auto& c = d.cut_chunk) {
    text += joint + ("chunk " + Quoted(c->id) + " at offset " + N(c->offset) + " declares " + Bytes(c->declared) +
                     ", but the file ends " + N(c->after_header) + " bytes after its header");
  }
  return text;
}

std::string Cause(const wav::ErrorDetail& d) { return d.cause ? ReasonWords(*d.cause) : std::string("it failed"); }

const char* ChangeWords(wav::InputChange c) {
  switch (c) {
    case wav::InputChange::kSizeOrTimes: return "its size or time stamps differ";
    case wav::InputChange::kDataMoved: return "its data chunk is no longer where it was";
    case wav::InputChange::kBecameShorter: return "it became shorter";
    case wav::InputChange::kNotAtItsName: return "its name now leads to another file, or to none";
    case wav::InputChange::kHeaderRewritten: return "its header was rewritten";
  }
  return "it differs";
}

const char* NodeWords(wav::NodeKind k) {
  switch (k) {
    case wav::NodeKind::kPipe: return "a pipe";
    case wav::NodeKind::kSocket: return "a socket";
    case wav::NodeKind::kDevice: break;
  }
  return "a device";
}

}  // namespace

std::string SystemWords(int sys_errno, std::uint32_t sys_code) {
  std::string text = std::strerror(sys_errno);
  // Windows' many codes that map to EIO are told apart by the code itself.
  if (sys_code != 0 && sys_errno == EIO) text += " (Windows error " + N(sys_code) + ")";
  return text;
}

const char* FieldWords(wav::FormatField field) {
  using wav::FormatField;
  switch (field) {
    case FormatField::kFormat: return "format";
    case FormatField::kChannels: return "channels";
    case FormatField::kSampleRate: return "sample rate";
    case FormatField::kBitsPerSample: return "bits per sample";
    case FormatField::kBlockAlign: return "block align";
    case FormatField::kValidBits: return "valid bits";
    case FormatField::kChannelMask: return "channel mask";
    case FormatField::kSubFormat: return "sub-format";
  }
  return "format";
}

std::string FieldValueWords(wav::FormatField field, const wav::WavFormat& format) {
  switch (field) {
    case wav::FormatField::kFormat: return FormatWords(format);
    case wav::FormatField::kSubFormat: return format.sub_format_text();
    case wav::FormatField::kChannelMask: {
      char s[16];
      std::snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(wav::FieldNumber(field, format)));
      return s;
    }
    default: return N(wav::FieldNumber(field, format));
  }
}

std::string MediumWords(const std::string& medium, const std::string& behind) {
  return behind.empty() ? medium : medium + " behind " + behind;
}

std::string ReasonWords(const wav::Failure& e) {
  const wav::ErrorDetail& d = e.detail();
  switch (e.why) {
    case Reason::kEmpty: return "is empty";
    case Reason::kShorterThanHeader: return "is " + N(d.file_bytes) + " bytes long; a WAV header needs 12";
    case Reason::kBigEndian: return "is a big-endian RIFX file; only little-endian WAV files can be merged";
    case Reason::kNotRiff:
      return "is not a WAV file: it starts with " + Quoted(d.id) + ", not \"RIFF\"" + LooksLikeWords(d.looks_like);
    case Reason::kNotWave:
      return (d.container == "RF64" ? "is an " : "is a ") + d.container + " file of form " + Quoted(d.id) +
             ", not \"WAVE\"";
    case Reason::kNoChunks: return "has no chunks after the RIFF header, so no data chunk";
    case Reason::kNoDataInFirstChunks: return "has no data chunk in its first " + N(d.chunks) + " chunks";
    case Reason::kNoDataChunk: return NoDataWords(d);
    case Reason::kNoFormatChunk: return "has no format chunk before the data chunk";
    case Reason::kFmtTooShort: return "fmt chunk is " + Bytes(d.chunk_bytes) + "; at least 14 are needed";
    case Reason::kExtensibleTooShort:
      return "extensible fmt chunk is " + Bytes(d.chunk_bytes) + "; 40 are needed for its sub-format";
    case Reason::kZeroChannels: return "fmt chunk says 0 channels";
    case Reason::kZeroBlockAlign: return "fmt chunk says a block align of 0 bytes per frame";
    case Reason::kBlockAlignSplitsChannels:
      return "fmt chunk says a block align of " + Bytes(d.block_align) + ", which is not a whole multiple of its " +
             N(d.channels) + " channels";
    case Reason::kBlockAlignTooSmall:
      return "fmt chunk says a block align of " + Bytes(d.block_align) + ", but " + N(d.channels) + " channels of " +
             N(d.bits) + " bits need " + N(d.frame_bytes);
    case Reason::kValidBitsAboveContainer:
      return "fmt chunk says " + N(d.valid_bits) + " valid bits, more than the " + N(d.bits) +
             " bits per sample that hold them";
    case Reason::kCannotOpen: return "cannot be opened: " + System(d);
    case Reason::kCannotExamine: return "cannot be examined: " + System(d);
    case Reason::kIsFolder: return "is a folder, not a file";
    case Reason::kNotRegular: return "is not a regular file (a pipe, socket or device)";
    case Reason::kReadFailed: return "read failed at offset " + N(d.offset) + ": " + System(d);
    case Reason::kUnbufferedReadFailed: return "unbuffered read failed at offset " + N(d.offset) + ": " + System(d);
    case Reason::kCannotDropCache: return "cannot be dropped from the cache: " + System(d);
    case Reason::kWriteFailed: return "write failed: " + System(d);
    case Reason::kNothingWritten: return "write failed: nothing written";
    case Reason::kEndedEarly:
      return "ended early: " + Bytes(d.present) + " present, the data chunk needs " + Bytes(d.needed) +
             " (the file changed while being merged)";
    case Reason::kChangedSinceChecked: return "changed since it was checked: " + Cause(d);
    case Reason::kChangedAfterMerge:
      return std::string("changed after the merge (") + ChangeWords(d.change) +
             "); the output cannot be compared with it";
    case Reason::kChangedDuringMerge:
      return std::string("changed during the merge (") + ChangeWords(d.change) +
             "); the output would join two versions of it, so it was not written";
    case Reason::kNameNotDecodable:
      return "cannot be opened: its name holds characters that could not be decoded, so no file is found by it";
    case Reason::kLinkUnreadable: return "link cannot be read: " + System(d);
    case Reason::kLinkLoop: return "too many levels of symbolic links";
    case Reason::kNamesFolder: return "names a folder, not a file";
    case Reason::kOutputIsFolder: return "is a folder, not a file";
    case Reason::kOutputNotRegular:
      return std::string("is ") + NodeWords(d.node) + ", not a regular file; a pipe, socket or device is refused as output";
    case Reason::kFolderUnopenable: return "its folder " + d.folder + " cannot be opened: " + System(d);
    case Reason::kCannotCreateIn: return "cannot create a file in " + d.folder + ": " + System(d);
    case Reason::kNotEnoughSpace:
      return "not enough free space: the output needs " + Bytes(d.needed) + ", " + Bytes(d.free_bytes) + " are free";
    case Reason::kDiskMayBeFull: {
      std::string text = Cause(d) + "; the disk may be full: the output needs " + Bytes(d.needed) + " (" +
                         RoundBytes(d.needed) + ")";
      if (d.old_bytes) {
        text += ", and the old file (" + RoundBytes(d.old_bytes) + ") stays until the new one is complete, so both must fit";
      }
      return text;
    }
    case Reason::kCannotReopen: return "cannot be reopened to finish it: " + System(d) + Removed(d);
    case Reason::kFlushFailed: return "flush to disk failed: " + System(d);
    case Reason::kAlreadyExists: return "already exists";
    case Reason::kCannotCreate: return "cannot be created: " + System(d) + Removed(d);
    case Reason::kCannotReplace: return "cannot be replaced: " + System(d) + Removed(d);
    case Reason::kFolderFlushFailed: return "written, but its folder could not be flushed to disk: " + System(d);
    case Reason::kSameAsInput:
      return "is the same file as input " + N(e.input.value_or(0) + 1) + " (" + d.other_file +
             "); the output cannot replace one of its inputs";
    case Reason::kOutputTooLarge:
      return "would be " + N(d.output_bytes) + " bytes with " + N(d.data_bytes) +
             " bytes of samples; a plain WAV file holds at most 4 GiB (4294967295 bytes)";
    case Reason::kChunkTooLarge: return "has a " + Quoted(d.id) + " chunk larger than 4 GiB, which cannot be carried over";
    case Reason::kNameTooLong:
      return "its name is " + N(d.name_length) + (d.name_in_characters ? " characters" : " bytes") +
             " long; the file system of its folder allows at most " + N(d.name_limit);
    case Reason::kNameRefused:
      return std::string("cannot be created: the file system of its folder refuses this name") +
             (d.fat_character ? ", which holds a character FAT forbids" : "") + " (" + System(d) + ")";
    case Reason::kWindowsDeviceName:
      return "cannot be created: Windows takes this name for a device (CON, PRN, AUX, NUL, COM0 to COM9, "
             "LPT0 to LPT9, CONIN$, CONOUT$, whatever the case and the extension)";
    case Reason::kFileSystemFileLimit:
      return "would be " + N(d.output_bytes) + " bytes; the file system of the output (" + d.file_system +
             ") cannot hold files of 4 GiB or more";
    case Reason::kHeaderDiffers: return ReadFrom(d) + ", its header differs from the one written: " + HeaderWords(d.header);
    case Reason::kSamplesDiffer:
      return ReadFrom(d) + ", it differs from the samples written, first at byte " + N(d.offset) +
             " of the data chunk (file offset " + N(d.file_offset) + "), within those of input " +
             N(d.other_input + 1) + " (" + d.other_file + ")";
    case Reason::kCannotCompare:
      return "cannot be compared: the merge took " + N(d.taken_bytes) + " bytes of samples, the output holds " +
             N(d.data_bytes);
    case Reason::kNoLongerWav: return ReadFrom(d) + ", it is no longer a WAV file the merge wrote: " + Cause(d);
    case Reason::kOutputReplaced:
      return "is another file than the one this merge wrote (another program put it there since); "
             "it was not read back, and says nothing of the disk";
    case Reason::kFormatDiffers: {
      // The first field only: what the command line has always said.
      const wav::FormatField field = d.fields.empty() ? wav::FormatField::kFormat : d.fields.front();
      return "differs from the first file (" + d.other_file + ") in " + FieldWords(field) + ": " +
             FieldValueWords(field, d.this_format) + " here, " + FieldValueWords(field, d.first_format) + " there";
    }
    case Reason::kNoInputs: return "there are no files to merge";
    case Reason::kCancelled: return "the merge was cancelled";
    case Reason::kNotContinuous:
      return "starts " + Span(d.delta < 0 ? 0 - static_cast<std::uint64_t>(d.delta) : static_cast<std::uint64_t>(d.delta), d.rate) +
             (d.delta < 0 ? " before " : " after ") + d.other_file + " ends; the pieces are not continuous";
    case Reason::kNoTimeReference:
      return "has no time reference (bext or iXML), so its continuity with " + d.other_file + " cannot be checked";
    case Reason::kEnd: break;
  }
  return "failed (reason " + N(static_cast<unsigned>(e.why)) + ")";
}

std::string SampleSpan(std::uint64_t samples, std::uint32_t rate) {
  std::string text = N(samples) + (samples == 1 ? " sample" : " samples");
  if (const auto ms = wav::Milliseconds(samples, rate)) {
    const std::string frac = N(*ms % 1000);
    text += " (" + N(*ms / 1000) + "." + std::string(3 - frac.size(), '0') + frac + " s)";
  }
  return text;
}

std::string ErrorWords(const wav::Failure& e) {
  if (e.file.empty()) return ReasonWords(e);
  return e.file + ": " + ReasonWords(e);
}

std::string WarningReasonWords(const wav::Warning& w) {
  switch (w.why) {
    case WarningWhy::kCueWithoutCount:
      return "cue chunk of " + Bytes(w.chunk_bytes) + " has no point count; its markers are left out";
    case WarningWhy::kCuePointsPastBody:
      return "cue chunk claims " + N(w.count) + " points but holds " + N(w.most) + "; its markers are left out";
    case WarningWhy::kAdtlBrokenEntry:
      return "adtl list has a broken entry " + Quoted(w.id) + " " + N(w.entry_bytes) + " bytes long at byte " +
             N(w.offset) + " of " + N(w.chunk_bytes) + "; its labels are left out";
    case WarningWhy::kAdtlStrayBytes: return "adtl list ends in " + N(w.count) + " stray bytes; its labels are left out";
    case WarningWhy::kAdtlCutOff: return "adtl list is cut off by the end of the file; its labels are left out";
    case WarningWhy::kAdtlTooLarge:
      return "adtl list of " + Bytes(w.chunk_bytes) + " is larger than " + N(w.most) + "; its labels are left out";
    case WarningWhy::kMarkerPastEnd:
      return "marker " + N(w.marker_id) + " at frame " + N(w.frame) + " lies past the file's " + N(w.frames) +
             " frames; it is left out";
    case WarningWhy::kMarkerPast32Bit:
      return "marker " + N(w.marker_id) + " at frame " + N(w.frame) +
             " would lie past the 32-bit frame positions of a cue chunk; it is left out";
    case WarningWhy::kJoinMarkerPast32Bit:
      return "its join marker would lie past the 32-bit frame positions of a cue chunk; it is left out";
    case WarningWhy::kJoinMarkersCompressed:
      return "markers are not added to compressed audio, whose positions are not frames";
    case WarningWhy::kMarkersCompressed: return "its markers are left out: in compressed audio their positions cannot be moved";
    case WarningWhy::kSecondCueChunk:
      return "has " + N(w.count + 1) + " cue chunks; only the first is read, and the " +
             (w.count == 1 ? "other is" : "others are") + " left out";
    case WarningWhy::kLabelsWithoutMarker:
      return N(w.count) + (w.count == 1 ? " label names" : " labels name") + " no marker of this file; left out";
    case WarningWhy::kTooManyMarkers:
      return N(w.count) + " markers are left out: a cue chunk holds at most " + N(w.most);
    case WarningWhy::kTooManyLabels:
      return N(w.count) + " labels are left out: a label list holds at most " + N(w.most) + " bytes";
    case WarningWhy::kChunksNotRead:
      return "has more than " + N(wav::kMaxChunks) + " chunks; the " + N(w.count) + " bytes after offset " +
             N(w.offset) + " are not read, and chunks there are not carried over";
    case WarningWhy::kInputCutShort:
      return "is cut short: its header claims " + Bytes(w.chunk_bytes) + " of audio, the file holds " + N(w.count) +
             (w.most == w.count ? "; the merge takes those" : "; the merge takes the " + N(w.most) + " bytes of its whole frames");
    case WarningWhy::kInputNoAudio:
      return "gives no audio: its header claims " + Bytes(w.chunk_bytes) + ", the file holds " + N(w.count) +
             (w.count == 0 ? "" : ", not one whole frame");
    case WarningWhy::kBextTooShort:
      return "bext chunk of " + Bytes(w.chunk_bytes) + " is shorter than its " + N(w.most) +
             " bytes of fixed fields; it is not read";
    case WarningWhy::kBextHistoryLong:
      return "bext coding history is longer than " + Bytes(w.most) + "; only those are read";
    case WarningWhy::kIxmlBroken: return "iXML chunk is not iXML (it breaks at byte " + N(w.offset) + "); it is not read";
    case WarningWhy::kIxmlTooLarge:
      return "iXML chunk of " + Bytes(w.chunk_bytes) + " is larger than " + N(w.most) + "; it is not read";
    case WarningWhy::kStartsAfterGap: return "starts " + Span(w.count, w.rate) + " after " + w.other_file + " ends";
    case WarningWhy::kStartsInOverlap: return "starts " + Span(w.count, w.rate) + " before " + w.other_file + " ends";
    case WarningWhy::kChunkLeftOut:
      return "its " + Quoted(w.id) + " chunk describes its own samples only; the joined file goes without it";
    case WarningWhy::kPeakLeftOut:
      return "has no PEAK chunk to merge (or its peak lies past the 32-bit frame positions); the joined file goes "
             "without one";
    case WarningWhy::kLoudnessNotMeasured:
      return "its bext loudness values were measured on its own samples; the joined file's say \"not measured\"";
    case WarningWhy::kEnd: break;
  }
  return "something was left out (warning " + N(static_cast<unsigned>(w.why)) + ")";
}

std::string WarningWords(const wav::Warning& w) {
  if (w.file.empty()) return WarningReasonWords(w);
  return w.file + ": " + WarningReasonWords(w);
}

}  // namespace corvane::cli
