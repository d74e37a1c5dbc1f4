/*
 * Turns the XMLTV start and stop text of a guide, a timestamp of 8, 10, 12 or 14 digits optionally
 * followed by a zone, into seconds since 1970-01-01 UTC. parseXmltvTime trims the text, reads the
 * date fields with digits, and rejects out-of-range values. It then hands what follows the digits
 * to zoneOffset and combines daysFromCivil with the time of day, less the zone's offset. A failure
 * gives nullopt, and unknownZone tells a zone name missing from kZones apart from every other
 * failure.
 */
#include <array>

#include "guide/xmltv_reader.h"

namespace velmaro {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
qint64 daysFromCivil(int year, int month, int day) {
  // Counts years from March, so the leap day falls at the end of a year. Traced for 1970-01-01:
  // year becomes 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 * 146097 +
  // 135080 - 719468 gives 0.
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return qint64{era} * 146097 + dayOfEra - 719468;
}

// month must already be in 1..12, or kDays is indexed out of range.
int daysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<size_t>(month - 1)];
}

// Fails when fewer than count characters remain or any of them is not a digit; out may then hold a
// partial value.
bool digits(std::string_view text, size_t at, size_t count, int& out) {
  if (text.size() < at + count) return false;
  out = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Zone names in use in published guides whose offset never changes with the
// season; names shared by zones of different offsets (IST, CST in China and
// America, BST...) are read as the one guides use most.
struct NamedZone {
  std::string_view name;
  int minutes;
};
// Lookup is by exact match on the upper-cased name, so each name here must be upper case to be
// found.
constexpr std::array<NamedZone, 42> kZones{{
    {"UTC", 0},    {"GMT", 0},    {"Z", 0},      {"UT", 0},     {"WET", 0},     {"WEST", 60},
    {"BST", 60},   {"IST", 330},  {"CET", 60},   {"CEST", 120}, {"MET", 60},    {"MEST", 120},
    {"EET", 120},  {"EEST", 180}, {"MSK", 180},  {"TRT", 180},  {"GST", 240},   {"PKT", 300},
    {"ICT", 420},  {"WIB", 420},  {"HKT", 480},  {"SGT", 480},  {"AWST", 480},  {"PHT", 480},
    {"JST", 540},  {"KST", 540},  {"ACST", 570}, {"ACDT", 630}, {"AEST", 600},  {"AEDT", 660},
    {"NZST", 720}, {"NZDT", 780}, {"EST", -300}, {"EDT", -240}, {"CST", -360},  {"CDT", -300},
    {"MST", -420}, {"MDT", -360}, {"PST", -480}, {"PDT", -420}, {"AKST", -540}, {"HST", -600},
}};

// The offset east of UTC in seconds; nullopt when the zone is not one of
// the forms XMLTV allows. Unknown names set unknownName.
std::optional<qint64> zoneOffset(std::string_view zone, bool& unknownName) {
  // No zone at all is read as UTC.
  if (zone.empty()) return 0;
  if (zone[0] == '+' || zone[0] == '-') {
    int hours = 0, minutes = 0;
    // Accepted numeric forms are +HH, +HHMM and +HH:MM, with either sign; "+0530" gives 19800 and
    // "-08" gives -28800.
    const bool valid =
        (zone.size() == 3 && digits(zone, 1, 2, hours)) ||
        (zone.size() == 5 && digits(zone, 1, 2, hours) && digits(zone, 3, 2, minutes)) ||
        (zone.size() == 6 && zone[3] == ':' && digits(zone, 1, 2, hours) &&
         digits(zone, 4, 2, minutes));
    // A malformed numeric zone fails without setting unknownName, since it is not a name.
    if (!valid || hours > 14 || minutes > 59) return std::nullopt;
    return qint64{hours * 3600 + minutes * 60} * (zone[0] == '-' ? -1 : 1);
  }
  std::string upper;
  for (const char c : zone) {
    // Names are letters only and at most six long, compared without regard to case, so "cest"
    // matches CEST.
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) || upper.size() >= 6) {
      return std::nullopt;
    }
    upper += static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
  }
  for (const NamedZone& named : kZones) {
    if (named.name == upper) return qint64{named.minutes} * 60;
  }
  // Only a well-formed name that is absent from kZones reaches here.
  unknownName = true;
  return std::nullopt;
}

}  // namespace

std::optional<qint64> parseXmltvTime(std::string_view text, bool* unknownZone) {
  // Cleared first, so it stays false for every failure except an unknown zone name.
  if (unknownZone) *unknownZone = false;
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  size_t length = 0;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
  // The digit run must stop exactly after the date, hour, minute or second, so "2024031512" passes
  // and nine digits fail.
  if (length != 8 && length != 10 && length != 12 && length != 14) return std::nullopt;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The returns are not checked because the run of digits has already been measured to cover each
  // field read.
  digits(text, 0, 4, year);
  digits(text, 4, 2, month);
  digits(text, 6, 2, day);
  if (length >= 10) digits(text, 8, 2, hour);
  if (length >= 12) digits(text, 10, 2, minute);
  if (length >= 14) digits(text, 12, 2, second);
  // Short-circuit order matters: month is range-checked before daysInMonth indexes its table with
  // it. Hours, minutes and seconds left out stay 0, and a second of 60 counts as the next minute's
  // first second.
  if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  // Trailing spaces are already gone, so the zone is whatever follows the digits, less any leading
  // spaces.
  std::string_view zone = text.substr(length);
  while (!zone.empty() && isSpace(zone.front())) zone.remove_prefix(1);
  bool unknownName = false;
  const auto offset = zoneOffset(zone, unknownName);
  if (!offset) {
    if (unknownZone) *unknownZone = unknownName;
    return std::nullopt;
  }
  // The offset is east of UTC, so it is subtracted: "197001010100 +0100" gives 0 + 3600 - 3600 =
  // 0. A zone east of UTC on 1970-01-01 can make the result negative.
  return daysFromCivil(year, month, day) * 86400 + qint64{hour} * 3600 + qint64{minute} * 60 +
         second - *offset;
}

}  // namespace velmaro
