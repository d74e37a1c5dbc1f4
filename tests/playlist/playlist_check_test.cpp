#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "support/http_test_server.h"
#include "velmaro/crypto.h"

namespace {

struct ToolRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

ToolRun runTool(const QStringList& arguments) {
  QProcess process;
  process.setProgram(QStringLiteral(VELMARO_PLAYLIST_TOOL));
  process.setArguments(arguments);
  process.start();
  process.waitForFinished(60000);
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput(), process.readAllStandardError()};
}

// Standard error on a pseudo-terminal, as in an interactive shell.
QByteArray stderrOnTerminal(const std::vector<std::string>& arguments) {
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(VELMARO_PLAYLIST_TOOL)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  QByteArray seen;
  char chunk[4096];
  ssize_t n = 0;
  // Reading ends with EIO once the child has closed the terminal.
  while ((n = ::read(terminal, chunk, sizeof chunk)) > 0) seen.append(chunk, n);
  ::close(terminal);
  ::waitpid(child, nullptr, 0);
  return seen;
}

class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.serveText("/live.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n");
    server_.serve("/bom.m3u8", {200, "\xEF\xBB\xBF#EXTM3U\n", "application/vnd.apple.mpegurl"});
    server_.serve("/stream.ts", {200, std::string(4096, 'G'), "video/mp2t"});
    server_.serveText("/gone.m3u8", "not here", 404);
    server_.serveText("/page.m3u8", "<html>parked domain</html>");
    server_.serve("/page", {200, "<html>", "application/x-mpegURL"});
    server_.redirect("/moved.m3u8", server_.url("/live.m3u8"));
    server_.stall("/slow.m3u8");
  }
  std::string url(const char* path) const { return server_.url(path); }
  QString file(const char* name, const QByteArray& content) {
    QFile out(folder_.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
    return out.fileName();
  }
  QByteArray read(const QString& path) {
    QFile in(path);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
    return in.readAll();
  }

  velmaro::test::HttpTestServer server_;
  QTemporaryDir folder_;
};

TEST_F(CheckTest, EachAnswerIsJudgedAndReportedAsJson) {
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(velmaro::test::HttpTestServer::closedPort()) + "/x";
  struct Case {
    std::string address;
    const char* result;
    int status;
  };
  // The addresses that answer at once get a time-out no load on the machine
  // reaches; the one that never answers gets the shortest, so only it runs out.
  const struct {
    const char* timeoutSeconds;
    std::vector<Case> cases;
  } runs[] = {
      {"60",
       {{url("/live.m3u8"), "alive", 200},
        {url("/bom.m3u8"), "alive", 200},
        {url("/stream.ts"), "alive", 200},
        {url("/moved.m3u8"), "alive", 200},
        {url("/gone.m3u8"), "dead", 404},
        {url("/page.m3u8"), "dead", 200},
        {url("/page"), "dead", 200},
        {refused, "dead", 0},
        {"rtmp://127.0.0.1/live", "not checked", 0}}},
      {"1", {{url("/slow.m3u8"), "dead", 0}}},
  };
  for (const auto& r : runs) {
    QByteArray playlist;
    for (const auto& c : r.cases) playlist += "Ch," + QByteArray::fromStdString(c.address) + "\n";
    const ToolRun run =
        runTool({QStringLiteral("check"), QStringLiteral("--json"), QStringLiteral("--timeout"),
                 QString::fromLatin1(r.timeoutSeconds), file("list.txt", playlist)});
    EXPECT_EQ(run.exitCode, 1) << run.err.data();
    EXPECT_TRUE(run.err.isEmpty()) << "no progress bar off a terminal: " << run.err.data();
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), r.cases.size()) << run.out.data();
    for (size_t i = 0; i < r.cases.size(); ++i) {
      const QJsonObject line = QJsonDocument::fromJson(lines[static_cast<int>(i)]).object();
      const Case& c = r.cases[i];
      EXPECT_EQ(line["address"].toString().toStdString(), c.address);
      EXPECT_EQ(line["result"].toString().toStdString(), c.result) << c.address;
      EXPECT_EQ(line["status"].toInt(), c.status) << c.address;
      EXPECT_EQ(line["channel"].toString(), QStringLiteral("Ch"));
    }
  }
  EXPECT_EQ(server_.requestCount("/live.m3u8"), 2u) << "directly and through the redirect";

  const ToolRun allAlive =
      runTool({QStringLiteral("check"),
               file("alive.txt", "A," + QByteArray::fromStdString(url("/live.m3u8")))});
  EXPECT_EQ(allAlive.exitCode, 0) << allAlive.out.data();
  EXPECT_EQ(runTool({QStringLiteral("check"), folder_.filePath("missing.m3u")}).exitCode, 2);
}

