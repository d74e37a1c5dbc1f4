// The mpv engine against real streams from a loopback server, drawn under Xvfb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <httplib.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "player/mpv_player.h"
#include "player/time_shift.h"
#include "player_media.h"
#include "support/http_test_server.h"
#include "support/qt_wait.h"

namespace velmaro::test {
namespace {

struct Heard {
  QStringList errors;
  int playing = 0;
  int completed = 0;
  int firstFrames = 0;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serveMedia(server_, playerMedia());
    window_.resize(640, 360);
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    player_ = new MpvPlayer(MpvPlayer::Options{{QStringLiteral("ao=null")}}, &window_);
    layout->addWidget(player_);
    player_->setListener({[this](const QString& e) { heard_.errors.append(e); },
                          [this](bool p) { heard_.playing += p; },
                          [this](bool c) { heard_.completed += c; },
                          [this] {
                            ++heard_.firstFrames;
                            if (onFirstFrame_) onFirstFrame_();
                          }});
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    ASSERT_TRUE(player_->valid());
  }

  QString url(const std::string& path) const { return QString::fromStdString(server_.url(path)); }
  QColor centre() {
    const QImage frame = player_->grabFramebuffer();
    return frame.pixelColor(frame.width() / 2, frame.height() / 2);
  }
  static HttpHeaders userAgent() { return {{"User-Agent", kStreamUserAgent}}; }

