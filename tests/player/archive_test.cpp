// Programmes from a channel's archive, played from the guide by real X key
// events (xdotool) in real mpv, against a loopback archive that answers only
// the exact address a player must build for each kind of archive.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <iterator>
#include <set>

#include "archive_server.h"
#include "guide/guide_manager.h"
#include "page_support.h"
#include "player/archive_playback.h"
#include "player/guide_page.h"
#include "player/menu.h"
#include "player/seek_bar.h"
#include "player_media.h"
#include "support/http_test_server.h"
#include "support/qt_wait.h"
#include "xmltv_generator.h"

namespace velmaro::test {
namespace {

// 2026-12-16 12:00:00 UTC. The guide's programmes run 30 minutes each from
// 11:00 and the clock says 12:10: "Show i-1" (11:30-12:00) has ended and
// "Show i-2" is on air.
constexpr qint64 kNoon = 1797422400;
constexpr qint64 kNow = kNoon + 600;
constexpr qint64 kEnded = kNoon - 1800;  // the start of "Show i-1"

// Recordings: three seconds each, to see one programme follow another, and
// one of forty seconds to seek in.
const TestMedia& shortMedia() {
  static QTemporaryDir dir;
  static const TestMedia media = TestMedia::make(dir.path(), {"olive", "navy"}, 3);
  return media;
}
const TestMedia& longMedia() {
  static QTemporaryDir dir;
  static const TestMedia media = TestMedia::make(dir.path(), {"teal"}, 40);
  return media;
}

std::string text(qint64 n) { return std::to_string(n); }

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(playerMedia().ok && shortMedia().ok && longMedia().ok);
    for (const TestMedia* media : {&playerMedia(), &shortMedia(), &longMedia()})
      serveMedia(server_, *media);
    setup_.engineFactory = mpvEngines();
    setup_.playerTimings.channelNameMs = 600000;
    server_.serve("/guide.xml", {200, bench::makeXmltv({8, 10, kNoon - 3600, 30, 0}), "text/xml"});
    ASSERT_TRUE(folder_.isValid());
  }
  void TearDown() override { guide_.reset(); }

  std::string url(const std::string& target) const { return server_.url(target); }
  // The channel's live playlist at livePath, as an IPTV channel's: no end.
  Channel liveChannel(const QString& name, const std::string& livePath) {
    archive_.addHls(livePath, playerMedia(), "red", true);
    livePaths_.insert(livePath);
    return channel(name, {QString::fromStdString(url(livePath))});
  }
  void importGuide(PlaylistTags tags) {
    tags.guideAddresses << QString::fromStdString(url("/guide.xml"));
    guide_ = std::make_unique<GuideManager>(
        GuideManager::Options{folder_.path(), [this] { return clock_; }, 12 * 3600});
    guide_->setPlaylist(tags);
    ASSERT_TRUE(waitFor([&] { return guide_->importsPending() == 0; }));
  }
  MediaPlayerPage* openPlayer(PlayerWindow& w, const QList<ChannelList>& groups) {
    PlayerSession& session = playerSession(w, groups, {1, 0});
    session.setGuide(guide_.get(), nullptr);
    w.navigator->push(new MediaPlayerPage(w.context, session), PageTransition::plain);
    // mpv's view takes the window's activation when it is made, with no
    // window manager to give it back.
    w.window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    return w.player();
  }
  GuidePage* openGuide(PlayerWindow& w) {
    pressKeys(w.window.get(), {"g"});
    EXPECT_TRUE(waitFor([&] { return qobject_cast<GuidePage*>(w.navigator->top()) != nullptr; }));
    return qobject_cast<GuidePage*>(w.navigator->top());
  }
  // What the archive was asked for other than the live playlists, which
  // the engine reloads while a channel plays live; a recording's playlist is
  // read twice as it opens (probed, then played), which counts once here.
  std::vector<std::string> recordingsAsked() const {
    std::vector<std::string> recordings;
    for (const std::string& target : archive_.asked())
      if (!livePaths_.count(target) && (recordings.empty() || recordings.back() != target))
        recordings.push_back(target);
    return recordings;
  }
  // The player on top plays a recording that the archive was asked for at target.
  static bool playsRecording(PlayerWindow& w) {
    MediaPlayerPage* page = w.player();
    return page && page->archive() && page->archive()->active() && !page->spinnerShown();
  }

