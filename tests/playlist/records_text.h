#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "model/channel.h"

namespace velmaro::test {

// Records as one readable text, so two readings compare in one assertion
// and a mismatch shows where.
inline QString describe(const QList<ChannelList>& lists) {
  auto optional = [](const std::optional<QString>& text) {
    return text ? QLatin1Char('"') + *text + QLatin1Char('"') : QStringLiteral("absent");
  };
  QString out;
  for (const ChannelList& list : lists) {
    out += QStringLiteral("group ") + optional(list.name) + QLatin1Char('\n');
    for (const Channel& channel : list.channels) {
      out += QStringLiteral("  channel ") + optional(channel.name) + QStringLiteral(" in ") +
             optional(channel.group) + QStringLiteral(": [") +
             channel.urls.join(QStringLiteral("|")) + QStringLiteral("]\n");
    }
  }
  return out;
}

}  // namespace velmaro::test
