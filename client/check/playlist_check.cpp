#include "check/playlist_check.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <fstream>
#include <map>
#include <unordered_map>
#include <vector>

#include "check/alive_playlist.h"
#include "model/playlist_parser.h"

namespace velmaro {
namespace {

using Outcome = ProbeResult::Outcome;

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

  void draw(const ProbeProgress& p) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double rate = seconds > 0 ? static_cast<double>(p.done) / seconds : 0;
    constexpr size_t kWidth = 24;
    const size_t filled = p.total == 0 ? kWidth : p.done * kWidth / p.total;
    const std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '-');
    const std::string left =
        rate > 0 ? duration(static_cast<double>(p.total - p.done) / rate) + " left" : "";
    std::fprintf(err_, "\r%zu/%zu [%s] alive %zu dead %zu %.1f/s %s\x1b[K", p.done, p.total,
                 bar.c_str(), p.alive, p.dead, rate, left.c_str());
    std::fflush(err_);
  }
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

struct GroupCounts {
  size_t channels = 0;
  size_t alive = 0;  // channels with an address that answered
  size_t dead = 0;   // channels whose every checked address failed
};

}  // namespace

int checkPlaylist(std::string_view text, std::string_view undefinedGroup,
                  const CheckOptions& options, std::FILE* out, std::FILE* err) {
  PlaylistParser parser;
  if (parser.parse(text, undefinedGroup) != PlaylistParser::Status::Groups) {
    std::fprintf(err, "velmaro-playlist: no channels found\n");
    return 2;
  }
  const QList<ChannelList> lists = parser.channelLists();
  // A shared address is probed once.
  std::vector<std::string> addresses;
  std::unordered_map<std::string, size_t> indexOf;
  for (const ChannelList& list : lists) {
    for (const Channel& channel : list.channels) {
      for (const QString& url : channel.urls) {
        const std::string address = url.toStdString();
        if (indexOf.emplace(address, addresses.size()).second) addresses.push_back(address);
      }
    }
  }

  ProgressBar bar(err);
  const std::vector<ProbeResult> results =
      probeAddresses(addresses, options.probe, [&](const ProbeProgress& p) {
        if (options.progressBar) bar.draw(p);
      });
  if (options.progressBar) bar.end();
  auto resultOf = [&](const QString& url) -> const ProbeResult& {
    return results[indexOf.at(url.toStdString())];
  };

  bool anyDead = false;
  for (const ProbeResult& r : results) anyDead = anyDead || r.outcome == Outcome::Dead;
  if (options.json) {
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
          std::fprintf(out, "%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        }
      }
    }
  } else {
    std::string deadList;
    for (const ChannelList& list : lists) {
      GroupCounts counts;
      const QByteArray group = list.name.value_or(QString()).toUtf8();
      for (const Channel& channel : list.channels) {
        ++counts.channels;
        bool alive = false;
        bool dead = false;
        for (const QString& url : channel.urls) {
          alive = alive || resultOf(url).outcome == Outcome::Alive;
          dead = dead || resultOf(url).outcome == Outcome::Dead;
        }
        if (alive) ++counts.alive;
        if (alive || !dead) continue;
        ++counts.dead;
        deadList += "  " + group.toStdString() + " / " +
                    channel.name.value_or(QString()).toStdString() + "\n";
        for (const QString& url : channel.urls) {
          deadList += "    " + url.toStdString() + ": " + resultOf(url).reason + "\n";
        }
      }
      std::fprintf(out, "%s: %zu channels, %zu alive, %zu dead, %zu not checked\n",
                   group.constData(), counts.channels, counts.alive, counts.dead,
                   counts.channels - counts.alive - counts.dead);
    }
    size_t alive = 0;
    size_t dead = 0;
    for (const ProbeResult& r : results) {
      alive += r.outcome == Outcome::Alive;
      dead += r.outcome == Outcome::Dead;
    }
    std::fprintf(out, "addresses: %zu, %zu alive, %zu dead, %zu not checked\n", results.size(),
                 alive, dead, results.size() - alive - dead);
    if (!deadList.empty()) std::fprintf(out, "dead channels:\n%s", deadList.c_str());
  }

  if (!options.writeAlive.empty()) {
    const std::string cleaned = withoutDeadAddresses(text, [&](const std::string& address) {
      auto it = indexOf.find(address);
      return it != indexOf.end() && results[it->second].outcome == Outcome::Dead;
    });
    std::ofstream file(options.writeAlive, std::ios::binary | std::ios::trunc);
    file.write(cleaned.data(), static_cast<std::streamsize>(cleaned.size()));
    file.close();
    if (!file) {
      std::fprintf(err, "velmaro-playlist: cannot write %s\n", options.writeAlive.c_str());
      return 2;
    }
  }
  return anyDead ? 1 : 0;
}

}  // namespace velmaro
