/*
 * Runs the built velmaro-playlist command, whose path comes from the VELMARO_PLAYLIST_TOOL macro,
 * as a child process and checks its exit code, standard output and standard error byte for byte.
 * runProgram strips the inherited locale and applies only the variables a test gives; runTool
 * fixes an English UTF-8 locale. Input reaches the command from files written into the fixture's
 * temporary folder, from standard input, or from addresses served by HttpTestServer. The tests
 * cover the groups JSON, the libraries ldd reports, agreement with the velmaro-playlist-network
 * helper in many locales and encodings, running without that helper, --stats, exit codes and the
 * --guide report.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/build_cipher.h"
#include "support/http_test_server.h"
#include "velmaro/crypto.h"

namespace {

// exitCode stays -1 when the process cannot start or ends abnormally, so neither case can pass for
// exit code 0.
struct ToolRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// The tool run with only the locale variables given in locale ("NAME=value").
ToolRun runProgram(const QString& program, const QStringList& arguments, const QByteArray& input,
                   const QStringList& locale) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  // Every LC_ variable, LANG and LANGUAGE is removed from the inherited environment before the
  // given ones are added, so the host's locale never leaks in; an empty list runs with no locale
  // variables at all.
  auto environment = QProcessEnvironment::systemEnvironment();
  for (const QString& name : environment.keys()) {
    if (name.startsWith(QLatin1String("LC_")) || name == QLatin1String("LANG") ||
        name == QLatin1String("LANGUAGE"))
      environment.remove(name);
  }
  // Each "NAME=value" string is split at its first '='; section with start 1 and the default end
  // keeps the rest whole, so "LANGUAGE=zh_CN:en" sets LANGUAGE to "zh_CN:en".
  for (const QString& variable : locale)
    environment.insert(variable.section(QLatin1Char('='), 0, 0),
                       variable.section(QLatin1Char('='), 1));
  process.setProcessEnvironment(environment);
  process.start();
  if (!process.waitForStarted()) return {};
  // Closing the write channel after the input is what lets a command that reads standard input see
  // end of input; without it, such a run would wait out the timeout.
  process.write(input);
  process.closeWriteChannel();
  process.waitForFinished(60000);
  // An abnormal exit reports -1 instead of whatever exitCode() holds.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput(), process.readAllStandardError()};
}

ToolRun runTool(const QStringList& arguments, const QByteArray& input = {}) {
  return runProgram(QStringLiteral(VELMARO_PLAYLIST_TOOL), arguments, input,
                    {QStringLiteral("LANG=en_US.UTF-8"), QStringLiteral("LC_ALL=en_US.UTF-8")});
}

// The expected output drops " [HD]" from "CCTV-1 [HD]" and ends with one line break after the
// JSON.
const QByteArray kPlaylist = "#EXTM3U\n#EXTINF:-1 group-title=\"News\",CCTV-1 [HD]\nhttp://a/1\n";
const QByteArray kGroups =
    R"([{"name":"News","channels":[{"name":"CCTV-1","group":"News","urls":"http://a/1"}]}])"
    "\n";

class ToolTest : public ::testing::Test {
 protected:
  // Writes a file into the fixture's temporary folder and returns its path. The QFile is closed
  // when it goes out of scope, so the content is on disk before the caller starts the command.
  QString file(const char* name, const QByteArray& content) {
    QFile out(folder_.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
    return out.fileName();
  }
  QTemporaryDir folder_;
};

TEST_F(ToolTest, PrintsTheGroupsJsonFromAFileStandardInputOrAnAddress) {
  velmaro::test::HttpTestServer server;
  server.serveText("/list.m3u", kPlaylist.toStdString());
  // The enciphered input has the same shape as in the rules test: a leading line, then the marker
  // and the cipher.
  const QByteArray enciphered =
      "head\n#xm3ux#," +
      QByteArray::fromStdString(velmaro::test::buildCipher().encode(kPlaylist.toStdString()));
  // Six ways to give the same list: a plain file, an enciphered file, enciphered and plain
  // standard input with no arguments, "-" for standard input, and an HTTP address. Every one must
  // print kGroups and nothing on standard error.
  const ToolRun runs[] = {
      runTool({file("list.m3u", kPlaylist)}),
      runTool({file("secret.txt", enciphered)}),
      runTool({}, enciphered),
      runTool({}, kPlaylist),
      runTool({QStringLiteral("-")}, kPlaylist),
      runTool({QString::fromStdString(server.url("/list.m3u"))}),
  };
  for (const ToolRun& run : runs) {
    EXPECT_EQ(run.exitCode, 0) << run.err.data();
    EXPECT_EQ(run.out, kGroups);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.data();
  }
}

// A plain parse starts without Qt, OpenSSL and the libraries that only an
// address, a guide or `check` need: those run in the helper, which the
// command starts itself.
TEST_F(ToolTest, TheCommandLoadsNoQtCipherNetworkOrGuideLibrary) {
  QProcess ldd;
  ldd.start(QStringLiteral("ldd"), {QStringLiteral(VELMARO_PLAYLIST_TOOL)});
  ASSERT_TRUE(ldd.waitForFinished(60000));
  const QByteArray loaded = ldd.readAllStandardOutput();
  // Checking for libc first shows that ldd listed libraries at all, so the absence checks below
  // cannot pass on empty output.
  ASSERT_TRUE(loaded.contains("libc.so")) << loaded.data();
  for (const char* library : {"libQt6", "libicu", "libglib", "libcrypto", "libcurl", "libssl.",
                              "libexpat", "liblzma", "libsqlite3"}) {
    EXPECT_FALSE(loaded.contains(library)) << library << " in\n" << loaded.data();
  }
  // The `check` subcommand must still answer --help with exit code 0.
  const ToolRun help = runTool({QStringLiteral("check"), QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0) << help.err.data();
  EXPECT_TRUE(help.out.contains("velmaro-playlist check")) << help.out.data();
}

// The command answers a plain local parse itself and hands the rest to its
// helper, which reads the locale and the encodings with Qt as the player
// does: for every locale and input, both must print the same, and the names
// of an ungrouped list must be the player's.
TEST_F(ToolTest, AnswersAsItsHelperDoesInEveryLocaleAndEncoding) {
  // The helper is expected beside the command under the name velmaro-playlist-network and is run
  // directly here as the reference.
  const QString helper =
      QFileInfo(QStringLiteral(VELMARO_PLAYLIST_TOOL)).dir().filePath("velmaro-playlist-network");
  const QByteArray ungrouped = "A,http://a\nB,http://b\n";
  const QByteArray gb18030 = "\xD1\xEB\xCA\xD3,http://a\n";  // 央视 in GBK
  const QString ungroupedFile = file("ungrouped.txt", ungrouped);
  const QString gbFile = file("gb.txt", gb18030);
  struct Case {
    QStringList locale;
    const char* group;  // the name of the ungrouped channels' group
  };
  // Expected name of the ungrouped group for each locale. LANGUAGE overrides LANG here, even with
  // C.UTF-8, while LC_ALL=C gives English despite a Chinese LANG, and LC_MESSAGES outranks LANG.
  // For the nullptr rows only the agreement with the helper is checked.
  const Case cases[] = {
      {{"LANG=en_US.UTF-8"}, "undefined-group"},
      {{"LANG=zh_CN.UTF-8"}, "未分组"},
      {{"LANG=zh_TW.UTF-8"}, "未分组"},
      {{"LANG=en_US.UTF-8", "LANGUAGE=zh_CN:en"}, "未分组"},
      {{"LANG=zh_CN.UTF-8", "LANGUAGE=en_GB"}, "undefined-group"},
      {{"LANG=zh_CN.UTF-8", "LANGUAGE=zh"}, "未分组"},
      {{"LC_ALL=C", "LANG=zh_CN.UTF-8"}, "undefined-group"},
      {{"LANG=C.UTF-8"}, "undefined-group"},
      {{"LANG=C.UTF-8", "LANGUAGE=zh_CN"}, "未分组"},
      {{"LC_MESSAGES=zh_CN.UTF-8", "LANG=en_US.UTF-8"}, "未分组"},
      {{"LANG=de_DE.UTF-8"}, "undefined-group"},
      {{"LANG=zho"}, nullptr},
      {{"LANG=Chinese"}, nullptr},
      {{}, "undefined-group"},
  };
  for (const Case& c : cases) {
    const std::string where = c.locale.join(QLatin1Char(' ')).toStdString();
    struct Input {
      QStringList arguments;
      QByteArray standardInput;
    };
    // Four inputs per locale: the UTF-8 list as a file and on standard input, and the GB18030 text
    // as a file and through "-". The command must exit with 0 and match the helper's standard
    // output and standard error byte for byte; the helper's exit code is not compared.
    for (const Input& input : {Input{{ungroupedFile}, {}}, Input{{}, ungrouped},
                               Input{{gbFile}, {}}, Input{{QStringLiteral("-")}, gb18030}}) {
      const ToolRun tool = runProgram(QStringLiteral(VELMARO_PLAYLIST_TOOL), input.arguments,
                                      input.standardInput, c.locale);
      const ToolRun reference = runProgram(helper, input.arguments, input.standardInput, c.locale);
      EXPECT_EQ(tool.exitCode, 0) << where << ": " << tool.err.data();
      EXPECT_EQ(tool.out, reference.out) << where;
      EXPECT_EQ(tool.err, reference.err) << where;
    }
    if (c.group != nullptr) {
      const ToolRun run =
          runProgram(QStringLiteral(VELMARO_PLAYLIST_TOOL), {ungroupedFile}, {}, c.locale);
      // Every channel of this list is ungrouped, so the output must open with the one group
      // carrying the locale's name.
      EXPECT_TRUE(run.out.startsWith(QByteArray(R"([{"name":")") + c.group + '"'))
          << where << ": " << run.out.data();
    }
  }
  // Read from a pipe, a GB18030 text reaches the helper whole, with --stats too.
  const ToolRun stats = runTool({QStringLiteral("--stats")}, gb18030);
  // The counts of one group, one channel and one address show that the piped GB18030 text reached
  // the helper as a whole.
  EXPECT_EQ(stats.exitCode, 0) << stats.err.data();
  EXPECT_TRUE(stats.out.startsWith("groups 1\nchannels 1\naddresses 1\n")) << stats.out.data();
}

// Without its helper beside it, the command still parses a plain local
// list: that work never leaves it. What needs the helper says it is missing.
TEST_F(ToolTest, APlainLocalParseNeedsNoHelper) {
  // The copy sits alone in the temporary folder, so no helper is beside it.
  const QString alone = folder_.filePath(QStringLiteral("velmaro-playlist"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VELMARO_PLAYLIST_TOOL), alone));
  const QString list = file("list.m3u", kPlaylist);
  // The usual locales: a desktop's, Debian's default and a Chinese one.
  for (const QStringList& locale :
       {QStringList{"LANG=en_US.UTF-8"}, QStringList{"LANG=C.UTF-8"},
        QStringList{"LANG=zh_CN.UTF-8", "LANGUAGE=zh_CN:zh"}, QStringList{}}) {
    const ToolRun plain = runProgram(alone, {list}, {}, locale);
    EXPECT_EQ(plain.exitCode, 0) << locale.join(' ').toStdString() << ": " << plain.err.data();
    EXPECT_EQ(plain.out, kGroups) << locale.join(' ').toStdString();
  }
  // GB18030 text on standard input needs the helper, so the lone copy must exit with 2 and name
  // the missing helper on standard error.
  const ToolRun gb =
      runProgram(alone, {}, "\xD1\xEB\xCA\xD3,http://a\n", {QStringLiteral("LANG=en_US.UTF-8")});
  EXPECT_EQ(gb.exitCode, 2);
  EXPECT_TRUE(gb.err.contains("velmaro-playlist-network")) << gb.err.data();
}

TEST_F(ToolTest, StatsCountGroupsChannelsAndAddresses) {
  // Traced: groups G, H and the undefined group make 3, since the heading with nothing under it
  // adds none. The two "A" lines count as one channel, so there are 2 channels, and there are 3
  // addresses.
  const ToolRun run = runTool({QStringLiteral("--stats")},
                              "A,G,http://a\nA,H,http://b\nB,http://c\nheading,#genre#\n");
  EXPECT_EQ(run.exitCode, 0);
  // Only the beginning is compared, because parse_seconds varies from run to run.
  EXPECT_TRUE(
      run.out.startsWith("groups 3\nchannels 2\naddresses 3\nenciphered no\nparse_seconds "))
      << run.out.data();
}

// Exit code 1 means read but without channels: plain text, a list cut inside an entry, or an empty
// served body. Exit code 2 means unreadable: a missing file, a directory, an address the server
// does not serve, or an unknown option. Every run happens while the array is built, so the server
// must already be serving, and standard output stays empty in every case.
TEST_F(ToolTest, ExitCodesTellChannelsNoneAndUnreadable) {
  velmaro::test::HttpTestServer server;
  server.serveText("/empty", "");
  struct Case {
    ToolRun run;
    int code;
    const char* error;  // a part of the one-line error, or "" for none
  } cases[] = {
      {runTool({}, "no channels here\n"), 1, "no channels"},
      {runTool({file("cut.m3u", "#EXTINF:-1,A\nhttp://a\n#EXTINF:-1,B")}), 1, "#EXTINF"},
      {runTool({QString::fromStdString(server.url("/empty"))}), 1, "no channels"},
      {runTool({folder_.filePath(QStringLiteral("missing.m3u"))}), 2, "No such file"},
      {runTool({folder_.path()}), 2, "directory"},
      {runTool({QString::fromStdString(server.url("/missing"))}), 2, "/missing"},
      {runTool({QStringLiteral("--bogus")}), 2, "usage"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run.exitCode, c.code) << c.run.err.data();
    EXPECT_TRUE(c.run.out.isEmpty()) << c.run.out.data();
    EXPECT_TRUE(c.run.err.contains(c.error)) << c.run.err.data();
  }
}

}  // namespace

namespace {

// Traced: Erste matches one.de by tvg-id; ZDF matches two through the tvg-name "zdf  hd" against
// "ZDF HD", ignoring case and the doubled space; zwei matches "Zwei" by name; Nope matches
// nothing. That gives per-guide counts of 1, 2 and 0, shown with each channel's first
// display-name, and exit code 1 with one unmatched channel.
TEST_F(ToolTest, GuideReportCountsMatchesPerGuideChannelAndListsTheUnmatched) {
  const QByteArray guide =
      "<?xml version=\"1.0\"?>\n<tv><channel id=\"one.de\"><display-name>Das Erste</display-name>"
      "</channel><channel id=\"two\"><display-name>Zwei</display-name><display-name>ZDF HD"
      "</display-name></channel><channel id=\"three\"><display-name>Drei</display-name></channel>"
      "<programme start=\"20261216120000 +0000\" channel=\"two\"><title>t</title></programme></tv>";
  const QByteArray playlist =
      "#EXTM3U\n#EXTINF:-1 tvg-id=\"one.de\",Erste\nhttp://a\n"
      "#EXTINF:-1 tvg-name=\"zdf  hd\",ZDF\nhttp://b\n#EXTINF:-1,zwei\nhttp://c\n"
      "#EXTINF:-1,Nope\nhttp://d\n";
  velmaro::test::HttpTestServer server;
  server.serveText("/guide.xml", guide.toStdString());
  const QString list = file("list.m3u", playlist);
  const ToolRun fromFile = runTool({"--guide", file("guide.xml", guide), list});
  const ToolRun fromAddress =
      runTool({"--guide", QString::fromStdString(server.url("/guide.xml")), list});
  // The guide read from a file and from an address must give the same report.
  for (const ToolRun& run : {fromFile, fromAddress}) {
    EXPECT_EQ(run.exitCode, 1) << run.err.data();
    EXPECT_EQ(
        run.out,
        "guide channels 3, playlist channels 4, matched 3, unmatched 1\n"
        "matched\tguide id\tdisplay name\n1\tone.de\tDas Erste\n2\ttwo\tZwei\n0\tthree\tDrei\n"
        "playlist channels without a guide channel:\n  Nope\n");
  }
  // Why a guide could not be read, or what was stepped over, with the line
  // and column.
  struct Case {
    const char* what;
    QByteArray guide;
    int exitCode;
    const char* says;
  };
  // A cut document, a duplicate attribute and a declared entity stop the guide with exit code 2
  // and a position. An unescaped "&" inside a channel is reported with its line and column, while
  // the report still ends with exit code 1.
  const Case cases[] = {
      {"cut", guide.left(60), 2, "truncated"},
      {"fault before the guide", "<?xml version=\"1.0\"?>\n<tv a=\"1\" a=\"2\"></tv>", 2,
       "not an XMLTV document: duplicate attribute at line 2, column 11"},
      {"entity", "<!DOCTYPE tv [<!ENTITY e \"x\">]>\n<tv></tv>", 2,
       "declares entities in its document type (refused): entity e at line 1, column 26"},
      {"fault stepped over",
       "<tv>\n<channel id=\"one.de\"><display-name>A & B</display-name>"
       "</channel></tv>",
       1, "line 2, column 39: not well-formed"},
  };
  for (const Case& c : cases) {
    // Every case writes case.xml again; opening it WriteOnly truncates the file, so no earlier
    // guide's bytes remain.
    const ToolRun run = runTool({"--guide", file("case.xml", c.guide), list});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
    EXPECT_TRUE(run.err.contains(c.says)) << c.what << ": " << run.err.data();
  }
}

}  // namespace
