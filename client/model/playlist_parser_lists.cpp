// The parsed groups as the player's records (Qt strings): apart from the
// JSON writer, so that the command-line tool links the parser without Qt.
#include <string>
#include <vector>

#include "model/channel.h"
#include "model/groups_json.h"
#include "model/playlist_parser.h"

namespace velmaro {

QList<ChannelList> PlaylistParser::channelLists() const {
  orderByGroup();
  auto toQString = [](std::string_view s) { return textFromUtf8(s); };
  QList<ChannelList> lists;
  lists.reserve(static_cast<qsizetype>(groups_.size()));
  std::vector<QString> groupNames;
  groupNames.reserve(groups_.size());
  for (const GroupEntry& group : groups_) groupNames.push_back(toQString(group.name));
  std::string joined;
  for (size_t g = 0; g < groups_.size(); ++g) {
    ChannelList list;
    list.name = groupNames[g];
    const size_t end = groups_[g].firstInOrder + groups_[g].channelCount;
    for (size_t i = groups_[g].firstInOrder; i < end; ++i) {
      const uint32_t c = byGroup_[i];
      const ChannelEntry& entry = channels_[c];
      joined.clear();
      for (uint32_t a = entry.firstAddress; a != UINT32_MAX; a = addresses_[a].next) {
        if (a != entry.firstAddress) joined.push_back(',');
        joined.append(addressAt(a));
      }
      // Read back, a joined address list splits at every comma, also at one
      // that was inside an address; the records follow the stored form.
      Channel channel;
      channel.name = toQString(channelName(c));
      channel.group = groupNames[entry.group];
      channel.urls = splitUrls(toQString(joined));
      if (!channel.urls.isEmpty()) list.channels.push_back(std::move(channel));
    }
    lists.push_back(std::move(list));
  }
  return lists;
}

}  // namespace velmaro
