/*
 * Runs the check command: parses the playlist, gathers the distinct addresses of the chosen
 * groups, probes them, prints a per-group summary or one JSON line per address, and may write a
 * playlist without the dead addresses and another of only the dead. Results are stored once per
 * distinct address; Checked::indexOf maps an address to its slot, and resultOf turns each channel
 * URL back into its result for every report.
 */
#include "check/playlist_check.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <vector>

#include "check/alive_playlist.h"
#include "check/replace_file.h"
#include "model/playlist_parser.h"

namespace velmaro {
namespace {

using Outcome = ProbeResult::Outcome;

// Rounds to whole seconds, then shows two units: 3725.4 gives 3725, "1h02m"; 75 gives "1m15s"; 42
// gives "42s". Seconds are dropped above an hour.
std::string duration(double seconds) {
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ldh%02ldm", total / 3600, total / 60 % 60);
  } else if (total >= 60) {
    std::snprintf(text, sizeof text, "%ldm%02lds", total / 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lds", total);
  }
  return text;
}

// One line redrawn in place: done / total, a bar, alive, dead, rate, time left.
class ProgressBar {
 public:
  explicit ProgressBar(std::FILE* err) : err_(err), started_(std::chrono::steady_clock::now()) {}

  // Rate and time left come from the time since construction. Example: 100 of 400 done after 20 s
  // is 5.0/s, and 300 left at that rate is "1m00s left". \r returns to the line start and \x1b[K
  // clears whatever a longer earlier line left behind.
  void draw(const ProbeProgress& p) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double rate = seconds > 0 ? static_cast<double>(p.done) / seconds : 0;
    constexpr size_t kWidth = 24;
    // Example: 100*24/400 fills 6 cells; an empty total shows a full bar instead of dividing by
    // zero.
    const size_t filled = p.total == 0 ? kWidth : p.done * kWidth / p.total;
    const std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '-');
    const std::string left =
        rate > 0 ? duration(static_cast<double>(p.total - p.done) / rate) + " left" : "";
    std::fprintf(err_, "\r%zu/%zu [%s] alive %zu dead %zu %.1f/s %s\x1b[K", p.done, p.total,
                 bar.c_str(), p.alive, p.dead, rate, left.c_str());
    std::fflush(err_);
  }
  // Ends the redrawn line so that the report starts on a fresh one.
  void end() { std::fputc('\n', err_); }

 private:
  std::FILE* err_;
  std::chrono::steady_clock::time_point started_;
};

const char* outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Alive:
      return "alive";
    case Outcome::Dead:
      return "dead";
    case Outcome::NotChecked:
      break;
  }
  return "not checked";
}

// channels, alive and dead count channels, while aliveSeconds and aliveAddresses count living
// addresses and give the group's mean answer time.
struct GroupCounts {
  size_t channels = 0;
  size_t alive = 0;  // channels with an address that answered
  size_t dead = 0;   // channels whose every checked address failed
  double aliveSeconds = 0;
  size_t aliveAddresses = 0;
};

// The channels checked: the groups asked for, else all.
struct Checked {
  QList<ChannelList> lists;
  std::vector<std::string> addresses;  // each once, in order of appearance
  std::unordered_map<std::string, size_t> indexOf;
};

// Group names are matched exactly as UTF-8, and an unnamed group as the empty string. emplace
// inserts only an address's first appearance, so each address gets one slot, its position in
// addresses; addresses that appear only in groups not asked for are never probed.
Checked checkedChannels(const QList<ChannelList>& lists, const std::vector<std::string>& groups) {
  Checked checked;
  for (const ChannelList& list : lists) {
    const std::string name = list.name.value_or(QString()).toStdString();
    if (!groups.empty() && std::find(groups.begin(), groups.end(), name) == groups.end()) continue;
    checked.lists.append(list);
    for (const Channel& channel : list.channels) {
      for (const QString& url : channel.urls) {
        const std::string address = url.toStdString();
        if (checked.indexOf.emplace(address, checked.addresses.size()).second) {
          checked.addresses.push_back(address);
        }
      }
    }
  }
  return checked;
}

