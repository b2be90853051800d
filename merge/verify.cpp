#include "merge/verify.h"

#include <xxhash.h>

#include <cstring>
#include <memory>
#include <vector>

#include "disk/file_source.h"
#include "disk/read_back.h"

namespace corvane::merge {

using namespace wav;  // the format's types and helpers throughout
// What of the platform's seam the read-back uses.
using disk::FileSource;
using disk::InputFile;
using disk::OpenInput;
using disk::OpenReadBack;
using disk::ReadAt;
using disk::ReadBackAt;
using disk::ReadBackFile;
using disk::ReadBackSource;

namespace {

// Large enough that reading an input and the output by turns costs few seeks
// when neither is cached (1 MiB blocks were a third slower there).
constexpr std::size_t kBlock = 4u << 20;

// Owns one running XXH3 state, reset and ready for updates. Copying is deleted because two owners
// of the same pointer would free it twice.
struct HashState {
  HashState() : state(XXH3_createState()) { XXH3_64bits_reset(state); }
  ~HashState() { XXH3_freeState(state); }
  HashState(const HashState&) = delete;
  HashState& operator=(const HashState&) = delete;
  XXH3_state_t* state;
};

// "read back from /dev/sdb1", for the start of a finding.
// Where the bytes came from, as the error tells it.
ErrorDetail ReadFrom(const ReadBackSource& source) {
  ErrorDetail d;
  d.read_from = source.from;
  d.medium = source.medium;
  d.behind = source.behind;
  return d;
}

Failure HeaderDiffers(const std::string& output, const ReadBackSource& source, HeaderMismatch what) {
  ErrorDetail d = ReadFrom(source);
  d.header = std::move(what);
  return MakeError(Reason::kHeaderDiffers, output, std::move(d));
}

using Part = HeaderMismatch::Part;

// The header as read back against what the merge wrote.
Status CheckHeader(const std::string& output, const WavInfo& back, const MergeSummary& summary,
                   const ReadBackSource& source) {
  const ChunkLayout& layout = back.layout;
  auto differs = [&](HeaderMismatch what) { return HeaderDiffers(output, source, std::move(what)); };
  const bool in_ds64 = SizesInDs64(summary.container);
  if ((back.container != Container::kRiff) != in_ds64) {
    return differs({.part = Part::kContainer,
                    .now_text = ContainerName(back.container),
                    .written_text = ContainerName(WalkedAs(summary.container))});
  }
  if (layout.file_size != summary.output_bytes) {
    return differs({.part = Part::kFileSize, .now = layout.file_size, .written = summary.output_bytes});
  }
  const std::uint64_t riff_size = in_ds64 ? (layout.ds64 ? layout.ds64->riff_size : 0)
                                               : ReadLe32(layout.riff_header.data() + 4);
  if (riff_size != summary.output_bytes - 8) {
    return differs({.part = Part::kRiffSize, .now = riff_size, .written = summary.output_bytes - 8});
  }
  const ChunkInfo& data = layout.data();
  if (data.body_offset() != summary.data_offset || back.data_declared != summary.data_bytes || data.cut_off) {
    return differs({.part = Part::kDataChunk,
                    .now = back.data_declared,
                    .written = summary.data_bytes,
                    .now_offset = data.body_offset(),
                    .written_offset = summary.data_offset});
  }
  if (const auto fields = CompareFormats(summary.format, back.format); !fields.empty()) {
    return differs({.part = Part::kFormatField,
                    .field = fields.front(),
                    .now_format = back.format,
                    .written_format = summary.format});
  }
  if (layout.format_size != summary.format_size || layout.format_body != summary.format_body) {
    return differs({.part = Part::kFormatBytes});
  }
  if (in_ds64 && layout.ds64 && layout.ds64->sample_count != summary.samples) {
    return differs({.part = Part::kDs64Samples, .now = layout.ds64->sample_count, .written = summary.samples});
  }
  if (summary.fact_samples && layout.fact_samples != summary.fact_samples) {
    return differs({.part = Part::kFactSamples,
                    .now = layout.fact_samples.value_or(0),
                    .written = *summary.fact_samples,
                    .now_present = layout.fact_samples.has_value()});
  }
  return Ok();
}

// Where ReadBackAt reads past the cache (Windows), the header walked through
// the cache must also be what the medium holds.
Status CheckHeaderOnMedium(ReadBackFile& back, const std::string& output, const MergeSummary& summary) {
  if (!back.unbuffered.is_open()) return Ok();
  const std::uint64_t data_end = summary.data_offset + summary.data_bytes;
  for (auto [from, to] : {std::pair{std::uint64_t{0}, summary.data_offset}, std::pair{data_end, summary.output_bytes}}) {
    for (std::uint64_t at = from; at < to;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, to - at));
      std::vector<unsigned char> cached(n), medium(n);
      auto a = ReadAt(back.file.handle, output, at, cached.data(), n);
      if (!a) return a.error();
      auto b = ReadBackAt(back, output, at, medium.data(), n);
      if (!b) return b.error();
      if (a.value() != b.value() || std::memcmp(cached.data(), medium.data(), a.value()) != 0) {
        return HeaderDiffers(output, back.source, {.part = Part::kCacheAndMedium, .now_offset = at});
      }
      at += n;
    }
  }
  return Ok();
}

