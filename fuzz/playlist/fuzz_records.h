/*
 * Shared helpers for the playlist fuzz targets. They render channel lists as text so two readings
 * can be compared, read groups JSON through Qt's classes as a reference, and fail by aborting so
 * the fuzzer keeps the input.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "model/channel.h"

namespace velmaro::fuzz {

inline QString describe(const QList<ChannelList>& lists) {
  // Quotes a present value and writes "-" for an absent one, so an absent name and an empty name
  // render differently.
  auto optional = [](const std::optional<QString>& text) {
    return text ? QLatin1Char('"') + *text + QLatin1Char('"') : QStringLiteral("-");
  };
  QString out;
  for (const ChannelList& list : lists) {
    out += optional(list.name) + QLatin1Char('\n');
    for (const Channel& channel : list.channels) {
      out += optional(channel.name) + QLatin1Char(' ') + optional(channel.group) +
             QLatin1Char(' ') + QString::number(channel.urls.size()) + QLatin1Char(':') +
             channel.urls.join(QLatin1Char('|')) + QLatin1Char('\n');
    }
  }
  return out;
}

// The reference reading through Qt's JSON classes and the records' fromJson.
inline std::optional<QList<ChannelList>> readThroughQt(std::string_view json) {
  QJsonParseError error;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
  // A parse error, a top level that is not an array, an element that is not an object, or one that
  // fromJson refuses each makes the whole reading nullopt.
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  QList<ChannelList> lists;
  for (const QJsonValue& value : document.array()) {
    if (!value.isObject()) return std::nullopt;
    auto list = ChannelList::fromJson(value.toObject());
    if (!list) return std::nullopt;
    lists.push_back(std::move(*list));
  }
  return lists;
}

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace velmaro::fuzz
