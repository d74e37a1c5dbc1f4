// The player screen on real mpv and real streams from a loopback server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QFile>

#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <functional>

#include "kit/update_dialog.h"
#include "model/groups_json.h"
#include "model/playlist_parser.h"
#include "page_support.h"
#include "player/menu.h"
#include "player_media.h"
#include "support/build_cipher.h"
#include "support/http_test_server.h"

namespace velmaro::test {
namespace {

constexpr char kAgent[] = "ExoPlayer2/2.37";

class PlayerPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serveMedia(server_, playerMedia());
    setup_.engineFactory = mpvEngines();
  }

  QString url(const std::string& path) const { return QString::fromStdString(server_.url(path)); }
  QString refused() const {
    return QStringLiteral("http://127.0.0.1:%1/live.m3u8").arg(HttpTestServer::closedPort());
  }
  MediaPlayerPage* open(PlayerWindow& w, const QList<ChannelList>& groups, ChannelPosition at) {
    auto* page = new MediaPlayerPage(w.context, playerSession(w, groups, at));
    // Read before the transition: on a loaded machine the transition alone can
    // outlast the name's three seconds.
    nameShownOnOpen_ = page->channelNameShown();
    w.navigator->push(page, PageTransition::scale);
    EXPECT_TRUE(waitFor([&] { return !w.navigator->isTransitionRunning(); }))
        << "the page transition did not end";
    return w.player();
  }
  static QColor centre(MediaPlayerPage* page) {
    auto* view = static_cast<MpvPlayer*>(page->engine());
    const QImage frame = view->grabFramebuffer();
    return frame.pixelColor(frame.width() / 2, frame.height() / 2);
  }

  // The red stream again under /strict/, refused with 403 unless the request
  // carries kAgent, as the streams of public playlists do.
  void serveStrictRed() {
    const TestMedia& media = playerMedia();
    for (const QString& file : media.hls.first().files) {
      QFile f(media.root + QLatin1Char('/') + file);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      const std::string body = f.readAll().toStdString();
      server_.route("/strict/" + file.toStdString(),
                    [body](const httplib::Request& request, httplib::Response& response) {
                      if (request.get_header_value("User-Agent") != kAgent) {
                        response.status = 403;
                        return;
                      }
                      response.set_content(body, "application/octet-stream");
                    });
    }
  }
  // Headers of the requests for path from the index-th on.
  std::vector<HttpTestServer::Seen> requestsFor(const std::string& path, size_t from = 0) const {
    std::vector<HttpTestServer::Seen> found;
    for (const auto& seen : server_.requests()) {
      if (seen.path == path) found.push_back(seen);
    }
    found.erase(found.begin(), found.begin() + static_cast<long>(std::min(from, found.size())));
    return found;
  }

  HttpTestServer server_;
  PlayerSetup setup_;
  bool nameShownOnOpen_ = false;
};

std::string header(const HttpTestServer::Seen& seen, const std::string& name) {
  const auto it = seen.headers.find(name);
  return it == seen.headers.end() ? "(none)" : it->second;
}

TEST_F(PlayerPageTest, FallsBackAcrossARefusedPortAndA404ToTheThirdAddress) {
  PlayerWindow w(setup_);
  const QList<ChannelList> groups{group(
      "news", {channel("three", {refused(), url("/gone/index.m3u8"), url("/red/index.m3u8")})})};
  MediaPlayerPage* page = open(w, groups, {1, 0});
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(nameShownOnOpen_);
  ASSERT_TRUE(waitFor([&] { return !page->spinnerShown(); }));
  EXPECT_EQ(page->sourceIndex(), 2);
  EXPECT_FALSE(page->errorBoxShown());
  ASSERT_TRUE(waitFor([&] { return centre(page).red() > 200 && centre(page).green() < 60; }));
  EXPECT_EQ(server_.requestCount("/gone/index.m3u8"), 1u);
  EXPECT_TRUE(w.feedback.toasts.isEmpty());
  // The name box goes after its three seconds.
  EXPECT_TRUE(waitFor([&] { return !page->channelNameShown(); }));
}

