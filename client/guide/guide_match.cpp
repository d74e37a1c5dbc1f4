#include "guide/guide_match.h"

namespace velmaro {

QString guideNameKey(const QString& name) { return name.simplified().toCaseFolded(); }

void GuideMatchIndex::add(qint64 channel, const QString& id, const QStringList& displayNames) {
  if (!id.isEmpty() && !byId_.contains(id)) byId_.insert(id, channel);
  for (const QString& displayName : displayNames) {
    const QString key = guideNameKey(displayName);
    if (!key.isEmpty() && !byName_.contains(key)) byName_.insert(key, channel);
  }
}

std::optional<qint64> GuideMatchIndex::match(const QString& tvgId, const QString& tvgName,
                                             const QString& name) const {
  if (!tvgId.isEmpty()) {
    const auto found = byId_.constFind(tvgId);
    if (found != byId_.constEnd()) return *found;
  }
  for (const QString* candidate : {&tvgName, &name}) {
    if (candidate->isEmpty()) continue;
    const auto found = byName_.constFind(guideNameKey(*candidate));
    if (found != byName_.constEnd()) return *found;
  }
  return std::nullopt;
}

}  // namespace velmaro