bool SameAsMerged(const SampleSource& src, const InputFile& now) {
  return src.device == now.device && src.inode == now.inode && src.size == now.size &&
         src.mtime_ns == now.mtime_ns && src.ctime_ns == now.ctime_ns;
}

Failure InputChanged(const SampleSource& src, std::size_t index, InputChange how) {
  Failure e = MakeError(Reason::kChangedAfterMerge, src.path, {.change = how});
  e.input = index;
  return e;
}

// The input as the merge took it: same file, size and times, its samples where they were.
Result<InputFile> OpenAsMerged(const SampleSource& src, std::size_t index) {
  auto in = OpenInput(src.path);
  if (!in) return in.error();
  if (!SameAsMerged(src, in.value())) return InputChanged(src, index, InputChange::kSizeOrTimes);
  // Time stamps of whole seconds (FAT) can hide a rewrite: the header tells.
  auto info = InspectWav(FileSource(in.value(), src.path), src.path);
  if (!info || info->layout.data().body_offset() != src.offset || info->data_bytes < src.count) {
    return InputChanged(src, index, InputChange::kDataMoved);
  }
  return in;
}

// Feeds every input's taken bytes, block by block, to `take(input, bytes, n,
// data position)`; false from it stops the walk.
template <typename Take>
Result<bool> ForEachSourceBlock(const MergeSummary& summary, std::vector<unsigned char>& buffer, Take take) {
  std::uint64_t pos = 0;
  for (std::size_t i = 0; i < summary.sources.size(); ++i) {
    const SampleSource& src = summary.sources[i];
    auto in = OpenAsMerged(src, i);
    if (!in) return in.error();
    for (std::uint64_t done = 0; done < src.count;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, src.count - done));
      auto got = ReadAt(in->handle, src.path, src.offset + done, buffer.data(), want);
      if (!got) return got.error();
      if (got.value() < want) return InputChanged(src, i, InputChange::kBecameShorter);
      if (!take(i, buffer.data(), want, pos)) return false;
      done += want;
      pos += want;
    }
  }
  return true;
}