TEST_F(PlayerPageTest, TheSpinnerTurnsWhileAnAddressHasNotAnsweredYet) {
  // A server that never answers keeps the screen waiting until mpv's network
  // time-out, long after the screen has come in.
  server_.stall("/silent.m3u8");
  PlayerWindow w(setup_);
  const QList<ChannelList> groups{group("news", {channel("slow", {url("/silent.m3u8")})})};
  MediaPlayerPage* page = open(w, groups, {1, 0});
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->spinnerShown());
  EXPECT_TRUE(nameShownOnOpen_);
  EXPECT_FALSE(page->errorBoxShown());
}

TEST_F(PlayerPageTest, AllAddressesFailingShowTheErrorBoxAndRightHidesIt) {
  PlayerWindow w(setup_);
  const QList<ChannelList> groups{
      group("news", {channel("dead", {refused(), url("/gone/index.m3u8")})})};
  MediaPlayerPage* page = open(w, groups, {1, 0});
  ASSERT_TRUE(waitFor([&] { return page->errorBoxShown(); }));
  EXPECT_EQ(page->sourceIndex(), 1);
  EXPECT_TRUE(w.feedback.toasts.isEmpty());
  sendKey(w.window.get(), Qt::Key_Right);
  EXPECT_FALSE(page->errorBoxShown());
  EXPECT_EQ(page->sourceIndex(), 0);
  EXPECT_EQ(w.feedback.toasts, QStringList{"Switch Source 1/2"});
}

TEST_F(PlayerPageTest, TheEndOfAStreamMovesToTheNextChannelAndStoresIt) {
  PlayerWindow w(setup_);
  const QList<ChannelList> groups{group("a", {channel("short", {url("/ending.ts")})}),
                                  group("b", {channel("red", {url("/red/index.m3u8")})})};
  MediaPlayerPage* first = open(w, groups, {1, 0});
  QPointer<MediaPlayerPage> gone(first);
  ASSERT_TRUE(waitFor([&] {
    return w.player() && w.player() != first && w.player()->position() == ChannelPosition{2, 0};
  }));
  EXPECT_EQ(w.store->value(keys::cachedPlayingMenuIndex), 2);
  EXPECT_EQ(w.store->value(keys::cachedPlayingChannelIndex), 0);
  EXPECT_TRUE(waitFor([&] { return gone.isNull(); }));
  MediaPlayerPage* second = w.player();
  ASSERT_TRUE(waitFor([&] { return centre(second).red() > 200; }));
  EXPECT_EQ(w.navigator->depth(), 2);  // the launcher and one player
}

int livePlayers(const PlayerWindow& w) {
  return static_cast<int>(w.window->findChildren<MediaPlayerPage*>().size());
}

Menu* openMenu(PlayerWindow& w) {
  sendKey(w.window.get(), Qt::Key_Return);
  return qobject_cast<Menu*>(w.navigator->top());
}

// The transparent part of the window right of the menu's columns.
void clickBesideMenu(PlayerWindow& w) {
  if (auto* menu = qobject_cast<Menu*>(w.navigator->top()))
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(menu->width() - 20, menu->height() / 2));
}

