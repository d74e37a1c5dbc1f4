/*
 * Tests GuideManager against a loopback HTTP server and local files, with a clock the fixture
 * controls. The fixture serves a generated XMLTV body on one route with ETag handling, counts its
 * downloads, builds managers from options_ and waits on importsPending inside a Qt event loop.
 * Each test sets a playlist, waits for the imports, then asks nowNext, programmes, logoAddress and
 * lastError at chosen times. Moving now_ and then calling checkDue or making a new manager decides
 * whether a guide is downloaded again. Further tests cover stalls, backoff, file cleanup, shifts,
 * per-source addresses kept in a PreferenceStore and how guide addresses are resolved.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#include "context/app_context.h"
#include "guide/guide_manager.h"
#include "model/preference_store.h"
#include "playlist/playlist_channels.h"
#include "support/http_test_server.h"
#include "velmaro/settings.h"
#include "xmltv_generator.h"

namespace velmaro {
namespace {

// 2026-12-16 12:00:00 UTC
constexpr qint64 kNoon = 1797422400;

// A guide manager over a real loopback server, with a clock the test sets.
class GuideImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // Three channels, 30-minute programmes from 11:00: "Show i-2" runs at noon.
    good_ = bench::makeXmltv({3, 48, kNoon - 3600, 30, 10});
    // The route reads body_ on every request, so tests change the guide by assigning body_. It
    // answers 304 only when the client sends the good body's ETag and that body is still being
    // served. Any other body gets a different ETag, so a changed guide is downloaded in full.
    server_.route("/guide.xml",
                  [this](const httplib::Request& request, httplib::Response& response) {
                    ++downloads_;
                    if (request.get_header_value("If-None-Match") == "\"v1\"" && body_ == good_) {
                      response.status = 304;
                      return;
                    }
                    response.set_header("ETag", body_ == good_ ? "\"v1\"" : "\"v2\"");
                    response.set_content(body_, "application/xml");
                  });
    body_ = good_;
  }

  // Ends the trickling content provider below, which stops writing once released_ is set.
  void TearDown() override { released_ = true; }

  // Each manager copies options_ when it is created, so a test must change options_ before calling
  // makeManager. The clock reads now_ on every call, which lets the test move time under a manager
  // that already exists.
  std::unique_ptr<GuideManager> makeManager() {
    GuideManager::Options options = options_;
    options.folder = folder_.path();
    options.clock = [this] { return now_; };
    return std::make_unique<GuideManager>(std::move(options));
  }

  QString address(const std::string& path) const {
    return QString::fromStdString(server_.url(path));
  }

  PlaylistTags guides(const QList<std::string>& paths) const {
    PlaylistTags tags;
    for (const std::string& path : paths) tags.guideAddresses << address(path);
    return tags;
  }

  // Counts the files named guide-* in the folder, which is how the tests see how many guides are
  // stored.
  int guideFileCount() const {
    return static_cast<int>(QDir(folder_.path()).entryList({"guide-*"}, QDir::Files).size());
  }

  // Zero is matched by tvg-id ch0.tv. Renamed has no tvg-id, has tvg-name c1 and carries its own
  // logo address.
  PlaylistTags playlist(const std::string& path) const {
    PlaylistTags tags;
    tags.guideAddresses << QString::fromStdString(server_.url(path));
    tags.channels.append({"Zero", "ch0.tv", "", ""});
    tags.channels.append({"Renamed", "", "c1", "http://127.0.0.1:1/own.png"});
    return tags;
  }

  // Polls importsPending every 5 ms inside a local event loop, so the manager's queued work can
  // run, and gives up after 30 s. The return value tells whether every import ended.
  static bool waitForImports(GuideManager& manager) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (manager.importsPending() == 0) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return manager.importsPending() == 0;
  }

  QTemporaryDir folder_;
  test::HttpTestServer server_;
  std::string good_;
  std::string body_;
  int downloads_ = 0;
  qint64 now_ = kNoon + 60;
  // Fields follow GuideManager::Options; makeManager fills in folder and clock. The tests treat
  // the 12 hour value as the interval after which a guide is due again.
  GuideManager::Options options_{{}, {}, 12 * 3600};
  std::atomic<bool> released_{false};
};

// A guide of hand-written channels: each {id, display name, programme title
// or "" for a channel declared without programmes}, the programme from 11:00
// to 13:00 UTC.
std::string handGuide(const QList<std::array<const char*, 3>>& channels) {
  std::string text = "<tv>";
  for (const auto& [id, name, title] : channels) {
    text += std::string("<channel id=\"") + id + "\"><display-name>" + name +
            "</display-name></channel>";
    if (*title != 0) {
      text += std::string(
                  "<programme start=\"20261216110000 +0000\" stop=\"20261216130000 "
                  "+0000\" channel=\"") +
              id + "\"><title>" + title + "</title></programme>";
    }
  }
  return text + "</tv>";
}

TEST_F(GuideImportTest, NowAndNextOfMatchedChannels) {
  auto manager = makeManager();
  manager->setPlaylist(playlist("/guide.xml"));
  ASSERT_TRUE(waitForImports(*manager));
  const QString address = QString::fromStdString(server_.url("/guide.xml"));
  EXPECT_EQ(manager->lastError(address), "");

  const NowNext zero = manager->nowNext("Zero", 3);  // by tvg-id
  ASSERT_TRUE(zero.now.has_value());
  // At kNoon + 60, Show 0-2 (from noon) is on. The third following programme is Show 0-5, which
  // starts at kNoon + 3 × 1800.
  EXPECT_EQ(zero.now->title, "Show 0-2");
  EXPECT_EQ(zero.now->start, kNoon);
  EXPECT_EQ(zero.now->stop, kNoon + 1800);
  ASSERT_EQ(zero.next.size(), 3);
  EXPECT_EQ(zero.next[0].title, "Show 0-3");
  EXPECT_EQ(zero.next[2].start, kNoon + 3 * 1800);

  EXPECT_EQ(manager->nowNext("Renamed", 1).now->title, "Show 1-2");    // by tvg-name
  EXPECT_EQ(manager->nowNext("channel 2", 1).now->title, "Show 2-2");  // by its own name
  EXPECT_FALSE(manager->nowNext("Unknown", 1).now.has_value());
  // A logo given in the playlist beats the guide's icon. Zero has none, so the guide's icon is
  // used.
  EXPECT_EQ(manager->logoAddress("Renamed"), "http://127.0.0.1:1/own.png");
  EXPECT_EQ(manager->logoAddress("Zero"), "http://127.0.0.1/logo/0.png");

  // The now boundary: at the stop second the next programme is on.
  now_ = kNoon + 1800;
  EXPECT_EQ(manager->nowNext("Zero", 1).now->title, "Show 0-3");
  // One second before the stop, the first programme is still on.
  now_ = kNoon + 1799;
  EXPECT_EQ(manager->nowNext("Zero", 1).now->title, "Show 0-2");
}

TEST_F(GuideImportTest, BrokenGuidesLeaveTheLastGoodOneInUse) {
  const QString address = QString::fromStdString(server_.url("/guide.xml"));
  {
    auto manager = makeManager();
    manager->setPlaylist(playlist("/guide.xml"));
    ASSERT_TRUE(waitForImports(*manager));
  }
  // Bodies that must fail: the good guide cut 40 bytes short, an HTML page, a document declaring
  // an entity, and the first 300 bytes of the gzipped guide.
  const std::string bad[] = {good_.substr(0, good_.size() - 40), "<html>gone</html>",
                             "<!DOCTYPE tv [<!ENTITY a \"x\">]><tv/>",
                             bench::gzipped(good_).substr(0, 300)};
  for (const std::string& body : bad) {
    body_ = body;
    now_ = kNoon + 60 + 13 * 3600;  // due again
    auto manager = makeManager();
    manager->setPlaylist(playlist("/guide.xml"));
    ASSERT_TRUE(waitForImports(*manager));
    EXPECT_NE(manager->lastError(address), "");
    // Back at noon, the programmes from the earlier good import must still be served.
    now_ = kNoon + 60;
    EXPECT_EQ(manager->nowNext("Zero", 1).now->title, "Show 0-2") << body.substr(0, 20);
  }
}

TEST_F(GuideImportTest, UnchangedGuideIsNotDownloadedAgainAndGzipIsFound) {
  const QString address = QString::fromStdString(server_.url("/guide.xml"));
  auto manager = makeManager();
  manager->setPlaylist(playlist("/guide.xml"));
  ASSERT_TRUE(waitForImports(*manager));
  EXPECT_EQ(downloads_, 1);

  // Not due yet: the same addresses again, and a new manager, ask nothing.
  manager->setPlaylist(playlist("/guide.xml"));
  auto second = makeManager();
  second->setPlaylist(playlist("/guide.xml"));
  ASSERT_TRUE(waitForImports(*second));
  // The second manager found the stored guide not yet due, so it made no request.
  EXPECT_EQ(downloads_, 1);

  // Due: asked with its ETag, answered 304, still in use.
  now_ += 12 * 3600;
  auto third = makeManager();
  third->setPlaylist(playlist("/guide.xml"));
  ASSERT_TRUE(waitForImports(*third));
  EXPECT_EQ(downloads_, 2);
  EXPECT_EQ(third->lastError(address), "");
  now_ = kNoon + 60;
  EXPECT_EQ(third->nowNext("Zero", 0).now->title, "Show 0-2");

  // A gzip guide behind a name that does not say so.
  server_.serve("/guide-data", {200, bench::gzipped(bench::makeXmltv({1, 4, kNoon, 60, 0})),
                                "application/octet-stream"});
  // The gzip body is served as application/octet-stream under a path that does not end in .gz. Its
  // first programme starts at noon, so Show 0-0 is on.
  auto fourth = makeManager();
  PlaylistTags tags = playlist("/guide-data");
  fourth->setPlaylist(tags);
  ASSERT_TRUE(waitForImports(*fourth));
  EXPECT_EQ(fourth->lastError(tags.guideAddresses[0]), "");
  EXPECT_EQ(fourth->nowNext("Zero", 0).now->title, "Show 0-0");
}

TEST_F(GuideImportTest, LocalGuideFilesAreReadAsFiles) {
  const QString guideFile = folder_.filePath("local guide.xml");
  QFile file(guideFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::fromStdString(good_));
  file.close();
  const QString notAGuide = folder_.filePath("notes.txt");
  QFile notes(notAGuide);
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("hello");
  notes.close();
  struct Case {
    const char* what;
    QString address;
    bool reads;
  };
  // A file: URL and a bare absolute path both read the file. A missing file, a text file that is
  // not XMLTV and an ftp address each leave an error and no programmes.
  const Case cases[] = {
      {"file: address", QUrl::fromLocalFile(guideFile).toString(), true},
      {"absolute path", guideFile, true},
      {"missing file", folder_.filePath("missing.xml"), false},
      {"not a guide", notAGuide, false},
      {"other scheme", "ftp://127.0.0.1/guide.xml", false},
  };
  for (const Case& c : cases) {
    auto manager = makeManager();
    // playlist supplies the Zero channel; its guide address is then replaced by the address of the
    // case.
    PlaylistTags tags = playlist("/unused");
    tags.guideAddresses = {c.address};
    manager->setPlaylist(tags);
    ASSERT_TRUE(waitForImports(*manager)) << c.what;
    EXPECT_EQ(manager->lastError(c.address).isEmpty(), c.reads)
        << c.what << ": " << manager->lastError(c.address).toStdString();
    EXPECT_EQ(manager->nowNext("Zero", 0).now.has_value(), c.reads) << c.what;
  }
}

TEST_F(GuideImportTest, AnIdInAnyGuideBeatsANameAndProgrammesBeatADeclaration) {
  server_.serveText("/us.xml", handGuide({{"us.one", "One", "US show"},
                                          {"shared", "Shared", ""},
                                          {"us.only", "Only", "US only"}}));
  // This id has blanks around it and capitals, yet the first case expects tvg-id "one.intl" to
  // reach it.
  server_.serveText("/intl.xml", handGuide({{" ONE.intl ", "One", "Intl show"},
                                            {"shared", "Shared", "Has schedule"}}));
  struct Case {
    const char* what;
    QString tvgId, tvgName;
    QString title;
  };
  // An id match in any guide wins over a name match in an earlier guide, and by name alone the
  // first guide wins. Where both guides know "shared", the one with programmes is chosen over the
  // one that only declares it.
  const Case cases[] = {
      {"id in the second guide beats a name in the first", "one.intl", "One", "Intl show"},
      {"name alone: the first guide", "", "One", "US show"},
      {"programmes beat a declaration", "shared", "", "Has schedule"},
      {"by name, programmes beat a declaration", "unknown", "Shared", "Has schedule"},
      {"only one guide knows it", "", "Only", "US only"},
  };
  PlaylistTags tags = guides({"/us.xml", "/intl.xml"});
  // Each case becomes a playlist channel named after its description, so nowNext can look it up by
  // that text.
  for (const Case& c : cases) tags.channels.append({c.what, c.tvgId, c.tvgName, ""});
  auto manager = makeManager();
  manager->setPlaylist(tags);
  ASSERT_TRUE(waitForImports(*manager));
  for (const Case& c : cases) {
    const NowNext found = manager->nowNext(c.what, 0);
    ASSERT_TRUE(found.now.has_value()) << c.what;
    EXPECT_EQ(found.now->title, c.title) << c.what;
  }
}

TEST_F(GuideImportTest, ShiftsOfChannelsAndTheHeaderMoveTheirProgrammes) {
  // Hourly from 10:00 UTC: "10", "11", "12", "13", "14".
  std::string text = "<tv><channel id=\"a\"><display-name>A</display-name></channel>";
  for (int hour = 10; hour < 15; ++hour) {
    text += "<programme start=\"20261216" + std::to_string(hour) + "0000 +0000\" stop=\"20261216" +
            std::to_string(hour + 1) + "0000 +0000\" channel=\"a\"><title>" + std::to_string(hour) +
            "</title></programme>";
  }
  server_.serveText("/hourly.xml", text + "</tv>");
  struct Case {
    const char* name;
    QString shift;
    QString title;  // on at 12:30 UTC
    qint64 start;
  };
  // Traced at 12:30 UTC: the header's +1 moves "11" to 12:00-13:00, so it is on from kNoon. -1
  // moves "13" to 12:00, and 0 keeps "12". +0.5 moves "12" to 12:30, and it is on at that second
  // because a start belongs to its programme. In every case the next programme starts an hour
  // later.
  const Case cases[] = {
      {"header default", "", "11", kNoon},
      {"own shift", "-1", "13", kNoon},
      {"own zero overrides the header", "0", "12", kNoon},
      {"fractional", "+0.5", "12", kNoon + 1800},
  };
  PlaylistTags tags = guides({"/hourly.xml"});
  // The header's shift, applied to every channel that has no shift of its own.
  tags.guideShift = "+1";
  for (const Case& c : cases) tags.channels.append({c.name, "a", "", "", c.shift});
  auto manager = makeManager();
  manager->setPlaylist(tags);
  ASSERT_TRUE(waitForImports(*manager));
  now_ = kNoon + 1800;
  for (const Case& c : cases) {
    const NowNext found = manager->nowNext(c.name, 1);
    ASSERT_TRUE(found.now.has_value()) << c.name;
    EXPECT_EQ(found.now->title, c.title) << c.name;
    EXPECT_EQ(found.now->start, c.start) << c.name;
    ASSERT_EQ(found.next.size(), 1) << c.name;
    EXPECT_EQ(found.next[0].start, c.start + 3600) << c.name;
    // programmes over a one-second span must report the same shifted start as nowNext.
    const auto rows = manager->programmes({c.name}, kNoon + 1800, kNoon + 1801);
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(rows[0].size(), 1) << c.name;
    EXPECT_EQ(rows[0][0].title, c.title) << c.name;
    EXPECT_EQ(rows[0][0].start, c.start) << c.name;
  }
}

TEST_F(GuideImportTest, TheSameAddressTwiceIsOneImport) {
  auto manager = makeManager();
  PlaylistTags tags = playlist("/guide.xml");
  // The address is listed twice, yet it must be downloaded once and kept in a single file.
  tags.guideAddresses << tags.guideAddresses[0];
  manager->setPlaylist(tags);
  ASSERT_TRUE(waitForImports(*manager));
  EXPECT_EQ(downloads_, 1);
  EXPECT_EQ(manager->lastError(address("/guide.xml")), "");
  EXPECT_EQ(manager->nowNext("Zero", 0).now->title, "Show 0-2");
  EXPECT_EQ(guideFileCount(), 1);
}

TEST_F(GuideImportTest, StalledAndTrickledDownloadsAreGivenUp) {
  server_.stall("/stalled.xml");
  server_.route("/trickle.xml", [this](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/xml", [this](size_t offset, httplib::DataSink& sink) {
          // The body is "<tv>" followed by a space every 20 ms until TearDown sets released_, so
          // the body never ends and no pause between writes is long.
          const char* piece = offset == 0 ? "<tv>" : " ";
          std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the server's pace
          return !released_ && sink.write(piece, std::strlen(piece));
        });
  });
  struct Case {
    std::string path;
    int stallMs, totalBaseMs;
    const char* why;
  };
  // Each bound alone: the other is far off.
  const Case cases[] = {{"/stalled.xml", 300, 60000, "stalled"},
                        {"/trickle.xml", 60000, 500, "took too long"}};
  // One MiB per second is far above the trickle's rate of a few bytes every 20 ms.
  options_.importLimits.minBytesPerSecond = 1 << 20;
  for (const Case& c : cases) {
    // Each case sets both bounds, so nothing from the previous case carries over into its manager.
    options_.importLimits.stallMs = c.stallMs;
    options_.importLimits.totalBaseMs = c.totalBaseMs;
    auto manager = makeManager();
    manager->setPlaylist(guides({c.path}));
    ASSERT_TRUE(waitForImports(*manager)) << c.path;
    EXPECT_TRUE(manager->lastError(address(c.path)).contains(c.why))
        << manager->lastError(address(c.path)).toStdString();
  }
}

TEST_F(GuideImportTest, AFailedImportIsRetriedWithBackoffAndAnEndedGuideIsDue) {
  // A two-day refresh interval keeps the normal refresh out of the way, so only the retry backoff
  // and the guide's end can make it due.
  options_.refreshSeconds = 48 * 3600;
  body_ = "<html>down</html>";
  auto manager = makeManager();
  manager->setPlaylist(playlist("/guide.xml"));
  ASSERT_TRUE(waitForImports(*manager));
  ASSERT_EQ(downloads_, 1);
  // Retries after 5, then 10, then 20 minutes: checks in between ask nothing.
  struct Step {
    qint64 minutes;  // since the start
    int downloads;
  };
  const qint64 start = now_;
  // Each step gives minutes since the first failure and the downloads expected by then. Retries
  // fall at 5, 15 and 35 minutes, and the checks at 4, 14 and 34 ask nothing.
  const Step steps[] = {{4, 1}, {5, 2}, {14, 2}, {15, 3}, {34, 3}, {35, 4}};
  for (const Step& step : steps) {
    now_ = start + step.minutes * 60;
    manager->checkDue();
    ASSERT_TRUE(waitForImports(*manager));
    EXPECT_EQ(downloads_, step.downloads) << step.minutes;
  }
  body_ = good_;
  // The good body is served again, and the retry at 75 minutes imports it.
  now_ = start + 75 * 60;
  manager->checkDue();
  ASSERT_TRUE(waitForImports(*manager));
  EXPECT_EQ(downloads_, 5);
  EXPECT_EQ(manager->lastError(address("/guide.xml")), "");
  manager->checkDue();  // success: not due again soon
  ASSERT_TRUE(waitForImports(*manager));
  EXPECT_EQ(downloads_, 5);

  // Its last programme ends a day after noon: past that the guide is due,
  // though imported well within the refresh interval.
  now_ = kNoon + 24 * 3600;
  // A new manager reads the stored guide and finds it due because its programmes have ended,
  // though the two-day interval has not passed.
  auto later = makeManager();
  later->setPlaylist(playlist("/guide.xml"));
  ASSERT_TRUE(waitForImports(*later));
  EXPECT_EQ(downloads_, 6);
}

TEST_F(GuideImportTest, GuideFilesOfAddressesNoLongerInUseAreDeleted) {
  // No file of an address that is no longer in use may be kept.
  options_.importLimits.maxUnusedFiles = 0;
  server_.serveText("/other.xml", handGuide({{"o", "O", "other"}}));
  auto manager = makeManager();
  manager->setPlaylist(playlist("/guide.xml"));
  ASSERT_TRUE(waitForImports(*manager));
  // A changed guide: the new file replaces the one in use, which goes.
  body_ = good_ + " ";
  // The trailing space changes the body, so the route sends the v2 ETag and the whole guide again.
  now_ += 13 * 3600;
  manager->checkDue();
  ASSERT_TRUE(waitForImports(*manager));
  EXPECT_EQ(downloads_, 2);
  EXPECT_EQ(guideFileCount(), 1);
  EXPECT_FALSE(guideFilePath(folder_.path(), address("/guide.xml")).isEmpty());

  // Switching the playlist to other.xml leaves guide.xml unused, and since no unused files are
  // allowed, its file is deleted.
  manager->setPlaylist(guides({"/other.xml"}));
  ASSERT_TRUE(waitForImports(*manager));
  EXPECT_EQ(guideFileCount(), 1);
  EXPECT_TRUE(guideFilePath(folder_.path(), address("/guide.xml")).isEmpty());
  EXPECT_FALSE(guideFilePath(folder_.path(), address("/other.xml")).isEmpty());
}

// The player's own path: the playlist cached in the store names a relative
// guide; the user's own address replaces it; a failure's reason is kept for
// the play-source settings and cleared by the next success.
TEST_F(GuideImportTest, OwnAddressAndTheReasonOfAFailureAreKeptPerSource) {
  // Qt's test mode keeps standard locations apart from the user's own.
  QStandardPaths::setTestModeEnabled(true);
  PreferenceStore store(folder_.filePath("store.db"));
  ASSERT_TRUE(store.isOpen());
  AppContext context(store, Settings::fromBuild(), std::nullopt);
  const QString source = address("/lists/list.m3u");
  // The relative url-tvg is resolved against the playlist address, which leads to /guide.xml on
  // the server.
  QByteArray content =
      "#EXTM3U url-tvg=\"../guide.xml\"\n#EXTINF:-1 tvg-id=\"ch0.tv\",Zero\nhttp://a\n";
  ASSERT_TRUE(getChannelsAndCache(store, context.messages(), context.cipher(), source, content));
  struct Step {
    const char* what;
    QString own;
    std::string path;  // the address asked
    bool fails;
  };
  // Each step sets the source's own address, then followPlaylistGuide builds a manager for the
  // cached playlist. The third address has a query, yet its request counts under /guide.xml.
  // guideProblems names the missing address only in the step that failed, because the success
  // after it clears the reason.
  const Step steps[] = {
      {"the header's, relative", "", "/guide.xml", false},
      {"own address replaces it", address("/missing.xml"), "/missing.xml", true},
      {"own address that works", address("/guide.xml?mine"), "/guide.xml", false},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(setOwnGuideAddress(store, context.cipher(), source, step.own)) << step.what;
    EXPECT_EQ(ownGuideAddress(store, context.cipher(), source), step.own) << step.what;
    // The request count is taken before the step, so the check below needs at least one new
    // request.
    const size_t asked = server_.requestCount(step.path);
    std::unique_ptr<GuideManager> guide;
    followPlaylistGuide(guide, store, context.cipher());
    ASSERT_TRUE(guide) << step.what;
    ASSERT_TRUE(waitForImports(*guide)) << step.what;
    EXPECT_GT(server_.requestCount(step.path), asked) << step.what;
    const QString problems = guideProblems(store, context.cipher(), source);
    EXPECT_EQ(problems.contains(address("/missing.xml")), step.fails)
        << step.what << ": " << problems.toStdString();
  }
  // A source that never imported anything has no problems to report.
  EXPECT_EQ(guideProblems(store, context.cipher(), address("/other.m3u")), "");
}

TEST(GuideAddresses, ResolvedAgainstThePlaylistAndOwnAddressFirst) {
  struct Case {
    const char* what;
    QStringList header;
    QString playlist;
    QString own;
    QStringList resolved;
  };
  // Header addresses resolve against the playlist URL, and a bare absolute path becomes a file
  // URL. A relative one with no playlist is dropped. Blanks are trimmed and duplicates removed,
  // and a trimmed own address replaces the header's entirely.
  const Case cases[] = {
      {"absolute kept",
       {"http://127.0.0.1/a.xml"},
       "http://127.0.0.1:8/p.m3u",
       "",
       {"http://127.0.0.1/a.xml"}},
      {"relative to the playlist",
       {"epg/a.xml.gz", "../b.xml"},
       "http://127.0.0.1/l/p.m3u",
       "",
       {"http://127.0.0.1/l/epg/a.xml.gz", "http://127.0.0.1/b.xml"}},
      {"host-relative",
       {"/epg.xml"},
       "https://127.0.0.1/l/p.m3u",
       "",
       {"https://127.0.0.1/epg.xml"}},
      {"local path of a local playlist", {"/srv/epg.xml"}, "", "", {"file:///srv/epg.xml"}},
      {"relative to a local playlist",
       {"epg.xml"},
       "file:///srv/p.m3u",
       "",
       {"file:///srv/epg.xml"}},
      {"relative to nothing is dropped", {"epg.xml"}, "", "", {}},
      {"each once, blanks trimmed",
       {" http://127.0.0.1/a.xml", "http://127.0.0.1/a.xml "},
       "",
       "",
       {"http://127.0.0.1/a.xml"}},
      {"the user's own replaces the header",
       {"http://127.0.0.1/a.xml"},
       "",
       " http://127.0.0.1/mine.xml ",
       {"http://127.0.0.1/mine.xml"}},
      {"own for a playlist naming none",
       {},
       "",
       "http://127.0.0.1/mine.xml",
       {"http://127.0.0.1/mine.xml"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveGuideAddresses(c.header, c.playlist, c.own), c.resolved) << c.what;
  }
}

}  // namespace
}  // namespace velmaro