  HttpTestServer server_;
  ArchiveServer archive_{server_};
  // What the guide takes for the present; a test may move it on.
  qint64 clock_ = kNow;
  PlayerSetup setup_;
  QTemporaryDir folder_;
  std::unique_ptr<GuideManager> guide_;
  std::set<std::string> livePaths_;
};

TEST_F(ArchiveTest, GuideMarksAndPlaysEndedProgrammesAtTheExactAddressOfEachKind) {
  const std::string ended = text(kEnded);
  const QString localStart =
      QDateTime::fromSecsSinceEpoch(kEnded).toString(QStringLiteral("yyyy-MM-dd:HH-mm"));
  struct Kind {
    const char* name;
    CatchupAttributes attributes;
    std::string livePath;
    std::string archived;  // "" for a channel without an archive
  };
  const Kind kinds[] = {
      {"default",
       {.kind = "default",
        .source = QString::fromStdString(url("/rec/${start}/{duration:60}/{utc:YmdHMS}.m3u8"))},
       "/default/live.m3u8",
       "/rec/" + ended + "/30/20261216113000.m3u8"},
      {"append",
       {.kind = "append", .source = "?playseek={utc:YmdHMS}-{utcend:YmdHMS}"},
       "/append/live.m3u8",
       "/append/live.m3u8?playseek=20261216113000-20261216120000"},
      {"shift",
       {.kind = "shift", .days = "3"},
       "/shift/live.m3u8",
       "/shift/live.m3u8?utc=" + ended + "&lutc=" + text(kNow)},
      {"flussonic", {.kind = "flussonic"}, "/fl/index.m3u8", "/fl/index-" + ended + "-1800.m3u8"},
      {"flussonic-ts", {.kind = "fs"}, "/fs/mpegts", "/fs/timeshift_abs-" + ended + ".ts"},
      {"xc",
       {.kind = "xc"},
       "/live/user/pass/42.m3u8",
       "/timeshift/user/pass/30/" + localStart.toStdString() + "/42.m3u8"},
      {"none", {}, "/none/live.m3u8", ""},
  };
  PlaylistTags tags;
  QList<Channel> channels;
  for (int i = 0; i < static_cast<int>(std::size(kinds)); ++i) {
    const Kind& kind = kinds[i];
    channels.append(liveChannel(kind.name, kind.livePath));
    tags.channels.append(
        {kind.name, QStringLiteral("ch%1.tv").arg(i), "", "", "", kind.attributes});
    if (kind.archived.empty()) continue;
    if (kind.livePath == "/fs/mpegts")
      archive_.addTs(kind.archived, joinedSegments(longMedia(), "teal"));
    else
      archive_.addHls(kind.archived, longMedia(), "teal");
  }
  importGuide(tags);
  PlayerWindow w(setup_);
  MediaPlayerPage* player = openPlayer(w, {group("kinds", channels)});
  ASSERT_TRUE(waitFor([&] { return !player->spinnerShown(); }));

  // The guide opens at 12:00: what is on air on a channel with an archive
  // is marked (it can be played from the start); a channel without none.
  GuidePage* guide = openGuide(w);
  ASSERT_TRUE(waitFor([&] { return !guide->archiveMarks().isEmpty(); }));
  QList<int> markedRows;
  for (const GuidePage::ArchiveMark& mark : guide->archiveMarks()) {
    EXPECT_EQ(mark.start, kNoon) << "row " << mark.row;
    markedRows << mark.row;
  }
  EXPECT_EQ(markedRows, (QList<int>{0, 1, 2, 3, 4, 5}));
  pressKeys(w.window.get(), {"Escape"});
  ASSERT_TRUE(waitFor([&] { return w.navigator->top() == player; }));

  for (int i = 0; i < static_cast<int>(std::size(kinds)); ++i) {
    const Kind& kind = kinds[i];
    SCOPED_TRACE(kind.name);
    guide = openGuide(w);
    ASSERT_NE(guide, nullptr);
    if (i > 0) pressKeys(w.window.get(), {"Down"});
    pressKeys(w.window.get(), {"Left"});
    ASSERT_TRUE(waitFor([&] {
      const auto focused = guide->focusedProgramme();
      return focused && focused->start == kEnded;
    }));
    // The ended programme is marked too, once the grid scrolled back to it.
    QSignalSpy painted(guide, &GuidePage::painted);
    guide->update();
    ASSERT_TRUE(waitFor([&] { return !painted.isEmpty(); }));
    const bool marked = std::any_of(
        guide->archiveMarks().begin(), guide->archiveMarks().end(),
        [&](const GuidePage::ArchiveMark& m) { return m.row == i && m.start == kEnded; });
    EXPECT_EQ(marked, !kind.archived.empty());
    const qsizetype toasts = w.feedback.toasts.size();
    const std::vector<std::string> before = recordingsAsked();
    pressKeys(w.window.get(), {"Return"});
    if (kind.archived.empty()) {
      ASSERT_TRUE(waitFor([&] { return w.feedback.toasts.size() > toasts; }));
      EXPECT_EQ(w.feedback.toasts.last(), "This channel has no archive");
      EXPECT_EQ(w.navigator->top(), guide);
      EXPECT_EQ(recordingsAsked(), before);
      pressKeys(w.window.get(), {"Escape"});
      break;
    }
    ASSERT_TRUE(waitFor([&] { return playsRecording(w); }))
        << "asked: " << (recordingsAsked().empty() ? "" : recordingsAsked().back());
    const std::vector<std::string> asked = recordingsAsked();
    ASSERT_EQ(asked.size(), before.size() + 1);
    EXPECT_EQ(asked.back(), kind.archived);
    EXPECT_EQ(w.player()->channel().name.value_or(QString()), kind.name);
    SeekBar* bar = w.player()->archive()->seekBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->title(), QStringLiteral("Show %1-1").arg(i));

    // Back: the same screen goes live on the channel's own address.
    MediaPlayerPage* page = w.player();
    const size_t liveAsked = archive_.askedCount(kind.livePath);
    pressKeys(w.window.get(), {"Escape"});
    ASSERT_TRUE(waitFor([&] { return archive_.askedCount(kind.livePath) > liveAsked; }));
    EXPECT_EQ(w.player(), page);
    EXPECT_FALSE(page->archive()->active());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(waitFor([&] { return !page->spinnerShown() && !page->errorBoxShown(); }));
  }
  ASSERT_TRUE(waitFor([&] { return w.navigator->top() == w.player(); }));
}

