/*
 * Builds the keys matching compares and a first-claim-wins index of guide channels, filed by id
 * key and by each display-name key. Lookups try the id before any name.
 */
#include "guide/guide_match.h"

namespace velmaro {

QString guideNameKey(const QString& name) { return name.simplified().toCaseFolded(); }

QString guideIdKey(const QString& id) { return id.trimmed().toCaseFolded(); }

QString guideTvgNameKey(const QString& tvgName) {
  QString spaced = tvgName;
  // Example: "BBC_One " becomes "bbc one".
  return guideNameKey(spaced.replace(QLatin1Char('_'), QLatin1Char(' ')));
}

void GuideMatchIndex::add(qint64 channel, const QString& id, const QStringList& displayNames) {
  const QString idKey = guideIdKey(id);
  // Blank keys are never filed, and a key already claimed keeps its first channel.
  if (!idKey.isEmpty() && !byId_.contains(idKey)) byId_.insert(idKey, channel);
  for (const QString& displayName : displayNames) {
    const QString key = guideNameKey(displayName);
    if (!key.isEmpty() && !byName_.contains(key)) byName_.insert(key, channel);
  }
}

std::optional<qint64> GuideMatchIndex::matchId(const QString& tvgId) const {
  const QString key = guideIdKey(tvgId);
  if (key.isEmpty()) return std::nullopt;
  const auto found = byId_.constFind(key);
  if (found == byId_.constEnd()) return std::nullopt;
  return *found;
}

std::optional<qint64> GuideMatchIndex::matchName(const QString& tvgName,
                                                 const QString& name) const {
  // The tvg-name key is tried before the channel's own name; a blank key is skipped, so empty
  // names never match.
  for (const QString& key : {guideTvgNameKey(tvgName), guideNameKey(name)}) {
    if (key.isEmpty()) continue;
    const auto found = byName_.constFind(key);
    if (found != byName_.constEnd()) return *found;
  }
  return std::nullopt;
}

std::optional<qint64> GuideMatchIndex::match(const QString& tvgId, const QString& tvgName,
                                             const QString& name) const {
  if (auto byId = matchId(tvgId)) return byId;
  return matchName(tvgName, name);
}

}  // namespace velmaro
