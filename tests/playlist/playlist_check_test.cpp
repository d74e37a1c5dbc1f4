/*
 * Runs the built playlist tool as a separate process and checks its check command against a local
 * HTTP test server. It covers how each answer is judged alive, dead or not checked, the JSON and
 * table reports, exit codes, headers sent, per-host limits and pauses, deep HLS checks, retries,
 * TLS handling, and the alive and dead playlists it writes. runTool captures both output streams
 * through QProcess; stderrOnTerminal and runWithFileLimit fork directly when a test needs a
 * pseudo-terminal or a file-size limit. CheckTest's SetUp registers fixed routes that playlists
 * point at, and some tests add routes whose handlers record or throttle requests. The exit codes
 * asserted are 0 when all checked addresses are alive, 1 when some are dead, and 2 for a missing
 * input, no channels to check, or a failed write.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <httplib.h>
#include "support/http_test_server.h"

#include "check_servers.h"
#include "support/build_cipher.h"
#include "support/wait.h"
#include "velmaro/crypto.h"

namespace {

// Exit code and both output streams of one run; exitCode stays -1 when the process did not exit
// normally.
struct ToolRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

ToolRun runTool(const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProgram(QStringLiteral(VELMARO_PLAYLIST_TOOL));
  process.setArguments(arguments);
  process.start();
  // Waits up to 60 s, enough for the longest time-out a test passes to the tool.
  process.waitForFinished(60000);
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput(), process.readAllStandardError()};
}

// Standard error on a pseudo-terminal, as in an interactive shell.
QByteArray stderrOnTerminal(const std::vector<std::string>& arguments) {
  int terminal = -1;
  // forkpty makes the child's standard streams a pseudo-terminal and gives the parent its master
  // side in terminal.
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    // Standard output goes to /dev/null in the child, so only standard error reaches the terminal
    // the parent reads.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    // execv does not search PATH, so argv[0] must be the tool's full path; the const_casts only
    // fit its char* signature.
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
  // The bytes written to the terminal, including carriage returns.
  return seen;
}

class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An HLS playlist with an HLS header and one tag; the live answer the other routes are
    // compared with.
    server_.serveText("/live.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n");
    // The same header behind a UTF-8 byte-order mark, which must still count as alive.
    server_.serve("/bom.m3u8", {200, "\xEF\xBB\xBF#EXTM3U\n", "application/vnd.apple.mpegurl"});
    // 4096 bytes of 'G', the MPEG-TS sync byte 0x47, under a TS content type.
    server_.serve("/stream.ts", {200, std::string(4096, 'G'), "video/mp2t"});
    server_.serveText("/gone.m3u8", "not here", 404);
    // An HTML page at an HLS address, with the default text type.
    server_.serveText("/page.m3u8", "<html>parked domain</html>");
    // HTML under an HLS content type, so the body and not the header decides.
    server_.serve("/page", {200, "<html>", "application/x-mpegURL"});
    server_.redirect("/moved.m3u8", server_.url("/live.m3u8"));
    // Never answers, so only the tool's time-out ends the request.
    server_.stall("/slow.m3u8");
    server_.serve("/expired.ts", {200, "<!DOCTYPE html><p>account expired", "text/html"});
    server_.serve("/closed", {200, "{\"error\":\"channel closed\"}", "application/json"});
    // HTML after leading whitespace under a generic binary type, to be recognised from the body.
    server_.serve("/sniffed", {200, "\r\n <HTML><title>404", "application/octet-stream"});
    // A TS content type over bytes that are not a TS stream.
    server_.serve("/text.ts", {200, "no stream here", "video/mp2t"});
    server_.serve("/manifest.mpd", {200, "<?xml version=\"1.0\"?><MPD/>", "application/dash+xml"});
  }
  std::string url(const char* path) const { return server_.url(path); }
  // Writes content to a file of that name in the temporary folder, truncating any earlier one, and
  // returns its full path.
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
  // A port nothing listens on, so the connection is refused and the answer has status 0.
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(velmaro::test::HttpTestServer::closedPort()) + "/x";
  struct Case {
    std::string address;
    const char* result;
    int status;
    const char* reason = "";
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
        {url("/expired.ts"), "dead", 200, "error page"},
        {url("/closed"), "dead", 200, "error page"},
        {url("/sniffed"), "dead", 200, "error page"},
        {url("/text.ts"), "dead", 200, "not an MPEG-TS stream"},
        {url("/manifest.mpd"), "alive", 200},
        {refused, "dead", 0},
        {"rtmp://127.0.0.1/live", "not checked", 0},
        {"av://lavfi:testsrc", "dead", 0, "not a network stream address: never opened"},
        {"file:///etc/hostname", "dead", 0, "not a network stream address: never opened"}}},
      {"1", {{url("/slow.m3u8"), "dead", 0}}},
  };
  for (const auto& r : runs) {
    QByteArray playlist;
    // Each case becomes a "name,address" line of the plain text form, all named Ch so the channel
    // field can be checked.
    for (const auto& c : r.cases) playlist += "Ch," + QByteArray::fromStdString(c.address) + "\n";
    const ToolRun run =
        runTool({QStringLiteral("check"), QStringLiteral("--json"), QStringLiteral("--timeout"),
                 QString::fromLatin1(r.timeoutSeconds), file("list.txt", playlist)});
    // Exit code 1 because each run has at least one dead address.
    EXPECT_EQ(run.exitCode, 1) << run.err.data();
    EXPECT_TRUE(run.err.isEmpty()) << "no progress bar off a terminal: " << run.err.data();
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    // One JSON line per address, in playlist order, which is why lines and cases are matched by
    // index.
    ASSERT_EQ(lines.size(), r.cases.size()) << run.out.data();
    for (size_t i = 0; i < r.cases.size(); ++i) {
      const QJsonObject line = QJsonDocument::fromJson(lines[static_cast<int>(i)]).object();
      const Case& c = r.cases[i];
      EXPECT_EQ(line["address"].toString().toStdString(), c.address);
      EXPECT_EQ(line["result"].toString().toStdString(), c.result) << c.address;
      EXPECT_EQ(line["status"].toInt(), c.status) << c.address;
      EXPECT_EQ(line["channel"].toString(), QStringLiteral("Ch"));
      // The reason is only checked where the case names one.
      if (*c.reason != '\0') {
        EXPECT_EQ(line["reason"].toString().toStdString(), c.reason) << c.address;
      }
    }
  }
  EXPECT_EQ(server_.requestCount("/live.m3u8"), 2u) << "directly and through the redirect";

  // No --json: a list whose only address is alive exits with 0.
  const ToolRun allAlive =
      runTool({QStringLiteral("check"),
               file("alive.txt", "A," + QByteArray::fromStdString(url("/live.m3u8")))});
  EXPECT_EQ(allAlive.exitCode, 0) << allAlive.out.data();
  // An input file that does not exist exits with 2.
  EXPECT_EQ(runTool({QStringLiteral("check"), folder_.filePath("missing.m3u")}).exitCode, 2);
}

TEST_F(CheckTest, SendsTheHeadersAnAddressNamesAndThePlayersAgentOtherwise) {
  // The part after "|" holds URL-encoded header pairs joined by "&"; the server must receive them
  // decoded.
  const QByteArray playlist = "A," + QByteArray::fromStdString(url("/live.m3u8")) +
                              "|User-Agent=Box%2F1.0&Referer=http%3A%2F%2Fsite%2F\nB," +
                              QByteArray::fromStdString(url("/stream.ts")) + "\n";
  EXPECT_EQ(runTool({QStringLiteral("check"), file("agents.txt", playlist)}).exitCode, 0);
  std::map<std::string, std::map<std::string, std::string>> headers;
  // Headers are kept by path; each path here is asked once, so none is overwritten.
  for (const auto& seen : server_.requests()) headers[seen.path] = seen.headers;
  EXPECT_EQ(headers["/live.m3u8"]["User-Agent"], "Box/1.0");
  EXPECT_EQ(headers["/live.m3u8"]["Referer"], "http://site/");
  // A line without headers gets the tool's default agent, whose prefix is checked, and no Referer.
  EXPECT_EQ(headers["/stream.ts"]["User-Agent"].rfind("AppleCoreMedia/", 0), 0u);
  EXPECT_EQ(headers["/stream.ts"].count("Referer"), 0u);
}

TEST_F(CheckTest, WritesThePlaylistAgainWithoutTheDeadInItsOwnForm) {
  const QByteArray live = QByteArray::fromStdString(url("/live.m3u8"));
  const QByteArray ts = QByteArray::fromStdString(url("/stream.ts"));
  const QByteArray gone = QByteArray::fromStdString(url("/gone.m3u8"));
  // M3U input with CRLF line ends, a header attribute, a comment and an rtmp entry, which is kept
  // because it is not checked.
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
  // Expected output: the same bytes with each dead EXTINF line and its address removed, line ends
  // and comment kept.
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
  // Text form with a genre header, a blank line and three-field lines; the second "One" is dropped
  // although an earlier "One" is alive, since each line is judged by its own address.
  const QByteArray text = "央视,#genre#\nOne," + live + "\nTwo," + gone + "\n\nThree,Films," +
                          gone + "\nOne," + gone + "\nFour,Films," + ts + "\n";
  const QByteArray textAlive = "央视,#genre#\nOne," + live + "\n\nFour,Films," + ts + "\n";
  // The same text form behind a header line and the cipher marker, enciphered with the test
  // cipher.
  const QByteArray secret =
      "list\n#xm3ux#," +
      QByteArray::fromStdString(velmaro::test::buildCipher().encode(text.toStdString()));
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
    // Exit code 1 because each input has dead entries.
    EXPECT_EQ(run.exitCode, 1) << c.name << run.err.data();
    const QByteArray written = read(out);
    // Only the plain inputs are compared byte for byte; the enciphered one is judged by what it
    // parses to.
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
  // On a terminal the bar shows done/total and the running counts, redrawn in place with carriage
  // returns.
  const QByteArray terminal = stderrOnTerminal({"check", list});
  EXPECT_TRUE(terminal.contains("2/2 [")) << terminal.data();
  EXPECT_TRUE(terminal.contains("alive 1 dead 1")) << terminal.data();
  EXPECT_TRUE(terminal.contains('\r'));
  // Piped, nothing goes to standard error and the dead are listed on standard output.
  const ToolRun piped = runTool({QStringLiteral("check"), QString::fromStdString(list)});
  EXPECT_EQ(piped.exitCode, 1);
  EXPECT_TRUE(piped.err.isEmpty()) << piped.err.data();
  EXPECT_TRUE(piped.out.contains("dead channels:\n")) << piped.out.data();
}

// Requires exactly one JSON line and parses the first.
QJsonObject onlyLine(const ToolRun& run) {
  const QList<QByteArray> lines = run.out.trimmed().split('\n');
  EXPECT_EQ(lines.size(), 1) << run.out.data() << run.err.data();
  return QJsonDocument::fromJson(lines.first()).object();
}

TEST_F(CheckTest, AnUntrustedCertificateIsAliveWithANoteUnlessVerifyTlsIsAsked) {
  using velmaro::test::makeCertificate;
  const std::string folder = folder_.path().toStdString();
  // The test authority signs the trusted, expired and other-name certificates; the self-signed one
  // has no issuer.
  const velmaro::test::Certificate authority =
      makeCertificate(folder, "authority", false, nullptr, true);
  // The tool trusts the test authority as if the system did, through
  // OpenSSL's own setting for the trust store.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("SSL_CERT_FILE"),
                     QString::fromStdString(authority.certificatePath));
  const struct {
    velmaro::test::Certificate certificate;
    QString problem;  // empty for a certificate the system trusts
  } cases[] = {
      {makeCertificate(folder, "trusted", false, &authority), {}},
      {makeCertificate(folder, "self-signed", false), QStringLiteral("self-signed certificate")},
      {makeCertificate(folder, "expired", true, &authority),
       QStringLiteral("certificate has expired")},
      {makeCertificate(folder, "other-name", false, &authority, false, "DNS:tv.example"),
       QStringLiteral("IP address mismatch")},
  };
  for (const auto& c : cases) {
    // A new TLS server for each certificate, stopped at the end of the iteration.
    const velmaro::test::TlsStreamServer tls(c.certificate);
    const QString list = file("tls.txt", "A," + QByteArray::fromStdString(tls.url("/live.ts")));
    const ToolRun lenient =
        runTool({QStringLiteral("check"), QStringLiteral("--json"), list}, environment);
    // Without --verify-tls every case is alive and exits 0; only an untrusted certificate adds a
    // note, which contains the problem (contains of an empty string is true for the trusted case).
    EXPECT_EQ(lenient.exitCode, 0) << lenient.out.data();
    const QJsonObject seen = onlyLine(lenient);
    EXPECT_EQ(seen["result"].toString(), QStringLiteral("alive")) << lenient.out.data();
    const QString note = seen["note"].toString();
    EXPECT_EQ(note.isEmpty(), c.problem.isEmpty()) << lenient.out.data();
    EXPECT_TRUE(note.contains(c.problem)) << lenient.out.data();

    // With --verify-tls an untrusted certificate makes the address dead, with the problem after a
    // fixed prefix in the reason.
    const ToolRun strict = runTool(
        {QStringLiteral("check"), QStringLiteral("--json"), QStringLiteral("--verify-tls"), list},
        environment);
    const QJsonObject verified = onlyLine(strict);
    if (c.problem.isEmpty()) {
      EXPECT_EQ(verified["result"].toString(), QStringLiteral("alive")) << strict.out.data();
    } else {
      EXPECT_EQ(verified["result"].toString(), QStringLiteral("dead")) << strict.out.data();
      EXPECT_EQ(verified["reason"].toString(),
                QStringLiteral("certificate not trusted: ") + c.problem);
    }
  }
}

// Answers 503 "too many connections" to a third request at once, as an
// account-limited provider does; each request waits a while for company so
// that requests sent together meet here.
class ConnectionLimit {
 public:
  // Each request counts itself in running_ under the mutex. A third at once gets 503 and sets
  // refused_, which wakes the others early. An accepted one waits up to 300 ms for such company,
  // then answers one 188-byte TS packet.
  explicit ConnectionLimit(velmaro::test::HttpTestServer& server) {
    server.route("/limited", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      if (++running_ > 2) {
        --running_;
        response.status = 503;
        response.set_content("too many connections", "text/plain");
        refused_ = true;
        met_.notify_all();
        return;
      }
      most_ = std::max(most_, running_);
      // wait_for releases the lock while waiting, so further requests can enter and be counted
      // meanwhile.
      met_.wait_for(lock, std::chrono::milliseconds(300), [this] { return refused_; });
      --running_;
      response.set_content(std::string(188, '\x47'), "video/mp2t");
    });
  }
  // The most requests that were ever being served at once.
  int most() {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable met_;
  int running_ = 0;
  int most_ = 0;
  bool refused_ = false;
};

TEST_F(CheckTest, AsksNoMoreOfOneHostAtOnceThanItAllows) {
  ConnectionLimit limit(server_);
  QByteArray playlist;
  // Six different query strings make six addresses on one host.
  for (int n = 0; n < 6; ++n) {
    playlist += "Ch" + QByteArray::number(n) + "," + QByteArray::fromStdString(url("/limited")) +
                "?n=" + QByteArray::number(n) + "\n";
  }
  const ToolRun run = runTool({QStringLiteral("check"), file("limited.txt", playlist)});
  EXPECT_EQ(run.exitCode, 0) << run.out.data();
  // A peak of exactly 2 with all six answered and exit 0 means the tool ran two at once and never
  // drew the 503.
  EXPECT_EQ(limit.most(), 2);
  EXPECT_EQ(server_.requestCount("/limited"), 6u);
}

TEST_F(CheckTest, PausesBetweenRequestsToOneHostWhenAsked) {
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> arrived;
  std::vector<std::chrono::steady_clock::time_point> answered;
  // Arrival and answer times are recorded under a lock; the handler captures locals by reference,
  // so it must not run after the test returns.
  server_.route("/paced", [&](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mutex);
    arrived.push_back(std::chrono::steady_clock::now());
    response.set_content(std::string(188, '\x47'), "video/mp2t");
    answered.push_back(std::chrono::steady_clock::now());
  });
  QByteArray playlist;
  for (int n = 0; n < 3; ++n) {
    playlist +=
        "Ch," + QByteArray::fromStdString(url("/paced")) + "?n=" + QByteArray::number(n) + "\n";
  }
  // One request at a time to the host, with a 0.3 s pause between them.
  const ToolRun run =
      runTool({QStringLiteral("check"), QStringLiteral("--per-host"), QStringLiteral("1"),
               QStringLiteral("--host-pause"), QStringLiteral("0.3"), file("paced.txt", playlist)});
  EXPECT_EQ(run.exitCode, 0) << run.out.data() << run.err.data();
  std::lock_guard lock(mutex);
  ASSERT_EQ(arrived.size(), 3u);
  for (size_t n = 1; n < arrived.size(); ++n) {
    // The answer left before the checker saw it end, so the pause lies wholly between.
    EXPECT_GE(arrived[n] - answered[n - 1], std::chrono::milliseconds(300)) << n;
  }
}

TEST_F(CheckTest, DeepFollowsAnHlsMasterToTheStartOfOneSegment) {
  // The master names one variant by a relative path. /gone's variant has no route and answers 404,
  // /lost's segment is missing, and /empty has neither variants nor segments.
  const std::string master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\n";
  const std::string media = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n";
  server_.serveText("/ok/master.m3u8", master + "v/index.m3u8\n");
  server_.serveText("/ok/v/index.m3u8", media + "seg0.ts\n#EXTINF:2,\nseg1.ts\n");
  server_.serve("/ok/v/seg0.ts", {200, std::string(188, '\x47'), "video/mp2t"});
  server_.serveText("/gone/master.m3u8", master + "v/index.m3u8\n");
  server_.serveText("/lost/index.m3u8", media + "seg0.ts\n");
  server_.serveText("/empty/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n");
  const struct {
    std::string address;
    const char* shallow;
    const char* deep;
    const char* reason;
  } cases[] = {
      {url("/ok/master.m3u8"), "alive", "alive", ""},
      {url("/gone/master.m3u8"), "alive", "dead", "HLS variant: HTTP status 404"},
      {url("/lost/index.m3u8"), "alive", "dead", "HLS segment: HTTP status 404"},
      {url("/empty/index.m3u8"), "alive", "dead", "HLS playlist without variants or segments"},
  };
  // Without --deep only the address's own answer counts, so all four are alive; --deep follows
  // master, variant and first segment.
  for (const bool deep : {false, true}) {
    for (const auto& c : cases) {
      QStringList arguments{QStringLiteral("check"), QStringLiteral("--json"),
                            file("hls.txt", "Ch," + QByteArray::fromStdString(c.address))};
      if (deep) arguments.insert(1, QStringLiteral("--deep"));
      const QJsonObject line = onlyLine(runTool(arguments));
      EXPECT_EQ(line["result"].toString().toStdString(), deep ? c.deep : c.shallow)
          << c.address << " deep " << deep;
      EXPECT_EQ(line["status"].toInt(), 200) << "the address's own answer";
      if (deep) {
        EXPECT_EQ(line["reason"].toString().toStdString(), c.reason) << c.address;
      }
    }
  }
  // Counted over both passes: the first segment is fetched once, in the deep pass, and the second
  // not at all.
  EXPECT_EQ(server_.requestCount("/ok/v/seg0.ts"), 1u) << "only when deep";
  EXPECT_EQ(server_.requestCount("/ok/v/seg1.ts"), 0u) << "one segment is enough";
}

TEST_F(CheckTest, RetriesAResetConnectionAndA5xxWhenAsked) {
  // The first request answers 503 with no body and later ones one TS packet; the count is reset
  // before each pass.
  int unavailable = 0;
  std::mutex mutex;
  server_.route("/busy.ts", [&](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mutex);
    if (unavailable++ == 0) {
      response.status = 503;
      return;
    }
    response.set_content(std::string(188, '\x47'), "video/mp2t");
  });
  for (const bool retry : {false, true}) {
    // A new resetting server for each pass, so its connection count starts from zero.
    const velmaro::test::ResetOnceServer resetting;
    {
      std::lock_guard lock(mutex);
      unavailable = 0;
    }
    const QByteArray playlist = "A," + QByteArray::fromStdString(resetting.url("/live.ts")) +
                                "\nB," + QByteArray::fromStdString(url("/busy.ts")) + "\n";
    QStringList arguments{QStringLiteral("check"), QStringLiteral("--json")};
    if (retry) arguments << QStringLiteral("--retries") << QStringLiteral("1");
    const ToolRun run = runTool(arguments << file("retry.txt", playlist));
    // Without retries both addresses are dead and the exit is 1; one retry makes both alive on
    // their second try.
    EXPECT_EQ(run.exitCode, retry ? 0 : 1) << run.out.data() << run.err.data();
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << run.out.data();
    for (const QByteArray& text : lines) {
      const QJsonObject line = QJsonDocument::fromJson(text).object();
      EXPECT_EQ(line["result"].toString(), retry ? QStringLiteral("alive") : QStringLiteral("dead"))
          << text.data();
      if (retry) {
        EXPECT_EQ(line["note"].toString(), QStringLiteral("answered on try 2"));
      }
    }
    // One connection without retries, two with one.
    EXPECT_EQ(resetting.connections(), retry ? 2 : 1);
  }
}

TEST_F(CheckTest, WritesTheDeadWithTheirReasonsAndChecksOnlyTheGroupsAsked) {
  const QByteArray live = QByteArray::fromStdString(url("/live.m3u8"));
  const QByteArray gone = QByteArray::fromStdString(url("/gone.m3u8"));
  const QByteArray page = QByteArray::fromStdString(url("/page.m3u8"));
  const QByteArray m3u = "#EXTM3U\n#EXTINF:-1 group-title=\"News\",Zero\n" + live +
                         "\n#EXTINF:-1 group-title=\"News\",One\n" + gone +
                         "\n#EXTINF:-1 group-title=\"News\",Two\n" + page +
                         "\n#EXTINF:-1 group-title=\"Films\",Three\n" +
                         QByteArray::fromStdString(url("/stream.ts")) + "\n";
  const QString dead = folder_.filePath(QStringLiteral("dead.m3u"));
  // --group News checks only that group; --write-dead writes the dead entries as M3U with a
  // comment line holding status, time and reason above each address.
  const ToolRun run =
      runTool({QStringLiteral("check"), QStringLiteral("--group"), QStringLiteral("News"),
               QStringLiteral("--write-dead"), dead, file("list.m3u", m3u)});
  EXPECT_EQ(run.exitCode, 1) << run.err.data();
  // The Films channel is neither requested nor shown.
  EXPECT_EQ(server_.requestCount("/stream.ts"), 0u) << "another group";
  EXPECT_FALSE(run.out.contains("Films")) << run.out.data();
  const QByteArray written = read(dead);
  EXPECT_TRUE(written.startsWith("#EXTM3U\n")) << written.data();
  // The time between the status and " s" is not compared, only what surrounds it.
  EXPECT_TRUE(written.contains("#EXTINF:-1 group-title=\"News\",One\n# dead (404, "))
      << written.data();
  EXPECT_TRUE(written.contains(" s): HTTP status 404\n" + gone + "\n")) << written.data();
  EXPECT_TRUE(written.contains(" s): error page\n" + page + "\n")) << written.data();
  EXPECT_FALSE(written.contains(live + "\n")) << written.data();
  // Read back, the player finds the dead addresses under their names.
  const ToolRun again = runTool({QStringLiteral("--stats"), dead});
  EXPECT_TRUE(again.out.contains("groups 1\nchannels 2\n")) << again.out.data();
  // The table gives each address shown its status and time, as the JSON does.
  EXPECT_TRUE(run.out.contains(gone + " (404, ")) << run.out.data();
  EXPECT_TRUE(run.out.contains("s mean answer")) << run.out.data();

  // A group with no entries makes the run fail with 2 and a message on standard error.
  const ToolRun none = runTool({QStringLiteral("check"), QStringLiteral("--group"),
                                QStringLiteral("Sport"), folder_.filePath("list.m3u")});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_TRUE(none.err.contains("no channels in the groups asked for")) << none.err.data();
}

// Runs the tool with files limited to limitBytes, so that writing past it
// fails as on a full disk.
int runWithFileLimit(const std::vector<std::string>& arguments, rlim_t limitBytes) {
  // The limit is set in the child before exec, so it applies to every file the tool writes and not
  // to the test process.
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{limitBytes, limitBytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Ignored, the limit fails the write instead of killing the process.
    ::signal(SIGXFSZ, SIG_IGN);
    // Both output streams go to /dev/null; only the exit status matters here.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(VELMARO_PLAYLIST_TOOL)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // -1 when the child was ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CheckTest, WritingAliveOntoItsOwnInputLosesNothingWhenTheWriteFails) {
  QByteArray playlist = "#EXTM3U\n";
  // Forty alive entries make the alive output far larger than the 1024-byte limit, so writing it
  // must fail.
  for (int n = 0; n < 40; ++n) {
    playlist += "#EXTINF:-1 group-title=\"G\",Channel " + QByteArray::number(n) + "\n" +
                QByteArray::fromStdString(url("/live.m3u8")) + "\n";
  }
  playlist +=
      "#EXTINF:-1 group-title=\"G\",Gone\n" + QByteArray::fromStdString(url("/gone.m3u8")) + "\n";
  const QString list = file("own.m3u", playlist);
  const std::string path = list.toStdString();
  // Alive output onto its own input under the limit: the write fails with 2, and the input and the
  // folder must stay as before, hidden files included.
  EXPECT_EQ(runWithFileLimit({"check", "--write-alive", path, path}, 1024), 2);
  EXPECT_EQ(read(list), playlist) << "the input is whole";
  EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("own.m3u")})
      << "nothing half-written is left beside it";

  // Mode 0600, to see that rewriting the file in place keeps it.
  QFile::setPermissions(list, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // Without a limit the same run rewrites the file, exits 1 for the one dead entry, drops it and
  // keeps the last alive channel.
  EXPECT_EQ(runWithFileLimit({"check", "--write-alive", path, path}, RLIM_INFINITY), 1);
  const QByteArray cleaned = read(list);
  EXPECT_FALSE(cleaned.contains("/gone.m3u8")) << cleaned.data();
  EXPECT_TRUE(cleaned.contains("Channel 39")) << cleaned.data();
  // Qt reports the user flags along with the owner ones because the test process owns the file.
  EXPECT_EQ(QFile::permissions(list), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadUser | QFileDevice::WriteUser);
}

}  // namespace
