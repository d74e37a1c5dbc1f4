#include "model/groups_json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "model/huge_pages.h"
#include "velmaro/cipher.h"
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
        out = textFromUtf8(std::string_view(run, size_t(stop - run)));
        p_ = stop + 1;
        return true;
      }
      out.append(textFromUtf8(std::string_view(run, size_t(stop - run))));
      p_ = stop + 1;
      if (*stop == '"') return true;
      char16_t unit = 0;
      if (!escape(unit)) return false;
      out.append(QChar(unit));
      run = p_;
    }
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

// Standard Base64 with "=" padding, as crypto::base64Decode accepts it.
// Writes into a plain buffer: a std::string would be zeroed first, a second
// pass over memory that is about to be written anyway.
bool decodeBase64(QStringView text, std::unique_ptr<char[]>& out, size_t& size) {
  static constexpr auto kValues = [] {
    std::array<int8_t, 128> values{};
    values.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = int8_t(i);
    return values;
  }();
  const qsizetype n = text.size();
  if (n == 0 || n % 4 != 0) return false;
  const qsizetype padding = text[n - 1] != u'=' ? 0 : text[n - 2] == u'=' ? 2 : 1;
  const auto capacity = static_cast<size_t>(n / 4 * 3);
  out.reset(new char[capacity]);
  adviseHugePages(out.get(), capacity, capacity);
  size = capacity - static_cast<size_t>(padding);
  const char16_t* in = text.utf16();
  char* dst = out.get();
  auto value = [](char16_t c) { return c < 128 ? kValues[c] : int8_t(-1); };
  for (qsizetype i = 0; i < n; i += 4) {
    const bool last = i + 4 == n;
    const int a = value(in[i]), b = value(in[i + 1]);
    const int c = last && padding >= 2 ? 0 : value(in[i + 2]);
    const int d = last && padding >= 1 ? 0 : value(in[i + 3]);
    if ((a | b | c | d) < 0) return false;
    const uint32_t bits = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
    *dst++ = char(bits >> 16);
    if (!last || padding < 2) *dst++ = char(bits >> 8);
    if (!last || padding < 1) *dst++ = char(bits);
  }
  return true;
}

}  // namespace

QString textFromUtf8(std::string_view utf8) {
  QString text;
  while (utf8.size() >= 3 && std::memcmp(utf8.data(), "\xEF\xBB\xBF", 3) == 0) {
    text.append(QChar(0xFEFF));
    utf8.remove_prefix(3);
  }
  const QString rest = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  if (text.isEmpty()) return rest;
  return text + rest;
}

std::optional<QList<ChannelList>> readGroupsJson(std::string_view json) {
  // Stricter than QJsonDocument, which lets an invalid byte through after a
  // backslash: our writer never produces one, so a text that has it is damaged.
  if (!crypto::isValidUtf8(json)) return std::nullopt;
  return Reader(json).groups();
}

std::optional<QList<ChannelList>> decodeCachedGroups(const QString& enciphered,
                                                     const Cipher& cipher) {
  // Read straight from the stored UTF-16 text: no Latin-1 copy, one buffer
  // for the cipher text and one for the plain text, both taken in huge pages
  // where the system allows, as first touches of fresh memory cost more here
  // than deciphering it.
  std::string json;
  {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    if (!decodeBase64(QStringView(enciphered), bytes, size)) return std::nullopt;
    // The cipher works with one block to spare; without it the string would
    // grow to twice the size.
    json.reserve(size + 16);
    adviseHugePages(json.data(), json.capacity(), size + 16);
    if (!cipher.decrypt(std::string_view(bytes.get(), size), json)) {
      return std::nullopt;
    }
  }
  if (json.empty()) return std::nullopt;
  return readGroupsJson(json);
}

}  // namespace velmaro
