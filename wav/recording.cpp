#include "wav/recording.h"

#include <cstdio>

namespace corvane::wav {
namespace {

// A value of bext's description in the iXML usage guidelines' form: lines
// "xNAME=value", where x is a writer's prefix letter (s, g, z, ...).
std::string DescriptionValue(const std::optional<Bext>& bext, const std::string& name) {
  if (!bext) return "";
  const std::string& d = bext->description;
  std::size_t at = 0;
  while (at < d.size()) {
    std::size_t end = d.find_first_of("\r\n", at);
    if (end == std::string::npos) end = d.size();
    const std::string line = d.substr(at, end - at);
    if (line.size() > name.size() + 1 && line.compare(1, name.size(), name) == 0 && line[name.size() + 1] == '=') {
      return line.substr(name.size() + 2);
    }
    at = end + 1;
  }
  return "";
}

}  // namespace

std::optional<std::uint64_t> Recording::time_reference(std::uint32_t file_rate) const {
  if (bext) return bext->time_reference;
  if (ixml && ixml->timestamp && (!ixml->timestamp_rate || *ixml->timestamp_rate == file_rate)) return ixml->timestamp;
  return std::nullopt;
}

std::optional<std::int64_t> Recording::day() const {
  return bext ? bext->origination_day() : std::nullopt;
}

std::string Recording::scene() const {
  return ixml && !ixml->scene.empty() ? ixml->scene : DescriptionValue(bext, "SCENE");
}
std::string Recording::take() const {
  return ixml && !ixml->take.empty() ? ixml->take : DescriptionValue(bext, "TAKE");
}
std::string Recording::tape() const {
  return ixml && !ixml->tape.empty() ? ixml->tape : DescriptionValue(bext, "TAPE");
}

std::string TimeOfDay(std::uint64_t samples, std::uint32_t rate) {
  if (rate == 0) return "";
  const std::uint64_t day = std::uint64_t{rate} * 86400;
  samples %= day;
  const std::uint64_t seconds = samples / rate;
  const std::uint64_t ms = samples % rate * 1000 / rate;
  char s[32];
  std::snprintf(s, sizeof s, "%u:%02u:%02u.%03u", static_cast<unsigned>(seconds / 3600),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60),
                static_cast<unsigned>(ms));
  return s;
}

}  // namespace corvane::wav