// "(404, 0.12 s)": what the table shows beside an address.
std::string answerOf(const ProbeResult& r) {
  char text[48];
  std::snprintf(text, sizeof text, "(%ld, %.2f s)", r.httpStatus, r.seconds);
  return text;
}

// The summary per group, then the living addresses with a note and the dead channels.
template <typename ResultOf>
void printSummary(const QList<ChannelList>& lists, const std::vector<ProbeResult>& results,
                  const ResultOf& resultOf, std::FILE* out) {
  std::string deadList;
  std::string notes;
  for (const ChannelList& list : lists) {
    GroupCounts counts;
    const std::string group = list.name.value_or(QString()).toStdString();
    for (const Channel& channel : list.channels) {
      ++counts.channels;
      // A channel is alive with any living address, and dead only when none lives and at least one
      // is dead; with every address not checked it is neither and falls into the not checked
      // count.
      bool alive = false;
      bool dead = false;
      const std::string name = group + " / " + channel.name.value_or(QString()).toStdString();
      for (const QString& url : channel.urls) {
        const ProbeResult& r = resultOf(url);
        alive = alive || r.outcome == Outcome::Alive;
        dead = dead || r.outcome == Outcome::Dead;
        if (r.outcome == Outcome::Alive) {
          counts.aliveSeconds += r.seconds;
          ++counts.aliveAddresses;
        }
        if (!r.note.empty()) {
          notes +=
              "  " + name + "\n    " + url.toStdString() + " " + answerOf(r) + ": " + r.note + "\n";
        }
      }
      if (alive) ++counts.alive;
      if (alive || !dead) continue;
      ++counts.dead;
      deadList += "  " + name + "\n";
      // A dead channel lists every one of its addresses, not-checked ones included, each with its
      // reason.
      for (const QString& url : channel.urls) {
        const ProbeResult& r = resultOf(url);
        deadList += "    " + url.toStdString() + " " + answerOf(r) + ": " + r.reason + "\n";
      }
    }
    std::fprintf(out, "%s: %zu channels, %zu alive, %zu dead, %zu not checked", group.c_str(),
                 counts.channels, counts.alive, counts.dead,
                 counts.channels - counts.alive - counts.dead);
    if (counts.aliveAddresses > 0) {
      std::fprintf(out, ", %.2f s mean answer",
                   counts.aliveSeconds / static_cast<double>(counts.aliveAddresses));
    }
    std::fputc('\n', out);
  }
  size_t alive = 0;
  size_t dead = 0;
  // Counts distinct addresses, so an address shared by several channels counts once here but once
  // in each of its channels above.
  for (const ProbeResult& r : results) {
    alive += r.outcome == Outcome::Alive;
    dead += r.outcome == Outcome::Dead;
  }
  std::fprintf(out, "addresses: %zu, %zu alive, %zu dead, %zu not checked\n", results.size(), alive,
               dead, results.size() - alive - dead);
  if (!notes.empty()) std::fprintf(out, "alive with a note:\n%s", notes.c_str());
  if (!deadList.empty()) std::fprintf(out, "dead channels:\n%s", deadList.c_str());
}