// The first differing byte, by comparing block against block. An input that
// changed meanwhile is told apart from a medium that lost bytes.
Result<std::uint64_t> Compare(ReadBackFile& out, const std::string& output, const MergeSummary& summary) {
  std::vector<unsigned char> src(kBlock), back(kBlock);
  std::optional<std::uint64_t> first_diff;
  std::size_t diff_input = 0;
  std::optional<Failure> read_error;
  auto r = ForEachSourceBlock(summary, src, [&](std::size_t i, const unsigned char* bytes, std::size_t n, std::uint64_t pos) {
    auto got = ReadBackAt(out, output, summary.data_offset + pos, back.data(), n);
    if (!got) {
      read_error = got.error();
      return false;
    }
    if (got.value() == n && std::memcmp(bytes, back.data(), n) == 0) return true;
    std::size_t k = 0;
    while (k < got.value() && bytes[k] == back[k]) ++k;
    first_diff = pos + k;
    diff_input = i;
    return false;
  });
  if (!r) return r.error();
  if (read_error) return *read_error;
  if (!first_diff) return summary.data_bytes;
  const SampleSource& from = summary.sources[diff_input];
  if (auto again = OpenAsMerged(from, diff_input); !again) return again.error();
  ErrorDetail d = ReadFrom(out.source);
  d.offset = *first_diff;
  d.file_offset = summary.data_offset + *first_diff;
  d.other_input = diff_input;
  d.other_file = from.path;
  return MakeError(Reason::kSamplesDiffer, output, std::move(d));
}

// Reads the inputs through to the end, then the output, so one buffer serves both sides. The hash
// does not depend on how the bytes are split: inputs of 5 and 3 MiB go in as 4, 1 and 3 MiB, the
// output as 4 and 4.
Result<std::uint64_t> Hash(ReadBackFile& out, const std::string& output, const MergeSummary& summary) {
  std::vector<unsigned char> buffer(kBlock);
  HashState written, read_back;
  auto r = ForEachSourceBlock(summary, buffer, [&](std::size_t, const unsigned char* bytes, std::size_t n, std::uint64_t) {
    XXH3_64bits_update(written.state, bytes, n);
    return true;
  });
  if (!r) return r.error();
  for (std::uint64_t done = 0; done < summary.data_bytes;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, summary.data_bytes - done));
    auto got = ReadBackAt(out, output, summary.data_offset + done, buffer.data(), want);
    if (!got) return got.error();
    XXH3_64bits_update(read_back.state, buffer.data(), got.value());
    // The hash of a shortened output covers fewer bytes, so the digests differ and Compare goes on
    // to find the place.
    if (got.value() < want) break;
    done += want;
  }
  if (XXH3_64bits_digest(written.state) == XXH3_64bits_digest(read_back.state)) return summary.data_bytes;
  return Compare(out, output, summary);
}

}  // namespace

Result<VerifyReport> VerifyOutput(const std::string& output, const MergeSummary& summary, VerifyMethod method) {
  std::uint64_t taken = 0;
  for (const SampleSource& src : summary.sources) taken += src.count;
  if (taken != summary.data_bytes) {
    return MakeError(Reason::kCannotCompare, output, {.data_bytes = summary.data_bytes, .taken_bytes = taken});
  }
  auto out = OpenReadBack(output);
  if (!out) return out.error();
  // A second merge onto the same name since: its file is not this one's to
  // judge, and comparing them would blame the disk for what it never lost.
  if (summary.written) {
    const auto ours = disk::IdentifyOpen(*summary.written), now = disk::IdentifyOpen(out->file.handle);
    const auto unbuffered = out->unbuffered.is_open() ? disk::IdentifyOpen(out->unbuffered) : ours;
    const bool replaced = !ours || !now || !unbuffered || !disk::SameFile(*now, *ours) || !disk::SameFile(*unbuffered, *ours);
      if (replaced) return MakeError(Reason::kOutputReplaced, output);
  }
  // The header comes back from the medium too: a changed sample rate or size
  // is as wrong as a changed sample.
  auto back = InspectWav(FileSource(out->file, output), output);
  if (!back) {
    return Wrap(Reason::kNoLongerWav, output, back.error(), ReadFrom(out->source));
  }
  if (auto ok = CheckHeader(output, back.value(), summary, out->source); !ok) return ok.error();
  if (auto ok = CheckHeaderOnMedium(out.value(), output, summary); !ok) return ok.error();
  auto bytes = method == VerifyMethod::kXxh3 ? Hash(out.value(), output, summary) : Compare(out.value(), output, summary);
  if (!bytes) return bytes.error();
  return VerifyReport{bytes.value(), out->source};
}

}  // namespace corvane::merge
