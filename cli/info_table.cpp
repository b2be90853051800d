#include "cli/info_table.h"

#include <array>

#include "cli/error_words.h"
#include "merge/facts.h"

namespace corvane::cli {
namespace {

constexpr std::array kColumns = {"file",        "container",  "format",        "channels",      "rate",
                                 "bits",        "block_align", "valid_bits",    "data_offset",
                                 "data_declared", "data_bytes", "frames",       "duration",
                                 "time_reference", "start", "take", "warning", "error"};

// One row stays one line and sends no escape sequence to a terminal: tabs,
// newlines, carriage returns and backslashes are escaped as \t \n \r \\, other
// control bytes as \xHH. Other bytes, UTF-8 or not, stay as they are.
std::string Field(const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += "\\x";
          out += kHex[b >> 4];
          out += kHex[b & 15];
        } else {
          out += c;
        }
    }
  }
  return out;
}

// A frame count is only bytes / block align where every frame is one block.
std::string FramesText(const wav::WavInfo& info) {
  if (!info.format.is_frame_coded()) return "";
  return std::to_string(info.data_bytes / info.format.block_align);
}

// Seconds with three decimals, from the samples the merge takes; empty when
// the format does not say how many.
std::string DurationText(const wav::WavInfo& info) {
  const auto samples = wav::SampleCount(info);
  const auto ms = samples ? wav::Milliseconds(*samples, info.format.sample_rate) : std::nullopt;
  if (!ms) return "";
  std::string frac = std::to_string(*ms % 1000);
  return std::to_string(*ms / 1000) + "." + std::string(3 - frac.size(), '0') + frac;
}

// "scene/take/tape" as the file names them; empty when it names none.
std::string TakeText(const wav::Recording& r) {
  const std::string scene = r.scene(), take = r.take(), tape = r.tape();
  if (scene.empty() && take.empty() && tape.empty()) return "";
  return scene + "/" + take + "/" + tape;
}

}  // namespace

void PrintInfoHeader(std::ostream& out) {
  for (std::size_t i = 0; i < kColumns.size(); ++i) out << (i ? "\t" : "") << kColumns[i];
  out << '\n';
}

void PrintInfoRow(std::ostream& out, const std::string& path, const wav::Result<wav::WavInfo>& info,
                  const wav::Recording& recording) {
  out << Field(path);
  if (!info) {
    for (std::size_t i = 1; i + 1 < kColumns.size(); ++i) out << '\t';
    out << '\t' << Field(ReasonWords(info.error())) << '\n';
    return;
  }
  const wav::WavFormat& f = info->format;
  out << '\t' << wav::ContainerName(info->container) << '\t' << f.format_tag << '\t' << f.channels << '\t' << f.sample_rate << '\t'
      << f.bits_per_sample << '\t' << f.block_align << '\t';
  if (f.extensible) out << f.valid_bits;
  out << '\t' << info->data_offset << '\t' << info->data_declared << '\t' << info->data_bytes << '\t'
      << FramesText(info.value()) << '\t' << DurationText(info.value()) << '\t';
  const auto tr = recording.time_reference(f.sample_rate);
  if (tr) out << *tr;
  out << '\t' << (tr ? wav::TimeOfDay(*tr, f.sample_rate) : "") << '\t' << Field(TakeText(recording)) << '\t';
  // Said here as in a merge: what the file holds short of its header's word.
  if (auto short_data = merge::ShortDataWarning(info.value(), path)) out << Field(WarningReasonWords(*short_data));
  out << '\t' << '\n';
}

}  // namespace corvane::cli

namespace corvane::cli {

std::string TsvField(const std::string& s) { return Field(s); }

}  // namespace corvane::cli