// Writes one compact JSON object per line for each address of each channel, so a shared address
// appears once per channel with the same result; reason and note are added only when not empty.
template <typename ResultOf>
void printJson(const QList<ChannelList>& lists, const ResultOf& resultOf, std::FILE* out) {
  for (const ChannelList& list : lists) {
    for (const Channel& channel : list.channels) {
      for (const QString& url : channel.urls) {
        const ProbeResult& r = resultOf(url);
        QJsonObject line{{"group", list.name.value_or(QString())},
                         {"channel", channel.name.value_or(QString())},
                         {"address", url},
                         {"result", QString::fromLatin1(outcomeName(r.outcome))},
                         {"status", static_cast<qint64>(r.httpStatus)},
                         {"seconds", r.seconds}};
        if (!r.reason.empty()) line.insert("reason", QString::fromStdString(r.reason));
        if (!r.note.empty()) line.insert("note", QString::fromStdString(r.note));
        std::fprintf(out, "%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
      }
    }
  }
}

// An M3U of every dead address, under its channel's name and group, with a
// comment line giving the reason: the player reads it back (comment lines
// between an entry and its address are skipped), and a person can see why.
template <typename ResultOf>
std::string deadPlaylist(const QList<ChannelList>& lists, const ResultOf& resultOf) {
  std::string text = "#EXTM3U\n";
  for (const ChannelList& list : lists) {
    QString group = list.name.value_or(QString());
    // Double quotes become apostrophes so that the group-title value is not cut short.
    group.replace(QLatin1Char('"'), QLatin1Char('\''));
    for (const Channel& channel : list.channels) {
      for (const QString& url : channel.urls) {
        const ProbeResult& r = resultOf(url);
        if (r.outcome != Outcome::Dead) continue;
        std::string reason = r.reason;
        // Newlines become spaces so that the reason stays on its one comment line.
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        // simplified() collapses whitespace, newlines included, so the name fits on the #EXTINF
        // line.
        text += "#EXTINF:-1 group-title=\"" + group.toStdString() + "\"," +
                channel.name.value_or(QString()).simplified().toStdString() + "\n# dead " +
                answerOf(r) + ": " + reason + "\n" + url.toStdString() + "\n";
      }
    }
  }
  return text;
}

bool write(const std::string& path, std::string_view bytes, std::FILE* err) {
  // replaceFile gives an error message on failure and nothing on success.
  if (const std::optional<std::string> error = replaceFile(path, bytes)) {
    std::fprintf(err, "velmaro-playlist: cannot write %s: %s\n", path.c_str(), error->c_str());
    return false;
  }
  return true;
}

}  // namespace

int checkPlaylist(std::string_view text, std::string_view undefinedGroup, const Cipher& cipher,
                  const CheckOptions& options, std::FILE* out, std::FILE* err) {
  PlaylistParser parser(cipher);
  if (parser.parse(text, undefinedGroup) != PlaylistParser::Status::Groups) {
    std::fprintf(err, "velmaro-playlist: no channels found\n");
    return 2;
  }
  // A shared address is probed once.
  const Checked checked = checkedChannels(parser.channelLists(), options.groups);
  if (checked.lists.isEmpty()) {
    std::fprintf(err, "velmaro-playlist: no channels in the groups asked for\n");
    return 2;
  }

  ProgressBar bar(err);
  const std::vector<ProbeResult> results =
      probeAddresses(checked.addresses, options.probe, [&](const ProbeProgress& p) {
        if (options.progressBar) bar.draw(p);
      });
  if (options.progressBar) bar.end();
  // at() cannot miss here, because every URL passed comes from checked.lists, whose addresses all
  // went into indexOf.
  auto resultOf = [&](const QString& url) -> const ProbeResult& {
    return results[checked.indexOf.at(url.toStdString())];
  };

  bool anyDead = false;
  for (const ProbeResult& r : results) anyDead = anyDead || r.outcome == Outcome::Dead;
  if (options.json) {
    printJson(checked.lists, resultOf, out);
  } else {
    printSummary(checked.lists, results, resultOf, out);
  }

  bool written = true;
  if (!options.writeAlive.empty()) {
    // The original text is rewritten, so groups outside the check stay whole; an address with no
    // slot is never called dead.
    const std::string cleaned = withoutDeadAddresses(text, cipher, [&](const std::string& address) {
      auto it = checked.indexOf.find(address);
      return it != checked.indexOf.end() && results[it->second].outcome == Outcome::Dead;
    });
    written = write(options.writeAlive, cleaned, err);
  }
  if (!options.writeDead.empty()) {
    // write comes first in the &&, so the dead playlist is still written when the alive one
    // failed.
    written = write(options.writeDead, deadPlaylist(checked.lists, resultOf), err) && written;
  }
  // A failed write outranks dead addresses in the exit status.
  if (!written) return 2;
  return anyDead ? 1 : 0;
}

}  // namespace velmaro
