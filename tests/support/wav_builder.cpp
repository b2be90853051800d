#include "tests/support/wav_builder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace corvane::test {
namespace {

// Overwrites in place without a bounds check: `b` must already hold at + 2 bytes. 0x1234 is stored
// as 34 12.
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// Adds exactly four bytes whatever the length of `text`: "fmt" gains a trailing space, and a
// longer text is cut.
void Append(Bytes& b, std::string_view text) {
  for (std::size_t i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(i < text.size() ? text[i] : ' '));
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "test support: %s\n", what.c_str());
  std::abort();
}

}  // namespace

Bytes Pattern(std::size_t count, unsigned seed) {
  Bytes b(count);
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short cycles, so the byte is taken from bits
    // 16 to 23.
    c = static_cast<unsigned char>(x >> 16);
  }
  return b;
}

std::uint16_t Format::BlockAlign() const {
  if (block_align) return *block_align;
  // Bits round up to whole bytes: 2 channels of 12 bits give 2 * 2 = 4.
  return static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
}

Bytes FmtBody(const Format& f, std::size_t size) {
  // At least 16 bytes, so the fixed fields below stay in range even for size 14; the final resize
  // cuts the surplus off.
  Bytes b(std::max<std::size_t>(size, 16), 0);
  Put16(b, 0, f.tag);
  Put16(b, 2, f.channels);
  Put32(b, 4, f.rate);
  Put32(b, 8, f.rate * f.BlockAlign());
  Put16(b, 12, f.BlockAlign());
  Put16(b, 14, f.bits);
  if (size >= 18) Put16(b, 16, static_cast<std::uint16_t>(size - 18));
  b.resize(size);
  return b;
}

Bytes ExtensibleFmtBody(const Format& f, std::uint16_t valid_bits, std::uint32_t mask,
                        std::uint16_t sub_tag,
                        const std::optional<std::array<unsigned char, 16>>& guid) {
  Format ext = f;
  ext.tag = 0xFFFE;
  Bytes b = FmtBody(ext, 40);
  Put16(b, 18, valid_bits);
  Put32(b, 20, mask);
  if (guid) {
    // A given GUID fills all 16 bytes, so `sub_tag` is then ignored.
    std::copy(guid->begin(), guid->end(), b.begin() + 24);
  } else {
    static constexpr unsigned char kTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // Bytes 26 and 27 stay zero from FmtBody; the tail then fills 28 to 39.
    Put16(b, 24, sub_tag);
    std::copy(std::begin(kTail), std::end(kTail), b.begin() + 28);
  }
  return b;
}

WavBuilder::WavBuilder(std::string_view magic, std::string_view form,
                       std::optional<std::uint32_t> riff_size)
    : riff_size_(riff_size) {
  Append(bytes_, magic);
  bytes_.resize(8, 0);
  Append(bytes_, form);
}

WavBuilder& WavBuilder::Chunk(std::string_view id, const Bytes& body, bool pad,
                              std::optional<std::uint32_t> declared) {
  Append(bytes_, id);
  bytes_.resize(bytes_.size() + 4);
  Put32(bytes_, bytes_.size() - 4, declared.value_or(static_cast<std::uint32_t>(body.size())));
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  // Padding follows the real body length, not `declared`, and is not counted in the chunk's size
  // field: a 3-byte body takes 8 + 3 + 1 = 12 bytes but declares 3.
  if (pad && body.size() % 2 == 1) bytes_.push_back(0);
  return *this;
}

WavBuilder& WavBuilder::Raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Bytes WavBuilder::Build() const {
  Bytes b = bytes_;
  // Pad bytes do count here: a 144-byte image stores 136.
  Put32(b, 4, riff_size_.value_or(static_cast<std::uint32_t>(b.size() - 8)));
  return b;
}

void WavBuilder::WriteTo(const std::string& path) const { WriteFile(path, Build()); }

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) Die("cannot write " + path);
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) Die("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t HashFile(const std::string& path) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : ReadAll(path)) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  // at() throws std::out_of_range when fewer than four bytes remain. Widening before the shift
  // keeps a top byte of 0x80 or more out of the sign bit of int.
  return static_cast<std::uint32_t>(b.at(at)) | (static_cast<std::uint32_t>(b.at(at + 1)) << 8) |
         (static_cast<std::uint32_t>(b.at(at + 2)) << 16) |
         (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

TempDir::TempDir() {
  // mkdtemp's promise without POSIX: a new folder, made by us alone.
  const char* env = std::getenv("TMPDIR");
  std::error_code ec;
  std::string base = env && *env ? env : std::filesystem::temp_directory_path(ec).string();
  // Windows gives its temporary folder with a separator at the end; a path
  // built on it would be spelt with two, and the program's own spelling has one.
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::string candidate = base + "/corvane-test-" + std::to_string(rng() % 1000000000);
    // False when the name already exists, so an existing folder is not adopted and the loop draws
    // another number.
    if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
  }
  if (path_.empty()) Die("cannot make a folder under " + base);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::List() const { return ListFolder(path_); }

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(FsPath(folder))) {
    const std::u8string name = e.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ListFolderSettled(const std::string& folder) {
  auto hidden = [](const std::string& n) { return n.rfind(".fuse_hidden", 0) == 0; };
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) {
    names = ListFolder(folder);
    if (std::none_of(names.begin(), names.end(), hidden)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return names;
}

Bytes Ds64Body(std::uint64_t riff, std::uint64_t data, std::uint64_t samples,
               const std::vector<std::pair<std::string, std::uint64_t>>& table) {
  Bytes b;
  auto le = [&b](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  le(riff, 8);
  le(data, 8);
  le(samples, 8);
  le(table.size(), 4);
  for (const auto& [id, size] : table) {
    // Ids go in unpadded, so each must be four characters long; one entry then makes 28 + 12 = 40
    // bytes.
    b.insert(b.end(), id.begin(), id.end());
    le(size, 8);
  }
  return b;
}

Bytes BextBody(const BextFields& f) {
  Bytes b(602, 0);
  auto put = [&](std::size_t at, const std::string& text, std::size_t width) {
    std::copy_n(text.begin(), std::min(text.size(), width), b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(0, f.description, 256);
  put(320, f.date, 10);
  put(330, f.time, 8);
  for (int i = 0; i < 8; ++i) b[338 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(f.time_reference >> (8 * i));
  b[346] = static_cast<unsigned char>(f.version);
  b[347] = static_cast<unsigned char>(f.version >> 8);
  for (std::size_t i = 0; i < 5; ++i) {
    const auto v = static_cast<std::uint16_t>(f.loudness[i]);
    b[412 + 2 * i] = static_cast<unsigned char>(v);
    b[412 + 2 * i + 1] = static_cast<unsigned char>(v >> 8);
  }
  b.insert(b.end(), f.history.begin(), f.history.end());
  return b;
}

}  // namespace corvane::test
