// Writes WAV bytes chunk by chunk, so that a test can state exactly the file
// it needs: odd sizes with or without the pad byte, lying sizes, any header.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::test {

using Bytes = std::vector<unsigned char>;

// `count` bytes that differ from position to position and from seed to seed,
// so that a misplaced or repeated byte shows.
Bytes Pattern(std::size_t count, unsigned seed = 1);

struct Format {
  Format(std::uint16_t tag_ = 0x0001, std::uint16_t channels_ = 2, std::uint32_t rate_ = 44100,
         std::uint16_t bits_ = 16, std::optional<std::uint16_t> block_align_ = std::nullopt)
      : tag(tag_), channels(channels_), rate(rate_), bits(bits_), block_align(block_align_) {}

  std::uint16_t tag;
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint16_t bits;
  std::optional<std::uint16_t> block_align;  // channels × whole bytes per sample when unset

  std::uint16_t BlockAlign() const;
};

// The fmt body laid out as writers do: 14 bytes (no bits field), 16 (PCM),
// 18 (with a cbSize of 0) or more (cbSize counts the extra bytes, zero-filled).
Bytes FmtBody(const Format& f, std::size_t size = 16);

// A 40-byte WAVE_FORMAT_EXTENSIBLE body; the sub-format is `sub_tag` in the
// standard KSDATAFORMAT GUID unless `guid` is given.
Bytes ExtensibleFmtBody(const Format& f, std::uint16_t valid_bits, std::uint32_t mask,
                        std::uint16_t sub_tag = 0x0001,
                        const std::optional<std::array<unsigned char, 16>>& guid = std::nullopt);

// A ds64 body (EBU Tech 3306): RIFF, data and sample counts, then a table of
// other chunks' 64-bit sizes.
Bytes Ds64Body(std::uint64_t riff, std::uint64_t data, std::uint64_t samples,
               const std::vector<std::pair<std::string, std::uint64_t>>& table = {});

// A bext body (EBU Tech 3285): the fixed 602 bytes, then the coding history.
struct BextFields {
  std::string description = {};
  std::string date = "2019-02-13";
  std::string time = "22:40:18";
  std::uint64_t time_reference = 0;
  std::uint16_t version = 1;
  std::array<std::int16_t, 5> loudness = {};
  std::string history = {};
};
Bytes BextBody(const BextFields& f);

class WavBuilder {
 public:
  // The 12-byte header. Without a size, FinishRiff computes file length − 8.
  explicit WavBuilder(std::string_view magic = "RIFF", std::string_view form = "WAVE",
                      std::optional<std::uint32_t> riff_size = std::nullopt);

  // A chunk whose size field is `declared` (the body's length when unset).
  // An odd body gets the pad byte unless `pad` is false.
  WavBuilder& Chunk(std::string_view id, const Bytes& body, bool pad = true,
                    std::optional<std::uint32_t> declared = std::nullopt);
  WavBuilder& Fmt(const Format& f, std::size_t size = 16) { return Chunk("fmt ", FmtBody(f, size)); }
  WavBuilder& Extensible(const Format& f, std::uint16_t valid_bits, std::uint32_t mask,
                         std::uint16_t sub_tag = 0x0001) {
    return Chunk("fmt ", ExtensibleFmtBody(f, valid_bits, mask, sub_tag));
  }
  // A data chunk; `declared` lies about its size (0xFFFFFFFF, larger than present).
  WavBuilder& Data(const Bytes& samples, std::optional<std::uint32_t> declared = std::nullopt,
                   bool pad = true) {
    return Chunk("data", samples, pad, declared);
  }
  WavBuilder& Raw(const Bytes& bytes);

  std::size_t size() const { return bytes_.size(); }
  Bytes Build() const;
  // Writes Build() to `path`; aborts the test program on failure.
  void WriteTo(const std::string& path) const;

 private:
  Bytes bytes_;
  std::optional<std::uint32_t> riff_size_;
};

// A UTF-8 name as std::filesystem takes it (on Windows a plain string would
// be read in the ANSI code page).
std::filesystem::path FsPath(const std::string& utf8);

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadAll(const std::string& path);
// FNV-1a of the whole file: cheap proof that a file was left as it was.
std::uint64_t HashFile(const std::string& path);
std::uint32_t Le32(const Bytes& b, std::size_t at);

// Names in `folder`, sorted, "." and ".." left out.
std::vector<std::string> ListFolder(const std::string& folder);
// The folder once a libfuse driver has heard of every close: it keeps a file
// removed while open as .fuse_hidden… until the close's release reaches it,
// which the kernel sends after close() has returned, or after a killed
// process is gone. Waits up to 2 s for such names to go, then lists what is there.
std::vector<std::string> ListFolderSettled(const std::string& folder);

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Names in the folder, sorted, "." and ".." left out.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

}  // namespace corvane::test
