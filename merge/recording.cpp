#include "merge/recording.h"

#include <algorithm>
#include <charconv>

#include "disk/file.h"
#include "disk/file_source.h"

#if CORVANE_HAS_PUGIXML
#include <pugixml.hpp>
#endif

namespace corvane::merge {
namespace {

using wav::Warning;
using wav::WarningWhy;

template <typename T>
std::optional<T> Number(const std::string& s) {
  // Recorders pad with zeros ("0000000000", "01") and sometimes spaces.
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::nullopt;
  const auto e = s.find_last_not_of(" \t\r\n");
  T v{};
  const char* first = s.data() + b;
  const char* last = s.data() + e + 1;
  auto [end, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || end != last) return std::nullopt;
  return v;
}

}  // namespace

#if CORVANE_HAS_PUGIXML
std::optional<wav::Ixml> ParseIxml(const char* text, std::size_t size, std::optional<Warning>& problem) {
  // Writers pad the chunk with NULs or spaces to leave room for edits.
  while (size > 0 && (text[size - 1] == '\0')) --size;
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(text, size, pugi::parse_default, pugi::encoding_utf8);
  const pugi::xml_node root = doc.child("BWFXML");
  if (!parsed || !root) {
    problem = Warning{.why = WarningWhy::kIxmlBroken,
                           .offset = parsed ? 0 : static_cast<std::uint64_t>(std::max<std::ptrdiff_t>(parsed.offset, 0))};
    return std::nullopt;
  }
  auto text_of = [](pugi::xml_node n, const char* name) { return std::string(n.child(name).child_value()); };
  wav::Ixml x;
  x.project = text_of(root, "PROJECT");
  x.scene = text_of(root, "SCENE");
  x.take = text_of(root, "TAKE");
  x.tape = text_of(root, "TAPE");
  if (const pugi::xml_node set = root.child("FILE_SET")) {
    x.family_uid = text_of(set, "FAMILY_UID");
    x.total_files = Number<std::uint32_t>(text_of(set, "TOTAL_FILES"));
    x.file_set_index = Number<std::uint32_t>(text_of(set, "FILE_SET_INDEX"));
  }
  if (const pugi::xml_node speed = root.child("SPEED")) {
    const auto hi = Number<std::uint32_t>(text_of(speed, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI"));
    const auto lo = Number<std::uint32_t>(text_of(speed, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO"));
    if (lo) x.timestamp = (std::uint64_t{hi.value_or(0)} << 32) | *lo;
    x.timestamp_rate = Number<std::uint32_t>(text_of(speed, "TIMESTAMP_SAMPLE_RATE"));
  }
  return x;
}
#else
// This build has no XML library (the Windows tree without pugixml's source):
// its configure step said so, and iXML is not read.
std::optional<wav::Ixml> ParseIxml(const char*, std::size_t, std::optional<Warning>&) { return std::nullopt; }
#endif

wav::Result<wav::Recording> ReadRecording(const wav::ByteSource& bytes, const wav::ChunkLayout& layout,
                                          const std::string& path, std::vector<Warning>& warnings) {
  wav::Recording r;
  auto bext = wav::ReadBext(bytes, layout, path, warnings);
  if (!bext) return bext.error();
  r.bext = std::move(bext.value());
  const auto c = std::find_if(layout.chunks.begin(), layout.chunks.end(),
                              [](const wav::ChunkInfo& ci) { return wav::IsId(ci.id, "iXML"); });
  if (c == layout.chunks.end()) return r;
  if (c->size > kMaxIxmlBytes) {
    warnings.push_back({.file = path, .why = WarningWhy::kIxmlTooLarge, .most = kMaxIxmlBytes, .chunk_bytes = c->size});
    return r;
  }
  const std::uint64_t present = std::min(c->size, layout.file_size - std::min(layout.file_size, c->body_offset()));
  std::string text(static_cast<std::size_t>(present), '\0');
  auto got = bytes.ReadAt(c->body_offset(), text.data(), text.size());
  if (!got) return got.error();
  text.resize(got.value());
  std::optional<Warning> problem;
  r.ixml = ParseIxml(text.data(), text.size(), problem);
  if (problem) {
    problem->file = path;
    warnings.push_back(std::move(*problem));
  }
  return r;
}

wav::Result<wav::Recording> ReadRecordingOf(const std::string& path, std::vector<Warning>& warnings) {
  auto file = disk::OpenInput(path);
  if (!file) return file.error();
  const disk::FileSource bytes(file.value(), path);
  auto layout = wav::WalkChunks(bytes, path);
  if (!layout) return layout.error();
  return ReadRecording(bytes, layout.value(), path, warnings);
}

wav::Result<wav::Recording> ReadRecordingOf(const std::string& path, const wav::ChunkLayout& layout,
                                            std::vector<Warning>& warnings) {
  const bool any = std::any_of(layout.chunks.begin(), layout.chunks.end(), [](const wav::ChunkInfo& c) {
    return wav::IsId(c.id, "bext") || wav::IsId(c.id, "iXML");
  });
  if (!any) return wav::Recording{};
  auto file = disk::OpenInput(path);
  if (!file) return file.error();
  return ReadRecording(disk::FileSource(file.value(), path), layout, path, warnings);
}

}  // namespace corvane::merge
