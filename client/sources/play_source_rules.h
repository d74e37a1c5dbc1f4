#pragma once

// The rules of play-source management that need no widget: the limit on
// adding, the tests a playlist file passes before it is parsed, and the
// share-code keypad's length rules.

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QtGlobal>

namespace velmaro {

// Adding through the screens stops here; the list shows whatever the server holds.
inline constexpr qsizetype kPlaySourceLimit = 10;

enum class AddChoice {
  askToSignIn,  // the sign-up-or-login prompt
  openAddPage,
  refuseLimit,  // toast add_channel_list_limit10
};

// The play-source list wants an account first (signInRequired); the
// play-source settings inside the player open the add screen for anyone.
AddChoice chooseAdd(bool signInRequired, bool hasUser, qsizetype sourceCount);

// A playlist file may be exactly this long.
inline constexpr qint64 kPlaylistFileMaxBytes = 2'097'152;

enum class PlaylistFileCheck {
  read,          // content holds the text
  wrongSuffix,   // the path ends neither with "txt" nor with "m3u" (a cancelled picker too)
  tooLarge,      // longer than kPlaylistFileMaxBytes
  empty,         // no text at all
  wrongContent,  // neither "," nor "//" anywhere
  unreadable,    // gone, not a plain file, or not UTF-8: ends without a message
};

struct PlaylistFile {
  PlaylistFileCheck check = PlaylistFileCheck::unreadable;
  QByteArray content;  // UTF-8, only with PlaylistFileCheck::read
};

// Runs the tests in their fixed order; the first that fails decides.
PlaylistFile readPlaylistFile(const QString& path);

// The message key of the toast for a failed test, "" for the silent ones.
QString messageKeyOf(PlaylistFileCheck check);

// The share code as typed on the keypad. Typing is not limited; only the
// confirmation checks the length.
class ShareCodeInput {
 public:
  static constexpr int kMinLength = 4;
  static constexpr int kMaxLength = 10;

  enum class Verdict { accepted, empty, wrongLength };

  const QString& code() const { return code_; }
  void typeDigit(QChar digit) { code_.append(digit); }
  // Removes the last character; nothing happens on an empty code.
  void erase() {
    if (!code_.isEmpty()) code_.chop(1);
  }
  Verdict verdict() const;
  // The toast of a refused code, "" for an accepted one.
  static QString messageKeyOf(Verdict verdict);

 private:
  QString code_;
};

}  // namespace velmaro