  HttpTestServer server_;
  QWidget window_;
  MpvPlayer* player_ = nullptr;
  Heard heard_;
  std::function<void()> onFirstFrame_;
};

TEST_F(EngineTest, PlaysHlsWithTheFixedUserAgentAndDrawsThePicture) {
  player_->open(url("/red/index.m3u8"), userAgent());
  ASSERT_TRUE(waitFor([&] { return heard_.playing > 0; }));
  ASSERT_TRUE(waitFor([&] { return centre().red() > 200 && centre().green() < 60; }))
      << centre().name().toStdString();
  EXPECT_TRUE(heard_.errors.isEmpty());

  int streamRequests = 0;
  for (const auto& seen : server_.requests()) {
    if (seen.path.rfind("/red/", 0) != 0) continue;
    ++streamRequests;
    auto it = seen.headers.find("User-Agent");
    ASSERT_NE(it, seen.headers.end()) << seen.path;
    EXPECT_EQ(it->second, kStreamUserAgent) << seen.path;
  }
  EXPECT_GE(streamRequests, 2);  // the playlist and at least one segment
}

TEST_F(EngineTest, ReportsAnErrorForEachKindOfUnreachableAddress) {
  const struct {
    const char* what;
    QString address;
  } cases[] = {
      {"refused port",
       QStringLiteral("http://127.0.0.1:%1/x.m3u8").arg(HttpTestServer::closedPort())},
      {"404", url("/missing/index.m3u8")},
  };
  for (const auto& c : cases) {
    heard_ = {};
    player_->open(c.address, userAgent());
    EXPECT_TRUE(waitFor([&] { return !heard_.errors.isEmpty(); })) << c.what;
    EXPECT_EQ(heard_.errors.size(), 1) << c.what;
    EXPECT_FALSE(heard_.errors.value(0).isEmpty()) << c.what;
    EXPECT_EQ(heard_.playing, 0) << c.what;
  }
}

TEST_F(EngineTest, ReportsTheEndOfAStreamAndKeepsItsLastFrame) {
  player_->open(url("/ending.ts"), userAgent());
  ASSERT_TRUE(waitFor([&] { return heard_.completed > 0; }));
  EXPECT_EQ(heard_.completed, 1);
  EXPECT_TRUE(heard_.errors.isEmpty());
  QTest::qWait(300);
  const QColor c = centre();  // yellow stays on screen after the end
  EXPECT_GT(c.red(), 200) << c.name().toStdString();
  EXPECT_GT(c.green(), 200) << c.name().toStdString();
}

TEST_F(EngineTest, AReplacedAddressReportsNothingOfThePreviousOne) {
  player_->open(url("/missing/index.m3u8"), userAgent());
  player_->open(url("/lime/index.m3u8"), userAgent());
  ASSERT_TRUE(waitFor([&] { return heard_.playing > 0; }));
  ASSERT_TRUE(waitFor([&] { return centre().green() > 200 && centre().red() < 60; }));
  EXPECT_TRUE(heard_.errors.isEmpty());
}

TEST_F(EngineTest, EachNewAddressShowsItsOwnPictureNeverAnOlderOne) {
  // Live streams take the longest to shut down, so an earlier address is
  // still about when the next change comes.
  serveMediaAsLive(server_, playerMedia());
  // Every drawn frame's centre, so that a picture of an earlier address
  // showing up after a change is seen even if it lasts a single frame.
  QList<QColor> drawn;
  player_->setFrameObserver([&] { drawn.append(centrePixel(*player_)); });
  // What was on screen when each address's first picture was reported.
  QList<QColor> atFirstFrame;
  onFirstFrame_ = [&] { atFirstFrame.append(drawn.value(drawn.size() - 1)); };
  const struct {
    const char* path;
    QColor colour;
  } steps[] = {{"/red/index.m3u8", Qt::red},
               {"/lime/index.m3u8", Qt::green},
               {"/blue/index.m3u8", Qt::blue},
               {"/red/index.m3u8", Qt::red}};
  for (int i = 0; i < 4; ++i) {
    drawn.clear();
    player_->open(url(steps[i].path), userAgent());
    ASSERT_TRUE(waitFor([&] { return heard_.playing > i; })) << steps[i].path;
    ASSERT_TRUE(waitFor([&] {
      return !drawn.isEmpty() && nearColour(drawn.last(), steps[i].colour);
    })) << steps[i].path;
    // Before the new picture only the one it replaces may be drawn.
    for (const QColor& c : drawn) {
      const bool current = nearColour(c, steps[i].colour);
      const bool previous = i > 0 && nearColour(c, steps[i - 1].colour);
      EXPECT_TRUE(current || previous || c.value() < 40)
          << steps[i].path << " drew " << c.name().toStdString();
    }
    ASSERT_TRUE(waitFor([&] { return atFirstFrame.size() > i; })) << steps[i].path;
    EXPECT_TRUE(nearColour(atFirstFrame[i], steps[i].colour))
        << steps[i].path << " first frame told over " << atFirstFrame[i].name().toStdString();
  }
  // Once per address, not per frame.
  EXPECT_EQ(heard_.firstFrames, 4);
  EXPECT_EQ(heard_.playing, 4);
  EXPECT_TRUE(heard_.errors.isEmpty());
}

TEST_F(EngineTest, NothingIsReportedAfterRelease) {
  player_->open(url("/missing/index.m3u8"), userAgent());
  player_->release();
  QTest::qWait(1500);
  EXPECT_TRUE(heard_.errors.isEmpty());
  EXPECT_FALSE(player_->valid());
}

// A live channel as a provider serves it: the playlist gains a one-second
// segment every second and lists only the newest six.
void serveGrowingLive(HttpTestServer& server, const TestMedia::Stream& stream) {
  const QStringList segments = stream.files.mid(1);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  server.route(
      "/" + stream.files.first().toStdString(),
      [segments, clock](const httplib::Request&, httplib::Response& response) {
        const qsizetype end = std::min<qsizetype>(segments.size(), 3 + clock->elapsed() / 1000);
        const qsizetype first = std::max<qsizetype>(0, end - 6);
        QString playlist = QStringLiteral(
                               "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n"
                               "#EXT-X-MEDIA-SEQUENCE:%1\n")
                               .arg(first);
        for (qsizetype i = first; i < end; ++i) {
          playlist += QStringLiteral("#EXTINF:1.000000,\n%1\n").arg(segments[i].section('/', -1));
        }
        response.set_content(playlist.toStdString(), "application/vnd.apple.mpegurl");
      });
}

TEST_F(EngineTest, PausesRewindsAndReturnsToLiveWithinWhatItHoldsOfALiveStream) {
  static QTemporaryDir dir;
  const TestMedia media = TestMedia::make(dir.path(), {"white"}, 40);
  ASSERT_TRUE(media.ok);
  serveMedia(server_, media);
  serveGrowingLive(server_, media.hls.first());
  // Nothing held yet: nothing to pause.
  EXPECT_FALSE(player_->setPaused(true));

  player_->open(url("/white/index.m3u8"), {});
  ASSERT_TRUE(waitFor([&] { return heard_.firstFrames > 0; }));
  EXPECT_EQ(player_->secondsBehind(), 0);
  ASSERT_TRUE(waitFor([&] { return player_->secondsHeldBefore() >= 6; }));
  ASSERT_TRUE(player_->setPaused(true));
  EXPECT_TRUE(player_->paused());
  // The picture holds while the stream goes on filling the cache.
  ASSERT_TRUE(waitFor([&] { return player_->secondsBehind() >= 4; })) << player_->secondsBehind();
  // Resuming goes on from where it paused, not from the newest picture.
  ASSERT_TRUE(player_->setPaused(false));
  EXPECT_FALSE(player_->paused());
  EXPECT_GE(player_->secondsBehind(), 2);

  // Back by a step, or as far as what is held reaches.
  const double before = player_->secondsBehind();
  ASSERT_TRUE(player_->shiftBy(-TimeShift::kStepSeconds));
  ASSERT_TRUE(waitFor([&] { return player_->secondsBehind() > before + 5; }))
      << before << " then " << player_->secondsBehind();
  EXPECT_TRUE(heard_.errors.isEmpty()) << heard_.errors.join(", ").toStdString();

  player_->goLive();
  ASSERT_TRUE(waitFor([&] { return player_->secondsBehind() <= TimeShift::kLiveSeconds; }))
      << player_->secondsBehind();
  EXPECT_FALSE(player_->paused());

  // Another address plays at once, however the last one was left.
  ASSERT_TRUE(player_->setPaused(true));
  const int frames = heard_.firstFrames;
  player_->open(url("/red/index.m3u8"), userAgent());
  ASSERT_TRUE(waitFor([&] { return heard_.firstFrames > frames; }));
  EXPECT_FALSE(player_->paused());
  // The next address goes to the mpv that was paused.
  player_->open(url("/blue/index.m3u8"), userAgent());
  ASSERT_TRUE(waitFor([&] { return heard_.firstFrames > frames + 1; }));
  EXPECT_FALSE(player_->paused());
  EXPECT_TRUE(waitFor([&] { return heard_.playing > 2; }));
  EXPECT_TRUE(heard_.errors.isEmpty()) << heard_.errors.join(", ").toStdString();
}

}  // namespace
}  // namespace velmaro::test
