// What a recorder wrote beside the samples (bext, iXML), read from a file's
// bytes. The iXML text is XML: pugixml parses it, here and not in the format
// library, which includes no other library's header.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "wav/byte_source.h"
#include "wav/chunk_walk.h"
#include "wav/markers.h"
#include "wav/recording.h"

namespace corvane::merge {

// iXML's text is seldom more than a few KiB; more than this is not read.
inline constexpr std::size_t kMaxIxmlBytes = 1u << 20;

// The fields of an iXML text. Text that is not XML, or XML that is not
// iXML, gives nothing, and `problem` says where it broke.
std::optional<wav::Ixml> ParseIxml(const char* text, std::size_t size, std::optional<wav::Warning>& problem);

// The file's first bext and iXML chunks. I/O errors are errors; a short bext or
// a broken iXML is a warning naming `path`, and is not taken.
wav::Result<wav::Recording> ReadRecording(const wav::ByteSource& bytes, const wav::ChunkLayout& layout,
                                          const std::string& path, std::vector<wav::Warning>& warnings);

// ReadRecording, for a file by its path.
wav::Result<wav::Recording> ReadRecordingOf(const std::string& path, std::vector<wav::Warning>& warnings);
// The same for a file already walked: a file with neither chunk (most) is not
// opened again.
wav::Result<wav::Recording> ReadRecordingOf(const std::string& path, const wav::ChunkLayout& layout,
                                            std::vector<wav::Warning>& warnings);

}  // namespace corvane::merge
