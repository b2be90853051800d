#include "cli/take_sets_run.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli/console.h"
#include "cli/error_words.h"
#include "cli/info_table.h"
#include "cli/quote.h"
#include "cli/std_out.h"
#include "merge/facts.h"
#include "merge/recording.h"
#include "merge/take_sets.h"
#include "merge/writer.h"
#include "wav/recording.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

// Names are UTF-8 throughout (on Windows too, where a plain string would be
// the ANSI code page).
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string Utf8(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

bool IsWavName(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".wav";
}

void Warn(const wav::Warning& w) {
  std::string line = "corvane-merge: warning: ";
  if (!w.file.empty()) line += QuoteName(w.file) + ": ";
  WriteErr(line + SafeMessage(WarningReasonWords(w), {w.file, w.other_file}) + "\n");
}

std::string Seconds(std::uint64_t frames, std::uint32_t rate) {
  const auto ms = wav::Milliseconds(frames, rate);
  if (!ms) return "";
  const std::string frac = std::to_string(*ms % 1000);
  return std::to_string(*ms / 1000) + "." + std::string(3 - frac.size(), '0') + frac;
}

struct Found {
  std::string path;
  std::optional<wav::Failure> error;  // unreadable: a take of its own that fails
  merge::SetPiece piece;
};

Found Read(const std::string& path) {
  Found f{.path = path, .error = std::nullopt, .piece = {}};
  auto info = merge::ReadWavInfo(path);
  if (!info) {
    f.error = info.error();
    return f;
  }
  std::vector<wav::Warning> unused;  // the take's merge reads them again, and says them
  auto recording = merge::ReadRecordingOf(path, info->layout, unused);
  if (!recording) {
    f.error = recording.error();
    return f;
  }
  const wav::Recording& r = recording.value();
  f.piece = {.path = path,
             .format = info->format,
             .timing = merge::TimingOf(info.value(), r),
             .family = r.ixml ? r.ixml->family_uid : "",
             .scene = r.ixml ? r.ixml->scene : "",
             .take = r.ixml ? r.ixml->take : ""};
  return f;
}

std::string ContinuityWords(const merge::Take& t) {
  if (t.pieces.size() == 1) return "one piece";
  return t.proven ? "continuous" : "unproven (names only)";
}

}  // namespace