TEST_F(PlayerPageTest, AStreamEndingUnderAnotherScreenWaitsUntilThePlayerIsOnTopAgain) {
  struct Case {
    const char* name;
    qint64
        update;  // the pending update the player finds in the store: 0 none, 1 optional, 2 forced
    // Opens what stands above the player and returns the top of it.
    std::function<QWidget*(PlayerWindow&)> openAbove;
    // Closes it again; empty when it cannot be closed.
    std::function<void(PlayerWindow&)> close;
  };
  const Case cases[] = {
      {"channel menu", 0, [](PlayerWindow& w) -> QWidget* { return openMenu(w); }, clickBesideMenu},
      {"channel menu closed by Back", 0, [](PlayerWindow& w) -> QWidget* { return openMenu(w); },
       [](PlayerWindow& w) { sendKey(w.window.get(), Qt::Key_Back); }},
      {"channel menu closed by OK on the playing row", 0,
       [](PlayerWindow& w) -> QWidget* { return openMenu(w); },
       [](PlayerWindow& w) { sendKey(w.window.get(), Qt::Key_Return); }},
      {"refresh question", 0,
       [](PlayerWindow& w) {
         w.context.events().fire(RefreshChannelListsEvent{});
         EXPECT_TRUE(waitFor([&] { return w.navigator->isDialog(w.navigator->top()); }));
         return w.navigator->top();
       },
       [](PlayerWindow& w) { w.navigator->top()->findChild<QPushButton*>("no")->click(); }},
      {"optional update", 1,
       [](PlayerWindow& w) -> QWidget* {
         EXPECT_TRUE(
             waitFor([&] { return qobject_cast<UpdateDialog*>(w.navigator->top()) != nullptr; }));
         return w.navigator->top();
       },
       [](PlayerWindow& w) {
         qobject_cast<UpdateDialog*>(w.navigator->top())->otherButton()->click();
       }},
      {"forced update",
       2,
       [](PlayerWindow& w) -> QWidget* {
         EXPECT_TRUE(
             waitFor([&] { return qobject_cast<UpdateDialog*>(w.navigator->top()) != nullptr; }));
         return w.navigator->top();
       },
       {}},
      {"play-source settings from the menu", 0,
       [](PlayerWindow& w) -> QWidget* {
         Menu* menu = openMenu(w);
         if (!menu) return nullptr;
         menu->slotButton(1)->click();
         return w.navigator->top() != menu ? w.navigator->top() : nullptr;
       },
       [](PlayerWindow& w) {
         sendKey(w.window.get(), Qt::Key_Escape);
         clickBesideMenu(w);
       }},
  };
  const QList<ChannelList> groups{group("a", {channel("short", {url("/ending.ts")})}),
                                  group("b", {channel("red", {url("/red/index.m3u8")})})};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerWindow w(setup_);
    if (c.update > 0) {
      w.store->set(keys::cachedUpdate, 1);
      w.store->set(keys::cachedForcedUpdate, c.update == 2 ? 1 : 0);
      w.context.playerTimings.sessionFlagCheckMs = 0;
    }
    w.navigator->push(new MediaPlayerPage(w.context, playerSession(w, groups)));
    QPointer<MediaPlayerPage> first(w.player());
    ASSERT_TRUE(first);
    QPointer<QWidget> above(c.openAbove(w));
    ASSERT_TRUE(above);
    ASSERT_NE(above.data(), first.data());
    // Covered by a full page the picture is not drawn, and mpv plays on slowly.
    ASSERT_TRUE(waitFor([&] { return first->streamEndPending(); }));
    QTest::qWait(5 * setup_.playerTimings.nextAfterEndMs);
    EXPECT_EQ(w.navigator->top(), above.data());
    EXPECT_TRUE(w.navigator->contains(first));
    EXPECT_EQ(livePlayers(w), 1);
    EXPECT_EQ(first->position(), (ChannelPosition{1, 0}));
    if (!c.close) {
      EXPECT_TRUE(first->streamEndPending());
      continue;
    }
    c.close(w);
    ASSERT_TRUE(waitFor([&] {
      return w.player() && w.player()->position() == ChannelPosition{2, 0};
    }));
    EXPECT_TRUE(waitFor([&] { return first.isNull() && livePlayers(w) == 1; }));
    EXPECT_EQ(w.navigator->depth(), 2);  // the launcher and one player
    MediaPlayerPage* second = w.player();
    EXPECT_TRUE(waitFor([&] { return nearColour(centre(second), Qt::red); }));
  }
}

TEST_F(PlayerPageTest, AFourByThreePictureFillsTheWholeSixteenByNineBox) {
  PlayerWindow w(setup_);
  const QList<ChannelList> groups{group("tv", {channel("narrow", {url("/narrow.ts")})})};
  MediaPlayerPage* page = open(w, groups, {1, 0});
  ASSERT_NE(page, nullptr);
  const QColor picture(QString::fromLatin1(TestMedia::kNarrowColour));
  auto* view = static_cast<MpvPlayer*>(page->engine());
  // Once the screen has grown to its full size.
  ASSERT_TRUE(waitFor(
      [&] { return view->width() == w.window->width() && nearColour(centre(page), picture); }));
  EXPECT_EQ(view->width() * 9, view->height() * 16);
  const QImage frame = view->grabFramebuffer();
  // Kept in its own shape the picture would leave black bars of an eighth of
  // the width on either side.
  for (int x : {1, frame.width() / 16, frame.width() - 2}) {
    EXPECT_TRUE(nearColour(frame.pixelColor(x, frame.height() / 2), picture))
        << "x " << x << ": " << frame.pixelColor(x, frame.height() / 2).name().toStdString();
  }
}

