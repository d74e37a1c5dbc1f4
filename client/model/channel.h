#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

namespace velmaro {

struct Channel {
  std::optional<QString> name;
  std::optional<QString> group;
  QStringList urls;

  // nullopt when a field has the wrong JSON type. The result may have no
  // address; ChannelList drops such channels.
  static std::optional<Channel> fromJson(const QJsonObject& object);
};

struct ChannelList {
  std::optional<QString> name;
  QList<Channel> channels;

  static std::optional<ChannelList> fromJson(const QJsonObject& object);
};

// One play source of the account, as the server lists it.
struct MyChannelList {
  QString id;
  QString user_id;
  int from = 0;  // a protocol::Origin code; 0 when the record has none
  QString name;
  QString url;
  QString content;
  QString share_code;
  int state = 0;

  static std::optional<MyChannelList> fromJson(const QJsonObject& object);
};

// "urls" as stored: addresses joined with ","; "" means none; no trimming.
// A "," inside an address (a user agent's "(KHTML, like Gecko)") is written
// "\,", and a "\" as "\\", so that the join can be undone exactly; this is
// the one reader of that form, for the player and the playlist check alike.
QStringList splitUrls(const QString& joined);

// Appends address to out in the stored form that splitUrls reads back
// (stored_address.cpp, which needs no Qt).
void appendStoredAddress(std::string& out, std::string_view address);
// Whether appendStoredAddress would change address.
bool needsStoredEscape(std::string_view address);

}  // namespace velmaro