TEST_F(ArchiveTest, OnAirFromTheStartSeeksPausesOpensTheMenuAndRunsIntoLive) {
  // The programme on air from its start: the archive is asked up to now.
  const std::string fromStart = "/catch/live.m3u8?utc=" + text(kNoon) + "&lutc=" + text(kNow);
  archive_.addHls(fromStart, longMedia(), "teal");
  PlaylistTags tags;
  tags.channels.append({"catch", "ch0.tv", "", "", "", {.kind = "shift"}});
  importGuide(tags);
  PlayerWindow w(setup_);
  MediaPlayerPage* player = openPlayer(w, {group("g", {liveChannel("catch", "/catch/live.m3u8")})});
  ASSERT_TRUE(waitFor([&] { return !player->spinnerShown(); }));

  // OK on what is on air asks: live first, so OK twice is live as ever.
  openGuide(w);
  pressKeys(w.window.get(), {"Return"});
  ASSERT_TRUE(waitFor([&] { return w.navigator->top()->objectName() == "liveOrStart"; }));
  QWidget* dialog = w.navigator->top();
  auto* live = dialog->findChild<QPushButton*>("watchLive");
  auto* start = dialog->findChild<QPushButton*>("fromStart");
  ASSERT_TRUE(live && start);
  EXPECT_EQ(live->text(), "watch live");
  EXPECT_EQ(start->text(), "from the start");
  EXPECT_EQ(w.window->focusWidget(), live);
  pressKeys(w.window.get(), {"Down"});
  ASSERT_TRUE(waitFor([&] { return w.window->focusWidget() == start; }));
  pressKeys(w.window.get(), {"Return"});
  ASSERT_TRUE(waitFor([&] { return playsRecording(w); }));
  EXPECT_EQ(recordingsAsked(), std::vector<std::string>{fromStart});
  MediaPlayerPage* page = w.player();
  VideoEngine* engine = page->engine();
  ArchivePlayback* archive = page->archive();
  EXPECT_EQ(archive->seekBar()->title(), "Show 0-2");
  ASSERT_TRUE(waitFor([&] { return engine->playbackLength() > 35; }));

  // Right and Left by 30 s, Page Down by 5 minutes (back to the start).
  pressKeys(w.window.get(), {"Right"});
  ASSERT_TRUE(waitFor([&] { return engine->playbackPosition() >= 28; }))
      << engine->playbackPosition();
  EXPECT_GE(archive->seekBar()->position(), 28);
  pressKeys(w.window.get(), {"Left"});
  ASSERT_TRUE(waitFor([&] { return engine->playbackPosition() < 20; }))
      << engine->playbackPosition();
  pressKeys(w.window.get(), {"Right"});
  ASSERT_TRUE(waitFor([&] { return engine->playbackPosition() >= 28; }));
  pressKeys(w.window.get(), {"Next"});
  ASSERT_TRUE(waitFor([&] { return engine->playbackPosition() < 5; }))
      << engine->playbackPosition();

  // OK pauses and resumes; the bar stays while paused.
  pressKeys(w.window.get(), {"Return"});
  ASSERT_TRUE(waitFor([&] { return engine->paused(); }));
  EXPECT_TRUE(archive->seekBar()->paused());
  EXPECT_TRUE(archive->seekBar()->isVisible());
  pressKeys(w.window.get(), {"Return"});
  ASSERT_TRUE(waitFor([&] { return !engine->paused(); }));
  const double resumedAt = engine->playbackPosition();
  ASSERT_TRUE(waitFor([&] { return engine->playbackPosition() > resumedAt + 0.5; }));

  // OK being the pause, the menu key opens the menu; its Back returns to
  // the recording, still playing.
  pressKeys(w.window.get(), {"Menu"});
  ASSERT_TRUE(waitFor([&] { return qobject_cast<Menu*>(w.navigator->top()) != nullptr; }));
  for (int i = 0; i < 2 && w.navigator->top() != page; ++i) {
    pressKeys(w.window.get(), {"Escape"});
    waitFor([&] { return w.navigator->top() == page; }, 2000);
  }
  ASSERT_EQ(w.navigator->top(), page);
  EXPECT_TRUE(archive->active());
  EXPECT_FALSE(page->keyGuard());

  // Ten minutes on, the recording ends where the archive ended when it was
  // asked: what aired since follows from the archive; live would skip it.
  const std::string rest = "/catch/live.m3u8?utc=" + text(kNow) + "&lutc=" + text(kNow + 600);
  archive_.addHls(rest, longMedia(), "teal");
  clock_ = kNow + 600;
  pressKeys(w.window.get(), {"Prior"});
  ASSERT_TRUE(waitFor([&] { return recordingsAsked().size() == 2; }));
  EXPECT_EQ(recordingsAsked().back(), rest);
  ASSERT_TRUE(waitFor([&] { return playsRecording(w) && engine->playbackLength() > 35; }));
  EXPECT_EQ(archive->seekBar()->title(), "Show 0-2");

  // Page Up runs past the end of the recording again, with nothing aired
  // since it was asked and the next programme still to come: live.
  const qsizetype toasts = w.feedback.toasts.size();
  const size_t liveAsked = archive_.askedCount("/catch/live.m3u8");
  pressKeys(w.window.get(), {"Prior"});
  ASSERT_TRUE(waitFor([&] { return !archive->active(); }));
  EXPECT_EQ(w.player(), page);
  ASSERT_TRUE(waitFor([&] { return archive_.askedCount("/catch/live.m3u8") > liveAsked; }));
  ASSERT_GT(w.feedback.toasts.size(), toasts);
  EXPECT_EQ(w.feedback.toasts.last(), "Back to live");
  EXPECT_FALSE(archive->seekBar()->isVisible());
  EXPECT_TRUE(waitFor([&] { return !page->spinnerShown() && !engine->paused(); }));
}