std::vector<std::string> SetFiles(const std::vector<std::string>& inputs) {
  std::vector<std::string> files;
  for (const std::string& in : inputs) {
    std::error_code ec;
    if (!fs::is_directory(PathOf(in), ec)) {
      files.push_back(in);
      continue;
    }
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(PathOf(in), fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && IsWavName(it->path())) found.push_back(Utf8(it->path()));
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

int RunSets(const SetsRequest& request, const std::atomic<bool>* cancel) {
  std::vector<Found> found;
  for (const std::string& path : SetFiles(request.inputs)) found.push_back(Read(path));
  std::vector<merge::SetPiece> pieces;
  std::vector<const Found*> unreadable;
  for (const Found& f : found) {
    if (f.error) {
      unreadable.push_back(&f);
    } else {
      pieces.push_back(f.piece);
    }
  }
  const std::vector<merge::Take> takes = merge::GroupTakes(pieces);
  // Pieces whose names make them one take, cut apart by a gap or an overlap:
  // said, so that the cut is never silent.
  for (const merge::Take& a : takes) {
    for (const merge::Take& b : takes) {
      const merge::SetPiece& last = pieces[a.pieces.back()];
      const merge::SetPiece& first = pieces[b.pieces.front()];
      if (&a == &b || !merge::NamedInSequence(last.path, first.path)) continue;
      const auto delta = merge::SeamDelta(last.timing, first.timing);
      if (!delta || *delta == 0) continue;
      Warn({.file = first.path,
            .why = *delta > 0 ? wav::WarningWhy::kStartsAfterGap : wav::WarningWhy::kStartsInOverlap,
            .count = *delta > 0 ? static_cast<std::uint64_t>(*delta) : 0 - static_cast<std::uint64_t>(*delta),
            .other_file = last.path,
            .rate = first.timing.rate});
    }
  }
  const std::string folder = request.folder.empty() || request.folder.back() == '/' ? request.folder : request.folder + "/";
  auto output_of = [&](const merge::Take& t) { return folder + t.name; };

  if (request.dry_run) {
    // What the join would refuse, told by looking only: the plan writes nothing,
    // not even the clean-up a merge does first.
    auto note_of = [&](const merge::Take& t) -> std::string {
      const fs::path out = PathOf(output_of(t));
      std::error_code ec;
      for (std::size_t i : t.pieces) {
        if (fs::equivalent(out, PathOf(pieces[i].path), ec)) return "is one of its pieces";
      }
      if (!request.force && fs::exists(out, ec)) return "exists (use --force to replace it)";
      return "";
    };
    std::ostringstream plan;
    plan << "take\tpiece\tfile\tstart\tseam\toutput\tnote\n";
    bool refused = false;
    for (const merge::Take& t : takes) {
      const std::string note = note_of(t);
      refused = refused || !note.empty();
      for (std::size_t k = 0; k < t.pieces.size(); ++k) {
        const merge::SetPiece& p = pieces[t.pieces[k]];
        plan << TsvField(t.name) << '\t' << (k + 1) << '\t' << TsvField(p.path) << '\t'
             << (p.timing.time_reference ? wav::TimeOfDay(*p.timing.time_reference, p.timing.rate) : "") << '\t'
             << (k == 0 ? "" : t.proven ? "continuous" : "unproven") << '\t' << TsvField(output_of(t)) << '\t'
             << TsvField(note) << '\n';
      }
    }
    for (const Found* f : unreadable) {
      plan << "\t\t" << TsvField(f->path) << "\t\t\t\t" << TsvField("unreadable: " + ReasonWords(*f->error)) << '\n';
    }
    WriteOut(plan.str());
    return unreadable.empty() && !refused ? 0 : 1;
  }

  std::ostringstream table;
  table << "take\tpieces\tlength\tcontinuity\toutput\tresult\n";
  bool failed = false;
  for (const merge::Take& t : takes) {
    merge::MergeRequest one;
    std::uint64_t frames = 0;
    bool frames_known = true;
    for (std::size_t i : t.pieces) {
      one.inputs.push_back(pieces[i].path);
      frames_known = frames_known && pieces[i].timing.frames.has_value();
      frames += pieces[i].timing.frames.value_or(0);
    }
    one.output = output_of(t);
    one.replace_existing = request.force;
    one.rf64 = request.rf64;
    one.join_markers = request.join_markers;
    std::string result = "joined";
    if (cancel && cancel->load()) {
      result = "not joined: cancelled";
      failed = true;
    } else {
      auto plan = merge::PlanMerge(one);
      auto done = plan ? merge::RunMerge(std::move(plan.value()), {}, cancel)
                       : wav::Result<merge::MergeSummary>(plan.error());
      if (done) {
        for (const auto& w : done->warnings) Warn(w);
      } else {
        const wav::Failure& e = done.error();
        result = "failed: " + ErrorWords(e);
        if (e.code() == wav::WavErrc::kOutputExists) result += " (use --force to replace it)";
        failed = true;
      }
    }
    const std::uint32_t rate = pieces[t.pieces.front()].timing.rate;
    table << TsvField(t.name) << '\t' << t.pieces.size() << '\t' << (frames_known ? Seconds(frames, rate) : "") << '\t'
          << ContinuityWords(t) << '\t' << TsvField(one.output) << '\t' << TsvField(result) << '\n';
  }
  for (const Found* f : unreadable) {
    table << "\t1\t\t\t\t" << TsvField("failed: " + ErrorWords(*f->error)) << '\n';
    failed = true;
  }
  WriteOut(table.str());
  return failed ? 1 : 0;
}

}  // namespace corvane::cli
