#include "model/groups_json.h"

#include <cmath>
#include <cstring>
#include <string>

#include "velmaro/crypto.h"

namespace velmaro {
namespace {

constexpr int kMaxDepth = 1024;  // as deep as QJsonDocument goes

enum class Kind { Missing, Null, Text, Other };

class Reader {
 public:
  explicit Reader(std::string_view json) : p_(json.data()), end_(json.data() + json.size()) {}

  std::optional<QList<ChannelList>> groups() {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    skipSpace();
    if (!take('[')) return std::nullopt;
    QList<ChannelList> lists;
    skipSpace();
    if (!take(']')) {
      do {
        skipSpace();
        ChannelList list;
        if (!channelList(list)) return std::nullopt;
        lists.push_back(std::move(list));
        skipSpace();
      } while (take(','));
      if (!take(']')) return std::nullopt;
    }
    skipSpace();
    if (p_ != end_) return std::nullopt;
    return lists;
  }

 private:
  // Wrong types are noted, not returned at once: a later key of the same name
  // overrides an earlier one, as in QJsonObject, and may set things right.
  bool channelList(ChannelList& list) {
    Kind nameKind = Kind::Missing;
    QString name;
    bool channelsTyped = true;
    QList<Channel> channels;
    auto onKey = [&](std::string_view key) {
      if (key == "name") return textOrNull(nameKind, name, 3);
      if (key != "channels") return skipValue(3);
      channels.clear();
      channelsTyped = true;
      if (peek('n')) return literal("null");
      if (!peek('[')) {
        channelsTyped = false;
        return skipValue(3);
      }
      return channelArray(channels, channelsTyped);
    };
    if (!object(onKey) || nameKind == Kind::Other || !channelsTyped) return false;
    if (nameKind == Kind::Text) list.name = std::move(name);
    list.channels = std::move(channels);
    return true;
  }

  bool channelArray(QList<Channel>& channels, bool& typed) {
    if (!take('[')) return false;
    skipSpace();
    if (take(']')) return true;
    do {
      skipSpace();
      if (!peek('{')) {
        typed = false;
        if (!skipValue(4)) return false;
      } else {
        Channel channel;
        if (!readChannel(channel, typed)) return false;
        if (!channel.urls.isEmpty()) channels.push_back(std::move(channel));
      }
      skipSpace();
    } while (take(','));
    return take(']');
  }

  bool readChannel(Channel& channel, bool& typed) {
    Kind nameKind = Kind::Missing, groupKind = Kind::Missing, urlsKind = Kind::Missing;
    QString name, group, urls;
    auto onKey = [&](std::string_view key) {
      if (key == "name") return textOrNull(nameKind, name, 5);
      if (key == "group") return textOrNull(groupKind, group, 5);
      if (key == "urls") return textOrNull(urlsKind, urls, 5);
      return skipValue(5);
    };
    if (!object(onKey)) return false;
    if (nameKind == Kind::Other || groupKind == Kind::Other || urlsKind == Kind::Other) {
      typed = false;
      return true;
    }
    if (nameKind == Kind::Text) channel.name = std::move(name);
    if (groupKind == Kind::Text) channel.group = shareGroup(std::move(group));
    channel.urls = splitUrls(urlsKind == Kind::Text ? urls : QString());
    return true;
  }

  // Channels of one group name it over and over; one shared copy serves them all.
  QString shareGroup(QString group) {
    if (group != lastGroup_) lastGroup_ = std::move(group);
    return lastGroup_;
  }

  // Calls onKey for every key; a later key of the same name overrides an
  // earlier one, as in QJsonObject.
  template <class OnKey>
  bool object(const OnKey& onKey) {
    if (!take('{')) return false;
    skipSpace();
    if (take('}')) return true;
    do {
      skipSpace();
      if (!rawString(key_)) return false;
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      if (!onKey(std::string_view(key_))) return false;
      skipSpace();
    } while (take(','));
    return take('}');
  }

  // depth: the nesting level a container in this place would have.
  bool textOrNull(Kind& kind, QString& out, int depth) {
    if (peek('n')) {
      kind = Kind::Null;
      out.clear();
      return literal("null");
    }
    if (!peek('"')) {
      kind = Kind::Other;
      return skipValue(depth);
    }
    kind = Kind::Text;
    return string(out);
  }

  // Strings: plain UTF-8 runs are decoded in one go; escapes are applied as
  // UTF-16 units, so a lone surrogate escape survives as QJsonDocument keeps it.
  bool string(QString& out) {
    if (!take('"')) return false;
    out.clear();
    const char* run = p_;
    while (true) {
      const char* stop = run;
      while (stop < end_ && *stop != '"' && *stop != '\\') ++stop;
      if (stop == end_) return false;
      if (*stop == '"' && run == p_ && out.isEmpty()) {
        out = QString::fromUtf8(run, stop - run);
        p_ = stop + 1;
        return true;
      }
      appendRun(out, run, stop);
      p_ = stop + 1;
      if (*stop == '"') return true;
      char16_t unit = 0;
      if (!escape(unit)) return false;
      out.append(QChar(unit));
      run = p_;
    }
  }