TEST_F(CheckTest, SendsTheHeadersAnAddressNamesAndThePlayersAgentOtherwise) {
  const QByteArray playlist = "A," + QByteArray::fromStdString(url("/live.m3u8")) +
                              "|User-Agent=Box%2F1.0&Referer=http%3A%2F%2Fsite%2F\nB," +
                              QByteArray::fromStdString(url("/stream.ts")) + "\n";
  EXPECT_EQ(runTool({QStringLiteral("check"), file("agents.txt", playlist)}).exitCode, 0);
  std::map<std::string, std::map<std::string, std::string>> headers;
  for (const auto& seen : server_.requests()) headers[seen.path] = seen.headers;
  EXPECT_EQ(headers["/live.m3u8"]["User-Agent"], "Box/1.0");
  EXPECT_EQ(headers["/live.m3u8"]["Referer"], "http://site/");
  EXPECT_EQ(headers["/stream.ts"]["User-Agent"].rfind("AppleCoreMedia/", 0), 0u);
  EXPECT_EQ(headers["/stream.ts"].count("Referer"), 0u);
}

TEST_F(CheckTest, WritesThePlaylistAgainWithoutTheDeadInItsOwnForm) {
  const QByteArray live = QByteArray::fromStdString(url("/live.m3u8"));
  const QByteArray ts = QByteArray::fromStdString(url("/stream.ts"));
  const QByteArray gone = QByteArray::fromStdString(url("/gone.m3u8"));
  const QByteArray m3u =
      "#EXTM3U x-tvg-url=\"guide\"\r\n"
      "#EXTINF:-1 group-title=\"新闻\",CCTV-1\r\n" +
      live +
      "\r\n"
      "#EXTINF:-1 group-title=\"新闻\",CCTV-2\r\n" +
      gone +
      "\r\n"
      "# a comment stays\r\n"
      "#EXTINF:-1 group-title=\"Sport\",Ball\r\n" +
      gone +
      "\r\n"
      "#EXTINF:-1 group-title=\"Sport\",CCTV-1\r\n" +
      ts +
      "\r\n"
      "#EXTINF:-1 group-title=\"Radio\",Tune\r\nrtmp://127.0.0.1/a\r\n";
  const QByteArray m3uAlive =
      "#EXTM3U x-tvg-url=\"guide\"\r\n"
      "#EXTINF:-1 group-title=\"新闻\",CCTV-1\r\n" +
      live +
      "\r\n"
      "# a comment stays\r\n"
      "#EXTINF:-1 group-title=\"Sport\",CCTV-1\r\n" +
      ts +
      "\r\n"
      "#EXTINF:-1 group-title=\"Radio\",Tune\r\nrtmp://127.0.0.1/a\r\n";
  const QByteArray text = "央视,#genre#\nOne," + live + "\nTwo," + gone + "\n\nThree,Films," +
                          gone + "\nOne," + gone + "\nFour,Films," + ts + "\n";
  const QByteArray textAlive = "央视,#genre#\nOne," + live + "\n\nFour,Films," + ts + "\n";
  const QByteArray secret =
      "list\n#xm3ux#," + QByteArray::fromStdString(velmaro::crypto::aesEncode(text.toStdString()));
  const struct {
    const char* name;
    QByteArray input;
    QByteArray expected;
  } cases[] = {{"list.m3u", m3u, m3uAlive},
               {"list.txt", text, textAlive},
               {"secret.txt", secret, textAlive}};
  for (const auto& c : cases) {
    const QString out = folder_.filePath(QString::fromLatin1(c.name) + ".alive");
    const ToolRun run = runTool(
        {QStringLiteral("check"), QStringLiteral("--write-alive"), out, file(c.name, c.input)});
    EXPECT_EQ(run.exitCode, 1) << c.name << run.err.data();
    const QByteArray written = read(out);
    if (c.input != secret) {
      EXPECT_EQ(written, c.expected) << c.name;
    }
    // Read back, it has the groups of the expected playlist.
    const ToolRun again = runTool({out});
    const ToolRun expected = runTool({file("expected", c.expected)});
    EXPECT_EQ(again.out, expected.out) << c.name;
    EXPECT_FALSE(again.out.contains("/gone")) << again.out.data();
  }
}

TEST_F(CheckTest, ShowsAProgressBarOnlyOnATerminal) {
  const std::string list = folder_.filePath("list.txt").toStdString();
  file("list.txt", "A," + QByteArray::fromStdString(url("/live.m3u8")) + "\nB," +
                       QByteArray::fromStdString(url("/gone.m3u8")) + "\n");
  const QByteArray terminal = stderrOnTerminal({"check", list});
  EXPECT_TRUE(terminal.contains("2/2 [")) << terminal.data();
  EXPECT_TRUE(terminal.contains("alive 1 dead 1")) << terminal.data();
  EXPECT_TRUE(terminal.contains('\r'));
  const ToolRun piped = runTool({QStringLiteral("check"), QString::fromStdString(list)});
  EXPECT_EQ(piped.exitCode, 1);
  EXPECT_TRUE(piped.err.isEmpty()) << piped.err.data();
  EXPECT_TRUE(piped.out.contains("dead channels:\n")) << piped.out.data();
}

}  // namespace
