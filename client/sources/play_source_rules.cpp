#include "sources/play_source_rules.h"

#include <QFile>
#include <QFileInfo>
#include <string_view>

#include "model/playlist_parser.h"
#include "velmaro/crypto.h"

namespace velmaro {

AddChoice chooseAdd(bool signInRequired, bool hasUser, qsizetype sourceCount) {
  if (signInRequired && !hasUser) return AddChoice::askToSignIn;
  return sourceCount < kPlaySourceLimit ? AddChoice::openAddPage : AddChoice::refuseLimit;
}

PlaylistFile readPlaylistFile(const QString& path) {
  if (!path.endsWith(QLatin1String("txt")) && !path.endsWith(QLatin1String("m3u"))) {
    return {PlaylistFileCheck::wrongSuffix, {}};
  }
  const QFileInfo info(path);
  // Only plain files: a pipe or device named like a playlist would block the
  // window's thread on reading.
  if (!info.isFile()) return {PlaylistFileCheck::unreadable, {}};
  if (info.size() > kPlaylistFileMaxBytes) return {PlaylistFileCheck::tooLarge, {}};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {PlaylistFileCheck::unreadable, {}};
  // The file may have grown since it was measured; never take more than the limit.
  QByteArray content = file.read(kPlaylistFileMaxBytes + 1);
  if (file.error() != QFileDevice::NoError) return {PlaylistFileCheck::unreadable, {}};
  if (content.size() > kPlaylistFileMaxBytes) return {PlaylistFileCheck::tooLarge, {}};
  const std::string_view bytes(content.constData(), size_t(content.size()));
  if (!crypto::isValidUtf8(bytes)) {
    // GBK and GB2312 lists, as GB18030 that contains both; anything else
    // that is not UTF-8 is not a text list.
    std::string decoded;
    if (!decodeGb18030(bytes, decoded)) return {PlaylistFileCheck::unreadable, {}};
    content = QByteArray::fromStdString(decoded);
  }
  if (content.isEmpty()) return {PlaylistFileCheck::empty, {}};
  if (!content.contains(',') && !content.contains("//"))
    return {PlaylistFileCheck::wrongContent, {}};
  return {PlaylistFileCheck::read, std::move(content)};
}

QString messageKeyOf(PlaylistFileCheck check) {
  switch (check) {
    case PlaylistFileCheck::wrongSuffix:
      return QStringLiteral("file_with_txt_or_m3u");
    case PlaylistFileCheck::tooLarge:
      return QStringLiteral("file_size_err");
    case PlaylistFileCheck::empty:
      return QStringLiteral("file_content_cannot_be_empty");
    case PlaylistFileCheck::wrongContent:
      return QStringLiteral("file_content_err");
    case PlaylistFileCheck::read:
    case PlaylistFileCheck::unreadable:
      break;
  }
  return {};
}

ShareCodeInput::Verdict ShareCodeInput::verdict() const {
  if (code_.isEmpty()) return Verdict::empty;
  if (code_.size() < kMinLength || code_.size() > kMaxLength) return Verdict::wrongLength;
  return Verdict::accepted;
}

QString ShareCodeInput::messageKeyOf(Verdict verdict) {
  switch (verdict) {
    case Verdict::empty:
      return QStringLiteral("share_code_cannnot_be_empty");
    case Verdict::wrongLength:
      return QStringLiteral("share_code_is_incorrect");
    case Verdict::accepted:
      break;
  }
  return {};
}

}  // namespace velmaro
