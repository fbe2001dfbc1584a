/*
 * Turns a line setting's text into a LineSetting and back, and picks the setting a port uses from
 * the explicit text, a handed-over line and a fallback. Parsing cuts the kind off at the first
 * comma, walks the options in any order, and checks which of them go together only once all are
 * read. Formatting writes one fixed order, so texts that mean the same come out alike. Choosing
 * builds on parsing and fills in a door32 setting from the handed-over line. Nothing is kept
 * between calls: a refusal is an empty result plus a message.
 */
#include "line/line_setting.h"

#include <array>

namespace line {

namespace {

constexpr std::string_view kDescriptorPrefix = "fd:";
constexpr std::size_t kMaxDigits = 9;  // keeps a descriptor number inside int

// A run of 1..max_digits decimal digits, or nothing.
std::optional<int> ParseDigits(std::string_view text, std::size_t max_digits) {
  // The length is checked before any arithmetic, so the sum below cannot overflow: nine digits
  // reach 999999999 at most, which fits an int. Leading zeros count towards the length.
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<LineSetting> ParseLineSetting(std::string_view text, std::string* error) {
  std::string ignored;
  // A caller may pass null when it does not want the message; the stand-by string lets every
  // refusal below write without a check.
  if (error == nullptr) error = &ignored;

  // Without a comma, find gives npos, and substr(0, npos) takes the whole text as the kind.
  std::size_t comma = text.find(',');
  std::string_view kind = text.substr(0, comma);
  std::string_view options = comma == std::string_view::npos ? "" : text.substr(comma + 1);

  LineSetting setting;
  if (kind.empty()) {
    *error =
        text.empty() ? "no line given" : std::string(text) + ": no line given before the options";
    return std::nullopt;
  }
  if (kind == "stdio") {
    setting.kind = LineKind::kStdio;
  } else if (kind == "none") {
    setting.kind = LineKind::kNone;
  } else if (kind == "door32") {
    setting.kind = LineKind::kDoor32;
  } else if (kind.substr(0, kDescriptorPrefix.size()) == kDescriptorPrefix) {
    std::optional<int> fd = ParseDigits(kind.substr(kDescriptorPrefix.size()), kMaxDigits);
    if (!fd) {
      *error = std::string(text) + ": not a descriptor number";
      return std::nullopt;
    }
    setting.kind = LineKind::kDescriptor;
    setting.descriptor = *fd;
  } else {
    // Whatever matches no keyword is taken as a path and not checked here, so "ttyS0" or a keyword
    // in capitals becomes a device name.
    setting.kind = LineKind::kDevice;
    setting.path = std::string(kind);
  }

  bool seen_telnet = false;
  bool seen_negotiated = false;
  bool seen_utf8 = false;
  bool seen_stall = false;
  // comma tells whether another option follows, not whether options has text left. For "fd:5," the
  // loop therefore runs once with an empty option, which is refused as unknown.
  while (comma != std::string_view::npos) {
    comma = options.find(',');
    std::string_view option = options.substr(0, comma);
    options = comma == std::string_view::npos ? "" : options.substr(comma + 1);
    bool* seen = nullptr;
    if (option == "telnet") {
      seen = &seen_telnet;
    } else if (option == "negotiated") {
      seen = &seen_negotiated;
    } else if (option == "utf8" || option == "utf8=auto") {
      // Both spellings share one flag, so "utf8,utf8=auto" is refused as a repeat rather than the
      // last one winning.
      seen = &seen_utf8;
      setting.utf8 = option == "utf8" ? Utf8Mode::kOn : Utf8Mode::kAuto;
    } else if (option.substr(0, 6) == "stall=") {
      seen = &seen_stall;
      // Five digits are enough for the top value 86400; 123456 fails on length and 86401 on the
      // range test.
      std::optional<int> seconds = ParseDigits(option.substr(6), 5);
      if (!seconds || *seconds > kMaxStallSeconds) {
        *error =
            std::string(text) + ": stall= takes seconds, 0 to " + std::to_string(kMaxStallSeconds);
        return std::nullopt;
      }
      setting.stall_seconds = *seconds;
    } else {
      *error = std::string(text) + ": unknown option \"" + std::string(option) + "\"";
      return std::nullopt;
    }
    // seen is set here, since an unknown option has already returned. The message cuts the option
    // at "=", so a repeated "stall=2" is reported as "stall".
    if (*seen) {
      *error = std::string(text) + ": option \"" + std::string(option.substr(0, option.find('='))) +
               "\" given twice";
      return std::nullopt;
    }
    *seen = true;
  }

  // These checks wait until the loop ends because options come in any order: "negotiated,telnet"
  // is as good as "telnet,negotiated".
  const bool telnet_allowed =
      setting.kind == LineKind::kDescriptor || setting.kind == LineKind::kStdio;
  if (seen_telnet && !telnet_allowed) {
    *error = std::string(text) + ": the telnet option is for fd: and stdio lines only" +
             (setting.kind == LineKind::kDoor32 ? " (door32 takes it from DOOR32.SYS)" : "");
    return std::nullopt;
  }
  if (seen_negotiated && !seen_telnet) {
    *error = std::string(text) + ": the negotiated option goes with telnet";
    return std::nullopt;
  }
  if (seen_telnet)
    setting.telnet = seen_negotiated ? TelnetMode::kNegotiated : TelnetMode::kNegotiate;
  return setting;
}

std::string FormatLineSetting(const LineSetting& setting) {
  std::string text;
  switch (setting.kind) {
    case LineKind::kDevice:
      text = setting.path;
      break;
    case LineKind::kDescriptor:
      text = std::string(kDescriptorPrefix) + std::to_string(setting.descriptor);
      break;
    case LineKind::kStdio:
      text = "stdio";
      break;
    case LineKind::kNone:
      text = "none";
      break;
    case LineKind::kDoor32:
      text = "door32";
      break;
  }
  // Both telnet modes write "telnet"; the negotiated one adds its own word after it, as the parser
  // refuses that word alone.
  if (setting.telnet != TelnetMode::kOff) text += ",telnet";
  if (setting.telnet == TelnetMode::kNegotiated) text += ",negotiated";
  if (setting.utf8 == Utf8Mode::kOn) text += ",utf8";
  if (setting.utf8 == Utf8Mode::kAuto) text += ",utf8=auto";
  // Zero differs from the default of 60, so it is written out as "stall=0" and survives the round
  // trip.
  if (setting.stall_seconds != kDefaultStallSeconds) {
    text += ",stall=" + std::to_string(setting.stall_seconds);
  }
  return text;
}

std::optional<LineSetting> ChooseLineSetting(std::optional<std::string_view> explicit_text,
                                             std::optional<InheritedHandle> inherited,
                                             std::string_view fallback, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  LineSetting handed_over;
  // Standard input and output is tested first; the handle's descriptor and telnet fields are then
  // ignored.
  if (inherited && inherited->standard_io) {
    handed_over.kind = LineKind::kStdio;
  } else if (inherited) {
    handed_over.kind = LineKind::kDescriptor;
    handed_over.descriptor = inherited->descriptor;
    handed_over.telnet = inherited->telnet ? TelnetMode::kNegotiated : TelnetMode::kOff;
  }
  // Only an absent text counts as unset. An empty one goes to the parser and is refused, without
  // falling back to the inherited line.
  if (!explicit_text) {
    if (inherited) return handed_over;
    return ParseLineSetting(fallback, error);
  }
  std::optional<LineSetting> chosen = ParseLineSetting(*explicit_text, error);
  if (!chosen || chosen->kind != LineKind::kDoor32) return chosen;
  if (!inherited) {
    *error = std::string(*explicit_text) + ": no DOOR32.SYS handle was handed over";
    return std::nullopt;
  }
  // Only these two options carry over, as the parser lets door32 take no others. With descriptor 7
  // on telnet, "door32,utf8,stall=30" gives descriptor 7, negotiated telnet, UTF-8 on and 30
  // seconds.
  handed_over.utf8 = chosen->utf8;
  handed_over.stall_seconds = chosen->stall_seconds;
  return handed_over;
}

}  // namespace line