// One channel, three addresses: its own headers (red behind the agent check),
// a plain one, and the agent-checked one again without a suffix on the same
// mpv core as the first, which must not inherit the first one's headers.
TEST_F(PlayerPageTest, AnAddressSuffixSendsItsOwnHeadersForThatAddressOnly) {
  serveStrictRed();
  PlayerWindow w(setup_);
  const std::string strict = "/strict/" + playerMedia().hls.first().files.first().toStdString();
  const QString withHeaders = url(strict) +
                              "|User-Agent=ExoPlayer2%2F2.37&Referer=http%3A%2F%2Fref.example%"
                              "2Fpage&X-Token=a%2Cb%5Cc%5C%2Cd";
  const QList<ChannelList> groups{
      group("g", {channel("agent", {withHeaders, url("/blue/index.m3u8"), url(strict)})})};
  MediaPlayerPage* page = open(w, groups, {1, 0});
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitFor([&] { return centre(page).red() > 200 && centre(page).blue() < 60; }));
  const auto withSuffix = requestsFor(strict);
  ASSERT_FALSE(withSuffix.empty());
  for (const auto& seen : withSuffix) {
    EXPECT_EQ(header(seen, "User-Agent"), kAgent);
    EXPECT_EQ(header(seen, "Referer"), "http://ref.example/page");
    EXPECT_EQ(header(seen, "X-Token"), R"(a,b\c\,d)");
  }

  sendKey(w.window.get(), Qt::Key_Right);
  ASSERT_TRUE(waitFor([&] { return centre(page).blue() > 200 && centre(page).red() < 60; }));
  const auto plain = requestsFor("/blue/index.m3u8");
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(header(plain.front(), "User-Agent"), kStreamUserAgent);
  EXPECT_EQ(header(plain.front(), "Referer"), "(none)");
  EXPECT_EQ(header(plain.front(), "X-Token"), "(none)");

  sendKey(w.window.get(), Qt::Key_Right);
  ASSERT_TRUE(waitFor([&] { return page->errorBoxShown(); }));
  const auto again = requestsFor(strict, withSuffix.size());
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(header(again.front(), "User-Agent"), kStreamUserAgent);
  EXPECT_EQ(header(again.front(), "Referer"), "(none)");
  EXPECT_EQ(header(again.front(), "X-Token"), "(none)");
}

// A user agent with commas, written raw after the address in a playlist,
// goes through the stored form of the groups and reaches the stream whole,
// with the Referer after it.
TEST_F(PlayerPageTest, ACommaHoldingAgentSurvivesTheStoredFormToTheRequest) {
  serveStrictRed();
  const std::string agent =
      "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)";
  const std::string strict = "/strict/" + playerMedia().hls.first().files.first().toStdString();
  const std::string text = "#EXTM3U\n#EXTINF:-1,agent\n" + server_.url(strict) +
                           "|User-Agent=" + agent + "&Referer=http://ref.example/page\n";
  PlaylistParser parser(test::buildCipher());
  ASSERT_EQ(parser.parse(text, "undefined"), PlaylistParser::Status::Groups);
  std::string json;
  parser.writeGroupsJson(json);
  const std::optional<QList<ChannelList>> groups = readGroupsJson(json);
  ASSERT_TRUE(groups.has_value());
  ASSERT_EQ(groups->first().channels.first().urls.size(), 1) << json;
  PlayerWindow w(setup_);
  MediaPlayerPage* page = open(w, *groups, {1, 0});
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitFor([&] { return !requestsFor(strict).empty(); }));
  const auto seen = requestsFor(strict);
  EXPECT_EQ(header(seen.front(), "User-Agent"), agent);
  EXPECT_EQ(header(seen.front(), "Referer"), "http://ref.example/page");
}

// A suffix that cannot be read, or that would smuggle a header, is dropped:
// the address is opened with the fixed agent alone.
TEST_F(PlayerPageTest, AnUnreadableSuffixOpensTheAddressPlainly) {
  PlayerWindow w(setup_);
  const QList<ChannelList> groups{group(
      "g", {channel("odd", {url("/blue/index.m3u8") + "|User-Agent=x%0D%0AX-Smuggled:%201"})})};
  MediaPlayerPage* page = open(w, groups, {1, 0});
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitFor([&] { return centre(page).blue() > 200; }));
  const auto seen = requestsFor("/blue/index.m3u8");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(header(seen.front(), "User-Agent"), kStreamUserAgent);
  EXPECT_EQ(header(seen.front(), "X-Smuggled"), "(none)");
}