  // QString::fromUtf8 drops a byte order mark at the start; QJsonDocument
  // does the same for a string without escapes (the fast path above) but keeps
  // it anywhere in one with escapes, and so do we.
  static void appendRun(QString& out, const char* run, const char* stop) {
    while (stop - run >= 3 && std::memcmp(run, "\xEF\xBB\xBF", 3) == 0) {
      out.append(QChar(0xFEFF));
      run += 3;
    }
    out.append(QString::fromUtf8(run, stop - run));
  }

  // Keys only need to be compared, so they are kept as raw bytes; a key
  // written with escapes compares by its decoded bytes.
  bool rawString(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    while (p_ < end_ && *p_ != '"') {
      if (*p_ != '\\') {
        out.push_back(*p_++);
        continue;
      }
      ++p_;
      char16_t unit = 0;
      if (!escape(unit)) return false;
      appendUtf8(out, unit);
    }
    return take('"');
  }

  // After the backslash.
  bool escape(char16_t& unit) {
    if (p_ == end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"':
        unit = u'"';
        return true;
      case '\\':
        unit = u'\\';
        return true;
      case '/':
        unit = u'/';
        return true;
      case 'b':
        unit = u'\b';
        return true;
      case 'f':
        unit = u'\f';
        return true;
      case 'n':
        unit = u'\n';
        return true;
      case 'r':
        unit = u'\r';
        return true;
      case 't':
        unit = u'\t';
        return true;
      case 'u':
        break;
      default:
        // QJsonDocument takes any other escaped ASCII byte as it is; so do we,
        // so that a stored text reads the same either way. After a non-ASCII
        // byte it meets a stray UTF-8 continuation byte and fails.
        if (static_cast<unsigned char>(c) >= 0x80) return false;
        unit = static_cast<unsigned char>(c);
        return true;
    }
    if (end_ - p_ < 4) return false;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = *p_++;
      value <<= 4;
      if (h >= '0' && h <= '9')
        value |= unsigned(h - '0');
      else if (h >= 'a' && h <= 'f')
        value |= unsigned(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        value |= unsigned(h - 'A' + 10);
      else
        return false;
    }
    unit = static_cast<char16_t>(value);
    return true;
  }

  static void appendUtf8(std::string& out, char16_t unit) {
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }

  bool skipValue(int depth) {
    if (p_ == end_ || ((*p_ == '{' || *p_ == '[') && depth > kMaxDepth)) return false;
    switch (*p_) {
      case '"':
        return rawString(key_);
      case '{': {
        auto any = [&](std::string_view) { return skipValue(depth + 1); };
        return object(any);
      }
      case '[': {
        ++p_;
        skipSpace();
        if (take(']')) return true;
        do {
          skipSpace();
          if (!skipValue(depth + 1)) return false;
          skipSpace();
        } while (take(','));
        return take(']');
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  // Scanned and checked as QJsonDocument does, which is laxer than the JSON
  // grammar (".5" and "1." pass): a stored text must read the same either way.
  bool number() {
    const char* start = p_;
    take('-');
    if (!take('0')) digitsOrNone();
    if (take('.')) digitsOrNone();
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      digitsOrNone();
    }
    const QByteArray text = QByteArray::fromRawData(start, p_ - start);
    bool ok = false;
    text.toDouble(&ok);
    if (!ok) text.toLongLong(&ok);
    return ok;
  }
  void digitsOrNone() {
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool peek(char c) const { return p_ < end_ && *p_ == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++p_;
    return true;
  }

  const char* p_;
  const char* end_;
  std::string key_;
  QString lastGroup_;
};

}  // namespace

std::optional<QList<ChannelList>> readGroupsJson(std::string_view json) {
  // Stricter than QJsonDocument, which lets an invalid byte through after a
  // backslash: our writer never produces one, so a text that has it is damaged.
  if (!crypto::isValidUtf8(json)) return std::nullopt;
  return Reader(json).groups();
}

std::optional<QList<ChannelList>> decodeCachedGroups(const QString& enciphered) {
  std::string json;
  {
    const QByteArray base64 = enciphered.toLatin1();
    json = crypto::aesDecode(std::string_view(base64.constData(), base64.size()));
  }
  if (json.empty()) return std::nullopt;
  return readGroupsJson(json);
}

}  // namespace velmaro