TEST_F(ArchiveTest, AnEndedRecordingGoesOnWithTheNextProgrammeUntilThePresent) {
  const std::string first = "/chain/" + text(kEnded) + ".m3u8";
  const std::string second = "/chain/" + text(kNoon) + ".m3u8";
  archive_.addHls(first, shortMedia(), "olive");
  archive_.addHls(second, shortMedia(), "navy");
  PlaylistTags tags;
  tags.channels.append({"chain",
                        "ch0.tv",
                        "",
                        "",
                        "",
                        {.source = QString::fromStdString(url("/chain/{utc}.m3u8"))}});
  importGuide(tags);
  PlayerWindow w(setup_);
  MediaPlayerPage* player = openPlayer(w, {group("g", {liveChannel("chain", "/chain/live.m3u8")})});
  ASSERT_TRUE(waitFor([&] { return !player->spinnerShown(); }));
  auto* mpv = dynamic_cast<MpvPlayer*>(player->engine());
  ASSERT_NE(mpv, nullptr);
  bool navySeen = false;
  mpv->setFrameObserver(
      [&] { navySeen = navySeen || nearColour(centrePixel(*mpv), QColor(0, 0, 128)); });

  openGuide(w);
  pressKeys(w.window.get(), {"Left", "Return"});
  ASSERT_TRUE(waitFor([&] { return playsRecording(w); }));
  ArchivePlayback* archive = w.player()->archive();
  EXPECT_EQ(archive->programme().title, "Show 0-1");
  // Its end starts the programme after it, on air since 12:00, from the archive.
  ASSERT_TRUE(waitFor([&] { return archive->programme().title == "Show 0-2"; }));
  const size_t liveAsked = archive_.askedCount("/chain/live.m3u8");
  EXPECT_EQ(archive->seekBar()->title(), "Show 0-2");
  ASSERT_TRUE(waitFor([&] { return navySeen; }));
  // And its end reaches the present: live.
  ASSERT_TRUE(waitFor([&] { return !archive->active(); }));
  ASSERT_TRUE(waitFor([&] { return archive_.askedCount("/chain/live.m3u8") > liveAsked; }));
  EXPECT_EQ(recordingsAsked(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(w.feedback.toasts.last(), "Back to live");
  // Live plays, though its mpv paused on the last frame of the first recording.
  EXPECT_TRUE(waitFor([&] { return mpv->playbackPosition() > 0 && !mpv->paused(); }));
}

TEST(ArchiveOfChannels, ChannelAttributesEachWinOverThePlaylistHeaders) {
  QTemporaryDir folder;
  GuideManager guide(GuideManager::Options{folder.path(), [] { return kNow; }});
  PlaylistTags tags;
  tags.catchup = {.kind = "shift", .days = "2"};
  tags.channels.append({"own", "", "", "", "", {.kind = "flussonic"}});
  tags.channels.append({"off", "", "", "", "", {.kind = "disabled"}});
  guide.setPlaylist(tags);
  EXPECT_EQ(guide.catchup("own").kind, Catchup::Kind::Flussonic);
  EXPECT_EQ(guide.catchup("own").days, 2);
  EXPECT_EQ(guide.catchup("untagged").kind, Catchup::Kind::Shift);
  EXPECT_FALSE(guide.catchup("off").hasArchive());
}

GuideProgramme programmeOf(qint64 start, qint64 stop) {
  GuideProgramme programme;
  programme.start = start;
  programme.stop = stop;
  return programme;
}

TEST(ArchiveOfChannels, OnlyNetworkAddressesAndHeldProgrammesHaveARecording) {
  const GuideProgramme ended = programmeOf(kEnded, kNoon);
  const Channel twoAddresses{
      "c", std::nullopt, {"file:///dev/video0", "http://h/ch.m3u8|Referer=x"}};
  const Catchup shift = resolveCatchup({.kind = "shift"});
  // The first address has no archive a player may open; the second has,
  // with its own request headers.
  EXPECT_FALSE(archiveStream(shift, twoAddresses, 0, ended, kNow));
  const auto second = archiveStream(shift, twoAddresses, 1, ended, kNow);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->url,
            "http://h/ch.m3u8?utc=" + QString::number(kEnded) + "&lutc=" + QString::number(kNow));
  EXPECT_EQ(second->headers, (HttpHeaders{{"Referer", "x"}}));
  EXPECT_TRUE(archivePlays(shift, twoAddresses, ended, kNow));
  // A template that names a local file gives nothing at all.
  const Catchup local = resolveCatchup({.kind = "default", .source = "file:///tmp/{utc}.ts"});
  EXPECT_FALSE(archivePlays(local, twoAddresses, ended, kNow));
  // Nor does a programme to come, or one of a channel without an archive.
  EXPECT_FALSE(archivePlays(shift, twoAddresses, programmeOf(kNow + 60, kNow + 600), kNow));
  EXPECT_FALSE(archivePlays(Catchup{}, twoAddresses, ended, kNow));
}

}  // namespace
}  // namespace velmaro::test
