#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmaro {

// A display name as matching compares it: case folded, white space at the
// ends dropped and every run of it inside made one space.
QString guideNameKey(const QString& name);
// A channel id as matching compares it: case folded, white space at the ends
// dropped (players match "BBC1.uk " to "bbc1.uk").
QString guideIdKey(const QString& id);
// A tvg-name as matching compares it: as a display name, with '_' read as a
// space, since playlists write names that way where blanks break tools.
QString guideTvgNameKey(const QString& tvgName);

// Finds the guide channel of a playlist channel: by its tvg-id equal to a
// guide channel's id; else by its tvg-name, else by its own name, equal to
// one of a guide channel's display names as the keys above compare them. The
// first guide channel to claim an id or a name keeps it.
class GuideMatchIndex {
 public:
  void add(qint64 channel, const QString& id, const QStringList& displayNames);
  std::optional<qint64> match(const QString& tvgId, const QString& tvgName,
                              const QString& name) const;
  // The two halves of match, for choosing among several guides.
  std::optional<qint64> matchId(const QString& tvgId) const;
  std::optional<qint64> matchName(const QString& tvgName, const QString& name) const;
  qsizetype size() const { return byId_.size(); }

 private:
  QHash<QString, qint64> byId_;
  QHash<QString, qint64> byName_;
};

}  // namespace velmaro
