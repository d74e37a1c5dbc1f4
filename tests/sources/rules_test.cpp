// The play-source rules that need no window: the add limit, the playlist file
// tests in their order, and the share-code keypad's length rules.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "sources/play_source_rules.h"

namespace velmaro {
namespace {

// With sign-in required and no user, the answer is the sign-in prompt at any count, 0 or 10. In
// every other case a count below ten opens the add page and ten or more is refused. For example,
// {false, false, 10} is refused even though nobody is signed in.
TEST(AddLimit, SignInFirstOnTheListOnlyThenTenSources) {
  struct Case {
    bool signInRequired;
    bool hasUser;
    qsizetype sources;
    AddChoice expected;
  };
  const Case cases[] = {
      {true, false, 0, AddChoice::askToSignIn},  {true, false, 10, AddChoice::askToSignIn},
      {true, true, 0, AddChoice::openAddPage},   {true, true, 9, AddChoice::openAddPage},
      {true, true, 10, AddChoice::refuseLimit},  {true, true, 12, AddChoice::refuseLimit},
      {false, false, 0, AddChoice::openAddPage}, {false, false, 10, AddChoice::refuseLimit},
      {false, true, 9, AddChoice::openAddPage},  {false, true, 10, AddChoice::refuseLimit},
  };
  for (const Case& c : cases) {
    // The streamed flags and count name the failing row in the test output.
    EXPECT_EQ(chooseAdd(c.signInRequired, c.hasUser, c.sources), c.expected)
        << c.signInRequired << " " << c.hasUser << " " << c.sources;
  }
}

// Files are written under dir_, a temporary folder that is removed together with the fixture after
// each test.
class PlaylistFileTest : public ::testing::Test {
 protected:
  QString write(const QString& relative, const QByteArray& bytes) {
    const QString path = dir_.filePath(relative);
    // Any subfolder in relative is created first, such as "m3u" in "m3u/list.pls".
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // This is EXPECT and not ASSERT because gtest's ASSERT macros can only be used in functions
    // that return void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  QTemporaryDir dir_;
};

// A playlist line padded with a comment line to exactly size bytes.
QByteArray playlistOfSize(qint64 size) {
  // The prefix is 32 bytes, and the trailing "#" opens a comment line that the padding fills. For
  // example, a size of 100 adds 68 'x' bytes.
  QByteArray text = "CCTV-1,http://127.0.0.1/a.m3u8\n#";
  text.append(QByteArray(size - text.size(), 'x'));
  return text;
}

TEST_F(PlaylistFileTest, TestsRunInOrderAndTheFirstFailureDecides) {
  struct Case {
    QString name;
    QByteArray bytes;
    PlaylistFileCheck expected;
    QString toast;
  };
  // Only .txt and .m3u pass the name test. The "m3u" folder in "m3u/list.pls" does not count. A
  // file of exactly kPlaylistFileMaxBytes is read, and one byte more is too large. A "//" or a
  // comma is enough content, and the latin1 row fails decoding without a toast.
  const Case cases[] = {
      {"exact.txt", playlistOfSize(kPlaylistFileMaxBytes), PlaylistFileCheck::read, ""},
      {"over.txt", playlistOfSize(kPlaylistFileMaxBytes + 1), PlaylistFileCheck::tooLarge,
       "file_size_err"},
      {"list.m3u", "#EXTM3U\n#EXTINF:-1,A\nhttp://h/a\n", PlaylistFileCheck::read, ""},
      {"list.m3u8", "#EXTM3U\n#EXTINF:-1,A\nhttp://h/a\n", PlaylistFileCheck::wrongSuffix,
       "file_with_txt_or_m3u"},
      {"m3u/list.pls", "A,http://h/a\n", PlaylistFileCheck::wrongSuffix, "file_with_txt_or_m3u"},
      // The size is tested before the content: an oversized file of nonsense is "too large".
      {"big.txt", QByteArray(kPlaylistFileMaxBytes + 1, 'x'), PlaylistFileCheck::tooLarge,
       "file_size_err"},
      {"empty.txt", "", PlaylistFileCheck::empty, "file_content_cannot_be_empty"},
      {"plain.txt", "no separators here\n", PlaylistFileCheck::wrongContent, "file_content_err"},
      {"slashes.txt", "only //slashes\n", PlaylistFileCheck::read, ""},
      {"comma.txt", "a,b\n", PlaylistFileCheck::read, ""},
      {"latin1.txt", "caf\xe9,http://h/a\n", PlaylistFileCheck::unreadable, ""},
  };
  // Each case writes its own file and reads it back, so no case depends on another.
  for (const Case& c : cases) {
    const QString path = write(c.name, c.bytes);
    const PlaylistFile read = readPlaylistFile(path);
    EXPECT_EQ(read.check, c.expected) << c.name.toStdString();
    // messageKeyOf turns the check into the toast key. Both read and unreadable map to the empty
    // key, so neither shows a toast.
    EXPECT_EQ(messageKeyOf(read.check), c.toast) << c.name.toStdString();
    if (c.expected == PlaylistFileCheck::read) {
      // On success the content equals the bytes written, unchanged for these ASCII inputs. On any
      // failure the content is empty.
      EXPECT_EQ(read.content, c.bytes) << c.name.toStdString();
    } else {
      EXPECT_TRUE(read.content.isEmpty()) << c.name.toStdString();
    }
  }
}

// GBK and GB2312 lists are read as GB18030 and handed on as UTF-8.
TEST_F(PlaylistFileTest, Gb18030FileIsReadAsUtf8) {
  // The bytes are given in GB18030, and the expected content is the UTF-8 encoding of the string
  // on the line below.
  const QString path =
      write(QStringLiteral("gbk.txt"), "\xBA\xFE\xC4\xCF\xCE\xC0\xCA\xD3,http://h/a\n");
  const PlaylistFile read = readPlaylistFile(path);
  EXPECT_EQ(read.check, PlaylistFileCheck::read);
  EXPECT_EQ(read.content, QStringLiteral("湖南卫视,http://h/a\n").toUtf8());
}

TEST_F(PlaylistFileTest, NoPathMissingFilesAndFoldersEndTheAttempt) {
  // An empty path has no .txt or .m3u ending, so it fails at the first test, the suffix test.
  EXPECT_EQ(readPlaylistFile(QString()).check, PlaylistFileCheck::wrongSuffix);
  EXPECT_EQ(readPlaylistFile(dir_.filePath("gone.txt")).check, PlaylistFileCheck::unreadable);
  // A folder named with a playlist suffix passes the name test but cannot be read as a file.
  QDir().mkpath(dir_.filePath("folder.m3u"));
  EXPECT_EQ(readPlaylistFile(dir_.filePath("folder.m3u")).check, PlaylistFileCheck::unreadable);
  EXPECT_EQ(messageKeyOf(PlaylistFileCheck::unreadable), QString());
}

// Each length is allowed while typing, and only verdict() judges it: four to ten digits are
// accepted. "12345x6" erases the 5 and gives 12346. In "1234xxxxx" the fifth erase finds nothing
// left and changes nothing.
TEST(ShareCodeKeypad, LengthIsCheckedOnlyOnDone) {
  struct Case {
    QString typed;  // digits, and "x" for the erase key
    QString code;
    ShareCodeInput::Verdict verdict;
  };
  const Case cases[] = {
      {"", "", ShareCodeInput::Verdict::empty},
      {"x", "", ShareCodeInput::Verdict::empty},
      {"12x", "1", ShareCodeInput::Verdict::wrongLength},
      {"123", "123", ShareCodeInput::Verdict::wrongLength},
      {"1234", "1234", ShareCodeInput::Verdict::accepted},
      {"12345x6", "12346", ShareCodeInput::Verdict::accepted},
      {"1234567890", "1234567890", ShareCodeInput::Verdict::accepted},
      {"12345678901", "12345678901", ShareCodeInput::Verdict::wrongLength},
      {"1234xxxxx", "", ShareCodeInput::Verdict::empty},
  };
  for (const Case& c : cases) {
    ShareCodeInput input;
    // Each character is one key press: a digit goes to typeDigit and "x" goes to erase.
    for (QChar key : c.typed) {
      if (key == QLatin1Char('x')) {
        input.erase();
      } else {
        input.typeDigit(key);
      }
    }
    EXPECT_EQ(input.code(), c.code) << c.typed.toStdString();
    EXPECT_EQ(input.verdict(), c.verdict) << c.typed.toStdString();
  }
  // Only the two refusing verdicts carry a message key. An accepted code maps to the empty key, so
  // no toast is shown.
  EXPECT_EQ(ShareCodeInput::messageKeyOf(ShareCodeInput::Verdict::empty),
            QStringLiteral("share_code_cannnot_be_empty"));
  EXPECT_EQ(ShareCodeInput::messageKeyOf(ShareCodeInput::Verdict::wrongLength),
            QStringLiteral("share_code_is_incorrect"));
  EXPECT_EQ(ShareCodeInput::messageKeyOf(ShareCodeInput::Verdict::accepted), QString());
}

}  // namespace
}  // namespace velmaro