// mpv, recording each address it is handed before it opens it.
class RecordingMpv final : public MpvPlayer {
 public:
  RecordingMpv(QStringList* opened, QWidget* parent)
      : MpvPlayer({{QStringLiteral("ao=null")}}, parent), opened_(opened) {}
  void open(const QString& url, const HttpHeaders& headers) override {
    opened_->append(url);
    MpvPlayer::open(url, headers);
  }

 private:
  QStringList* opened_;
};

// A shared playlist's camera, filter graph, local file or Windows share is a
// dead address: the next one plays, and mpv never sees the others. Each of
// them would play a picture of its own if it were opened.
TEST_F(PlayerPageTest, OnlyNetworkAddressesReachTheEngine) {
  QStringList opened;
  setup_.engineFactory = [&opened](QWidget* parent) -> std::unique_ptr<VideoEngine> {
    return std::make_unique<RecordingMpv>(&opened, parent);
  };
  PlayerWindow w(setup_);
  const QString localFile = playerMedia().root + QLatin1Char('/') + playerMedia().narrowFile;
  const QStringList local{QStringLiteral("av://lavfi:color=c=green:s=320x240"), localFile,
                          QStringLiteral("file://") + localFile,
                          QStringLiteral("\\\\127.0.0.1\\share\\a.ts")};
  const QList<ChannelList> groups{group(
      "g",
      {channel("mixed", local + QStringList{url("/blue/index.m3u8")}), channel("local", local)})};
  MediaPlayerPage* page = open(w, groups, {1, 0});
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitFor([&] { return centre(page).blue() > 200 && centre(page).red() < 60; }));
  EXPECT_EQ(page->sourceIndex(), 4);
  const QString blue = url("/blue/index.m3u8");
  auto onlyBlue = [&] {
    return !opened.isEmpty() &&
           std::all_of(opened.cbegin(), opened.cend(), [&](const QString& u) { return u == blue; });
  };
  EXPECT_TRUE(onlyBlue()) << opened.join(u' ').toStdString();
  const qsizetype openedBefore = opened.size();

  // A channel of local addresses only ends in the error box like dead ones.
  MediaPlayerPage* before = page;
  sendKey(w.window.get(), Qt::Key_Down);
  ASSERT_TRUE(waitFor([&] { return w.player() && w.player() != before; }));
  page = w.player();
  ASSERT_TRUE(waitFor([&] { return page->errorBoxShown(); }));
  EXPECT_EQ(opened.size(), openedBefore) << opened.join(u' ').toStdString();
}

// The names of a TV-box list's addresses ("$线路1") are cut off before the
// address is opened, and shown beside the channel's name on a switch.
TEST_F(PlayerPageTest, AnAddressLabelIsShownOnASwitchAndNeverSent) {
  PlayerWindow w(setup_);
  const QList<ChannelList> groups{
      group("g", {channel("湖南卫视", {url("/red/index.m3u8") + QStringLiteral("$线路1"),
                                       url("/blue/index.m3u8") + QStringLiteral("$ 线路2")})})};
  MediaPlayerPage* page = open(w, groups, {1, 0});
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitFor([&] { return centre(page).red() > 200 && centre(page).blue() < 60; }));
  auto* name = page->findChild<QLabel*>(QStringLiteral("channelName"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), QStringLiteral("湖南卫视"));
  ASSERT_TRUE(waitFor([&] { return !page->channelNameShown(); }));

  sendKey(w.window.get(), Qt::Key_Right);
  EXPECT_TRUE(page->channelNameShown());
  EXPECT_EQ(name->text(), QStringLiteral("湖南卫视 线路2"));
  ASSERT_TRUE(waitFor([&] { return centre(page).blue() > 200 && centre(page).red() < 60; }));
  for (const auto& seen : server_.requests()) {
    EXPECT_EQ(seen.path.find('$'), std::string::npos) << seen.path;
  }
  EXPECT_TRUE(waitFor([&] { return !page->channelNameShown(); }));
}

}  // namespace
}  // namespace velmaro::test
