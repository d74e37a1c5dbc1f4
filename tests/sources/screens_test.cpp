// The play-source screens driven by key events on the offscreen platform,
// against the real velmaro-server and a loopback server for playlists.
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

#include "guide/guide_manager.h"
#include "i18n/message.h"
#include "playlist/playlist_download.h"
#include "source_fixture.h"
#include "sources/channel_list_add_page.h"
#include "sources/channel_list_edit_page.h"
#include "sources/play_setting_page.h"
#include "sources/share_add_view.h"

#include "accounts/welcome_page.h"
#include "player/home_page.h"
#include "player/media_player_page.h"
#include "player/video_engine.h"
#include "support/build_cipher.h"

namespace velmaro::test {
namespace {

// Two channels, Alpha then Beta, in extended M3U form. Alpha's address is the one the player is
// expected to open first after a source is opened from the welcome screen.
const std::string kGoodPlaylist =
    "#EXTM3U\n"
    "#EXTINF:-1 group-title=\"News\",Alpha\nhttp://127.0.0.1:9/alpha.m3u8\n"
    "#EXTINF:-1 group-title=\"News\",Beta\nhttp://127.0.0.1:9/beta.m3u8\n";
// A single plain-text line giving name, group and address. Gamma is the channel expected after
// switching to the second source, and its name is looked for in the cached channel lists.
const std::string kOtherPlaylist = "Gamma,Sport,http://127.0.0.1:9/gamma.m3u8\n";

class SourceScreens : public SourceScreenTest {
 protected:
  void SetUp() override {
    SourceScreenTest::SetUp();
    // base_ sits under every page the tests push, so a screen that closes itself can be checked by
    // finding base_ on top again.
    base_ = new QWidget;
    nav()->push(base_);
    // The loopback server serves these paths. The last three fail in different ways: an empty
    // body, a 404 status and entries that are only comments. Each one leads to its own toast.
    playlists_.serveText("/good.m3u", kGoodPlaylist);
    playlists_.serveText("/other.txt", kOtherPlaylist);
    playlists_.serveText("/empty.m3u", "");
    playlists_.serveText("/nochannels.m3u", "#EXTM3U\n# only comments, no entries\n");
    playlists_.serveText("/missing.m3u", "not here", 404);
  }

  QString playlistUrl(const char* path) const {
    return QString::fromStdString(playlists_.url(path));
  }

  template <typename Page>
  Page* pushPage() {
    // The page is built from the shared context and pushed. The wait lasts until it is both on top
    // and visible, because key presses go to the focused widget.
    auto* page = new Page(context());
    nav()->push(page);
    EXPECT_TRUE(waitFor([&] { return nav()->top() == page && page->isVisible(); }));
    // The busy indicator of the list's loading takes the keys while it is shown.
    EXPECT_TRUE(settled());
    return page;
  }

  // On the add screen: the name through the pencil button and the text dialog.
  void enterName(ChannelListAddPage* page, const QString& name) {
    press(page->editButton());
    typeIntoDialog(name);
    // The page trims the typed name, so the wait compares with name.trimmed(). For example, "
    // News  " is stored as "News".
    ASSERT_TRUE(waitFor([&] { return page->name() == name.trimmed(); }));
  }

  // The add screen opened from page's add button closes with a URL source.
  void addFromUrlThroughScreen(const QString& name, const QString& url) {
    // The caller must already have pressed an add button, so the add page is expected on top.
    auto* add = qobject_cast<ChannelListAddPage*>(nav()->top());
    ASSERT_NE(add, nullptr);
    enterName(add, name);
    press(add->urlButton());
    typeIntoDialog(url);
    // Once the source has been added, the add page removes itself from the stack.
    ASSERT_TRUE(waitFor([&] { return !nav()->contains(add); }));
  }

  // Every cache key gets a known value: encoded strings made with the build cipher, indexes 3 and
  // 4, and check-in state 1. Any write by the screens then shows up in expectCacheAsPreset.
  void presetCache() {
    store().set(keys::cachedUrl,
                aesEncode(test::buildCipher(), QStringLiteral("http://before/list.m3u")));
    store().set(keys::cachedContent, aesEncode(test::buildCipher(), QStringLiteral("before")));
    store().set(keys::cachedChannelLists, aesEncode(test::buildCipher(), QStringLiteral("[]")));
    store().set(keys::cachedPlayingMenuIndex, 3);
    store().set(keys::cachedPlayingChannelIndex, 4);
    store().set(keys::checkInState, 1);
  }
  void expectCacheAsPreset() {
    EXPECT_EQ(aesDecode(test::buildCipher(), store().value(keys::cachedUrl)),
              QStringLiteral("http://before/list.m3u"));
    EXPECT_EQ(aesDecode(test::buildCipher(), store().value(keys::cachedContent)),
              QStringLiteral("before"));
    EXPECT_EQ(aesDecode(test::buildCipher(), store().value(keys::cachedChannelLists)),
              QStringLiteral("[]"));
    EXPECT_EQ(store().value(keys::cachedPlayingMenuIndex), 3);
    EXPECT_EQ(store().value(keys::cachedPlayingChannelIndex), 4);
    EXPECT_EQ(store().value(keys::checkInState), 1);
  }

  // Ten sources refuse an eleventh; nine let the add screen open and add the tenth.
  template <typename Page>
  void limitOfTenBothWays(const QString& playlist) {
    // The nine sources are added before the page opens, so it loads nine, one below the limit.
    for (int i = 0; i < 9; ++i) addUrlSource(QStringLiteral("source %1").arg(i), playlist);
    auto* page = pushPage<Page>();
    ASSERT_TRUE(waitFor([&] { return page->sources().size() == 9; }));
    // With sources loaded, the add button holds the focus first.
    EXPECT_EQ(QApplication::focusWidget(), page->addButton());

    press(page->addButton());
    ASSERT_TRUE(waitFor([&] { return qobject_cast<ChannelListAddPage*>(nav()->top()); }));
    addFromUrlThroughScreen(QStringLiteral("tenth"), playlist);
    ASSERT_TRUE(waitFor([&] { return page->sources().size() == 10; }));
    EXPECT_EQ(page->sources().last().name, QStringLiteral("tenth"));
    // The new source's row is at index 9, last, and its button shows the entered name.
    EXPECT_EQ(page->sourceButton(9)->text(), QStringLiteral("tenth"));
    // serverSources reads the server's own list, so this proves the tenth source reached the
    // server and not only the page.
    EXPECT_EQ(serverSources().size(), 10);

    // The stack depth is recorded so that the refused press can be shown to push nothing. The 50
    // ms wait gives a late push time to appear.
    const int depth = nav()->depth();
    press(page->addButton());
    EXPECT_TRUE(toastShown("add_channel_list_limit10"));
    QTest::qWait(50);
    EXPECT_EQ(nav()->depth(), depth);
    EXPECT_EQ(nav()->top(), page);
  }

  QWidget* base_ = nullptr;
};

TEST_F(SourceScreens, PlaySettingsLimitOfTenBothWays) {
  signIn(/*withClientMarker=*/false);
  limitOfTenBothWays<PlaySettingPage>(playlistUrl("/good.m3u"));
}

TEST_F(SourceScreens, FailedOpeningsLeaveTheCacheAndTheScreen) {
  signIn();
  struct Case {
    const char* path;
    const char* toast;
  };
  // Each path is paired with its toast: an empty body gives network_error3, a 404 gives
  // network_error, and a list without entries gives get_channel_failed.
  const Case cases[] = {{"/empty.m3u", "network_error3"},
                        {"/missing.m3u", "network_error"},
                        {"/nochannels.m3u", "get_channel_failed"}};
  // Each source is named after its path, so the rows come in the same order as cases.
  for (const Case& c : cases) addUrlSource(QString::fromLatin1(c.path), playlistUrl(c.path));
  presetCache();
  auto* page = pushPage<PlaySettingPage>();
  ASSERT_TRUE(waitFor([&] { return page->sources().size() == 3; }));
  // The counter records every change announcement. A failed opening must announce nothing, so it
  // must still be zero at the end.
  int fired = 0;
  Subscription changed = context().events().on<ChannelListsChangedEvent>(
      [&](const ChannelListsChangedEvent&) { ++fired; });
  for (qsizetype i = 0; i < 3; ++i) {
    // Toasts are cleared on each pass, so toastShown sees only the toast of this press.
    toasts().clear();
    press(page->sourceButton(i));
    EXPECT_TRUE(toastShown(cases[i].toast)) << cases[i].path;
    ASSERT_TRUE(settled());
    EXPECT_EQ(nav()->top(), page) << cases[i].path;
    // After every failure the whole cache must still hold the preset values.
    expectCacheAsPreset();
  }
  QTest::qWait(50);
  EXPECT_EQ(fired, 0);
}

TEST_F(SourceScreens, OpeningFromPlaySettingsRecachesClosesAndThenAnnounces) {
  signIn();
  addUrlSource(QStringLiteral("other"), playlistUrl("/other.txt"));
  presetCache();
  auto* page = pushPage<PlaySettingPage>();
  ASSERT_TRUE(waitFor([&] { return page->sources().size() == 1; }));
  // This records whether the settings page had already left the stack when the event arrived. The
  // order is to close first and announce afterwards.
  bool pageGoneWhenHeard = false;
  int fired = 0;
  Subscription changed =
      context().events().on<ChannelListsChangedEvent>([&](const ChannelListsChangedEvent&) {
        ++fired;
        pageGoneWhenHeard = !nav()->contains(page);
      });
  // Through the pop-up menu: the menu button, then "play".
  press(page->menuButton(0));
  ASSERT_TRUE(waitFor([&] { return nav()->top() && nav()->top()->objectName() == "sourceMenu"; }));
  auto* play = nav()->top()->findChild<QPushButton*>(QStringLiteral("play"));
  press(play);
  ASSERT_TRUE(waitFor([&] { return fired == 1; }));
  EXPECT_TRUE(pageGoneWhenHeard);
  EXPECT_EQ(nav()->top(), base_);
  // An opening replaces the cached URL and content with the new source's, stores channel lists
  // that include Gamma, removes both playing indexes and leaves the check-in state at 1.
  EXPECT_EQ(aesDecode(test::buildCipher(), store().value(keys::cachedUrl)),
            playlistUrl("/other.txt"));
  EXPECT_EQ(aesDecode(test::buildCipher(), store().value(keys::cachedContent)),
            QString::fromStdString(kOtherPlaylist));
  EXPECT_TRUE(
      aesDecode(test::buildCipher(), store().value(keys::cachedChannelLists)).contains("Gamma"));
  EXPECT_FALSE(store().get(keys::cachedPlayingMenuIndex).has_value());
  EXPECT_FALSE(store().get(keys::cachedPlayingChannelIndex).has_value());
  EXPECT_EQ(store().value(keys::checkInState), 1);
}

TEST_F(SourceScreens, BackFromPlaySettingsChangesNothing) {
  // No one signs in here, so the page has no user.
  presetCache();
  auto* page = pushPage<PlaySettingPage>();
  EXPECT_FALSE(page->user().has_value());
  int fired = 0;
  Subscription changed = context().events().on<ChannelListsChangedEvent>(
      [&](const ChannelListsChangedEvent&) { ++fired; });
  // Nobody signed in: adding still opens the add screen, without any prompt.
  press(page->addButton());
  ASSERT_TRUE(waitFor([&] { return qobject_cast<ChannelListAddPage*>(nav()->top()); }));
  // Escape leaves the add screen without adding anything, and the settings page comes back on top.
  sendKey(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return nav()->top() == page; }));
  press(page->backButton());
  ASSERT_TRUE(waitFor([&] { return nav()->top() == base_; }));
  // The pause gives a late announcement time to arrive before the counter is checked.
  QTest::qWait(50);
  EXPECT_EQ(fired, 0);
  expectCacheAsPreset();
}

TEST_F(SourceScreens, PlaySettingsEmptiesOnLogOutAndDeletion) {
  signIn();
  addUrlSource(QStringLiteral("one"), playlistUrl("/good.m3u"));
  // Round 0 fires a log-out and round 1 an account deletion. Either one must empty the open page's
  // list and drop its user.
  for (int round = 0; round < 2; ++round) {
    auto* page = pushPage<PlaySettingPage>();
    ASSERT_TRUE(waitFor([&] { return page->sources().size() == 1 && page->sourceButton(0); }));
    if (round == 0) {
      context().events().fire(UserLogOutEvent{});
    } else {
      context().events().fire(UserDeleteAccountEvent{});
    }
    ASSERT_TRUE(waitFor([&] { return page->sources().isEmpty() && !page->user(); }));
    EXPECT_EQ(page->sourceButton(0), nullptr);
    // The page is closed so that the next round pushes a fresh one that loads the remaining
    // source.
    nav()->finish(page);
  }
}

TEST_F(SourceScreens, DeleteEditAndShareFromTheMenu) {
  signIn();
  // first is kept because its share code must appear in the share dialog.
  const MyChannelList first = addUrlSource(QStringLiteral("first"), playlistUrl("/good.m3u"));
  addUrlSource(QStringLiteral("second"), playlistUrl("/other.txt"));
  auto* page = pushPage<PlaySettingPage>();
  ASSERT_TRUE(waitFor([&] { return page->sources().size() == 2; }));
  // menuEntry opens the menu of the given row, checks the order of its entries, then presses Down
  // until the named entry has the focus and presses Select.
  auto menuEntry = [&](qsizetype row, const char* entry) {
    press(page->menuButton(row));
    EXPECT_TRUE(
        waitFor([&] { return nav()->top() && nav()->top()->objectName() == "sourceMenu"; }));
    // The entries come in the order play, edit, delete, share, then the
    // settings' own guide entry, and are walked with the arrows.
    QWidget* menu = nav()->top();
    QStringList order;
    for (auto* b : menu->findChildren<QPushButton*>()) order << b->objectName();
    EXPECT_EQ(order, (QStringList{"play", "edit", "delete", "share", "guide_address"}));
    auto* target = menu->findChild<QPushButton*>(QString::fromLatin1(entry));
    // The loop also stops if the focus leaves the menu.
    while (QApplication::focusWidget() != target &&
           menu->isAncestorOf(QApplication::focusWidget())) {
      sendKey(Qt::Key_Down);
    }
    sendKey(Qt::Key_Select);
  };

  menuEntry(0, "share");
  // The share dialog shows the share code that the server gave the first source.
  ASSERT_TRUE(waitFor([&] { return nav()->top()->objectName() == "shareCodeDialog"; }));
  EXPECT_EQ(nav()->top()->findChild<QLabel*>(QStringLiteral("shareCode"))->text(),
            first.share_code);
  sendKey(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return nav()->top() == page; }));

  menuEntry(0, "edit");
  ASSERT_TRUE(waitFor([&] { return qobject_cast<ChannelListEditPage*>(nav()->top()); }));
  auto* edit = qobject_cast<ChannelListEditPage*>(nav()->top());
  // The edit page of a URL source has no file button, and the focus starts on its pencil button.
  EXPECT_EQ(edit->fileButton(), nullptr);  // a URL source shows only the name row
  EXPECT_EQ(QApplication::focusWidget(), edit->editButton());
  sendKey(Qt::Key_Select);
  // The name is padded with spaces, and the row is expected to show the trimmed "renamed".
  typeIntoDialog(QStringLiteral("  renamed  "));
  ASSERT_TRUE(waitFor([&] { return nav()->top() == page; }));
  ASSERT_TRUE(waitFor([&] { return page->sourceButton(0)->text() == "renamed"; }));

  // Deleting asks nothing: the row goes once the server agrees.
  menuEntry(1, "delete");
  ASSERT_TRUE(waitFor([&] { return page->sources().size() == 1; }));
  EXPECT_EQ(page->sources().first().name, QStringLiteral("renamed"));
  EXPECT_EQ(serverSources().size(), 1);
}

// The user's own guide address of a source is set from its menu in the
// play-source settings and kept on this device for that source only.
TEST_F(SourceScreens, OwnGuideAddressOfASourceFromItsMenu) {
  signIn();
  const MyChannelList first = addUrlSource(QStringLiteral("first"), playlistUrl("/good.m3u"));
  const MyChannelList second = addUrlSource(QStringLiteral("second"), playlistUrl("/other.txt"));
  auto* page = pushPage<PlaySettingPage>();
  ASSERT_TRUE(waitFor([&] { return page->sources().size() == 2; }));
  const QString mine = QStringLiteral("http://127.0.0.1:1/mine.xml");
  // The first round saves mine. The second round opens the dialog with mine shown as the kept
  // value, saves an empty address and so clears it.
  for (const QString& typed : {mine, QString()}) {
    press(page->menuButton(0));
    ASSERT_TRUE(
        waitFor([&] { return nav()->top() && nav()->top()->objectName() == "sourceMenu"; }));
    press(nav()->top()->findChild<QPushButton*>(QStringLiteral("guide_address")));
    ASSERT_TRUE(waitFor([&] { return nav()->top()->objectName() == "guideDialog"; }));
    auto* edit = nav()->top()->findChild<QLineEdit*>(QStringLiteral("guideAddressEdit"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), typed.isEmpty() ? mine : QString());  // what was kept before
    // No list of problems is shown when the dialog opens.
    EXPECT_EQ(nav()->top()->findChild<QLabel*>(QStringLiteral("guideProblems")), nullptr);
    // The two leading spaces check that the address is trimmed before it is kept.
    edit->setText(QStringLiteral("  ") + typed);
    press(nav()->top()->findChild<QPushButton*>(QStringLiteral("saveGuideAddress")));
    ASSERT_TRUE(waitFor([&] { return nav()->top() == page; }));
    // The address is kept under each source's URL: only first gets it, and second stays empty in
    // both rounds.
    EXPECT_EQ(ownGuideAddress(store(), test::buildCipher(), first.url), typed);
    EXPECT_EQ(ownGuideAddress(store(), test::buildCipher(), second.url), QString());
  }
}

TEST_F(SourceScreens, AddButtonsWantANameFirst) {
  signIn();
  auto* add = pushPage<ChannelListAddPage>();
  // The pencil button has the focus when the add screen opens.
  EXPECT_EQ(QApplication::focusWidget(), add->editButton());
  // The URL, file and share buttons each refuse with the same toast and stay on the add screen.
  // The picker is never asked, as checked below.
  for (QPushButton* button : {add->urlButton(), add->fileButton(), add->shareButton()}) {
    toasts().clear();
    press(button);
    EXPECT_TRUE(toastShown("input_name_first"));
    EXPECT_EQ(nav()->top(), add);
  }
  EXPECT_TRUE(picker_.requests.empty());
  // Only spaces leave the name as it was.
  press(add->editButton());
  // Text made only of spaces leaves the name empty.
  typeIntoDialog(QStringLiteral("   "));
  ASSERT_TRUE(waitFor([&] { return nav()->top() == add; }));
  EXPECT_TRUE(add->name().isEmpty());
  enterName(add, QStringLiteral("  News  "));
  EXPECT_EQ(add->name(), QStringLiteral("News"));
}

TEST_F(SourceScreens, FileOfTwoMebibytesIsAddedOneByteMoreIsRefused) {
  signIn();
  auto* base = pushPage<PlaySettingPage>();
  // exact is the good playlist plus a "#" comment line, padded with 'x' to 2,097,152 bytes, which
  // is 2 MiB. over is one byte longer.
  QByteArray exact = QByteArray::fromStdString(kGoodPlaylist) + "#";
  exact.append(QByteArray(2'097'152 - exact.size(), 'x'));
  QByteArray over = exact + "x";
  const QString exactPath = writeFile(QStringLiteral("exact.m3u"), exact);
  const QString overPath = writeFile(QStringLiteral("over.m3u"), over);

  press(base->addButton());
  ASSERT_TRUE(waitFor([&] { return qobject_cast<ChannelListAddPage*>(nav()->top()); }));
  auto* add = qobject_cast<ChannelListAddPage*>(nav()->top());
  enterName(add, QStringLiteral("from file"));

  // The stub picker gives one answer per press, in order: cancelled, then the oversized file, then
  // the exact one.
  picker_.answers = {QString(), overPath, exactPath};
  press(add->fileButton());  // cancelled: nothing at all
  ASSERT_TRUE(waitFor([&] { return picker_.requests.size() == 1; }));
  QTest::qWait(50);
  // A cancelled pick shows no toast. The request still carries the "text" label, the txt and m3u
  // suffixes and the documents folder.
  EXPECT_TRUE(toasts().isEmpty());
  EXPECT_EQ(picker_.requests[0].filterLabel, QStringLiteral("text"));
  EXPECT_EQ(picker_.requests[0].suffixes, (QStringList{"txt", "m3u"}));
  EXPECT_EQ(picker_.requests[0].startFolder, documentsFolder());

  press(add->fileButton());
  EXPECT_TRUE(toastShown("file_size_err"));
  // The oversized file is refused before any upload, so the server stores nothing.
  EXPECT_EQ(server_.storedObjects(), 0);
  EXPECT_EQ(nav()->top(), add);

  press(add->fileButton());
  ASSERT_TRUE(waitFor([&] { return nav()->top() == base; }));
  ASSERT_EQ(base->sources().size(), 1);
  const MyChannelList added = base->sources().first();
  // A source added from a file has from set to 2. The one added by share code further down has 3.
  EXPECT_EQ(added.from, 2);
  EXPECT_EQ(added.name, QStringLiteral("from file"));
  EXPECT_EQ(server_.storedObjects(), 1);
  // The uploaded file is what the source now downloads.
  const auto body = awaitCall<DownloadResult>(
      [&](QObject* c, auto done) { downloadPlaylist(added.url, c, done); });
  ASSERT_TRUE(body);
  EXPECT_EQ(body->text, exact);
}

TEST_F(SourceScreens, FileTheServerHoldsIsNotUploadedAgain) {
  signIn();
  auto* base = pushPage<PlaySettingPage>();
  const QString path =
      writeFile(QStringLiteral("list.txt"), QByteArray::fromStdString(kOtherPlaylist));
  // The same file is added twice under two names. The server keeps a single stored object, and
  // both sources get the same URL.
  for (const QString& name : {QStringLiteral("first"), QStringLiteral("again")}) {
    press(base->addButton());
    ASSERT_TRUE(waitFor([&] { return qobject_cast<ChannelListAddPage*>(nav()->top()); }));
    auto* add = qobject_cast<ChannelListAddPage*>(nav()->top());
    enterName(add, name);
    picker_.answers = {path};
    press(add->fileButton());
    ASSERT_TRUE(waitFor([&] { return nav()->top() == base; }));
  }
  ASSERT_EQ(base->sources().size(), 2);
  EXPECT_EQ(server_.storedObjects(), 1);
  EXPECT_EQ(base->sources()[0].url, base->sources()[1].url);
}

TEST_F(SourceScreens, EditReplacesTheFileOfAFileSource) {
  signIn();
  auto* base = pushPage<PlaySettingPage>();
  const QString firstPath =
      writeFile(QStringLiteral("a.m3u"), QByteArray::fromStdString(kGoodPlaylist));
  const QString secondPath =
      writeFile(QStringLiteral("b.txt"), QByteArray::fromStdString(kOtherPlaylist));
  // c.txt contains "//", so it passes the content test, but it has no channel entries and fails
  // when its channels are read.
  const QString noChannels = writeFile(QStringLiteral("c.txt"), "see http://example.org/ //\n");
  press(base->addButton());
  ASSERT_TRUE(waitFor([&] { return qobject_cast<ChannelListAddPage*>(nav()->top()); }));
  auto* add = qobject_cast<ChannelListAddPage*>(nav()->top());
  enterName(add, QStringLiteral("file source"));
  picker_.answers = {firstPath};
  press(add->fileButton());
  ASSERT_TRUE(waitFor([&] { return base->sources().size() == 1; }));
  const QString firstUrl = base->sources().first().url;

  auto* edit = new ChannelListEditPage(context(), base->sources().first());
  QVariant result;
  // The edit page reports the changed source through this callback, and result stays invalid until
  // it does.
  nav()->push(edit, [&](const QVariant& r) { result = r; });
  ASSERT_TRUE(waitFor([&] { return nav()->top() == edit && edit->fileButton(); }));
  // A cancelled picker is a path that fails the name test here.
  picker_.answers = {QString(), noChannels, secondPath};
  toasts().clear();
  press(edit->fileButton());
  EXPECT_TRUE(toastShown("file_with_txt_or_m3u"));
  press(edit->fileButton());
  EXPECT_TRUE(toastShown("get_channel_failed"));
  // Neither failed file was uploaded: only the first file's object is stored.
  EXPECT_EQ(server_.storedObjects(), 1);
  press(edit->fileButton());
  ASSERT_TRUE(waitFor([&] { return result.isValid(); }));
  const auto changed = result.value<MyChannelList>();
  EXPECT_EQ(changed.name, QStringLiteral("file source"));
  // The name is kept, the URL points to a new upload and the server's record of the source now has
  // that URL.
  EXPECT_NE(changed.url, firstUrl);
  EXPECT_EQ(server_.storedObjects(), 2);
  EXPECT_EQ(serverSources().first().url, changed.url);
}

TEST_F(SourceScreens, ShareCodeKeypadByKeysAddsAnotherAccountsSource) {
  signIn();
  const MyChannelList shared = addUrlSource(QStringLiteral("theirs"), playlistUrl("/good.m3u"));
  // The keypad accepts four to ten digits, so a shorter code could not be typed in.
  ASSERT_GE(shared.share_code.size(), 4);
  // Signing in again switches to another account, so the source added above belongs to someone
  // else.
  signIn();  // another account
  auto* base = pushPage<PlaySettingPage>();
  press(base->addButton());
  ASSERT_TRUE(waitFor([&] { return qobject_cast<ChannelListAddPage*>(nav()->top()); }));
  auto* add = qobject_cast<ChannelListAddPage*>(nav()->top());
  enterName(add, QStringLiteral("mine now"));
  press(add->shareButton());
  ASSERT_TRUE(waitFor([&] { return qobject_cast<ShareAddView*>(nav()->top()); }));
  auto* pad = qobject_cast<ShareAddView*>(nav()->top());
  // No key is marked when the keypad opens.
  EXPECT_FALSE(pad->keys().contains(qobject_cast<QPushButton*>(QApplication::focusWidget())));
  // key finds a keypad button by its label and returns null if no button matches.
  auto key = [&](const QString& label) {
    for (QPushButton* k : pad->keys()) {
      if (k->text() == label) return k;
    }
    return static_cast<QPushButton*>(nullptr);
  };
  auto type = [&](const QString& keys) {
    for (QChar c : keys) press(key(QString(c)));
  };
  // The done key is the last entry of keys().
  QPushButton* done = pad->keys().last();

  // Erasing with nothing typed leaves the code empty, and done then refuses with the empty-code
  // toast.
  type(QStringLiteral("x"));
  EXPECT_EQ(pad->code(), QString());
  press(done);
  EXPECT_TRUE(toastShown("share_code_cannnot_be_empty"));
  type(QStringLiteral("123"));
  toasts().clear();
  press(done);
  EXPECT_TRUE(toastShown("share_code_is_incorrect"));
  EXPECT_EQ(nav()->top(), pad);
  // The "123" already typed plus eight more digits makes eleven, one over the ten-digit maximum.
  type(QStringLiteral("45678901"));
  EXPECT_EQ(pad->code().size(), 11);
  toasts().clear();
  press(done);
  EXPECT_TRUE(toastShown("share_code_is_incorrect"));
  EXPECT_EQ(nav()->top(), pad);
  // Eleven erases clear all eleven digits.
  for (int i = 0; i < 11; ++i) press(key(QStringLiteral("x")));
  EXPECT_EQ(pad->code(), QString());
  type(shared.share_code);
  press(done);
  ASSERT_TRUE(waitFor([&] { return nav()->top() == base; }));
  ASSERT_EQ(base->sources().size(), 1);
  // The added source keeps the typed name but takes the other account's URL, and from is 3 for a
  // share-code source.
  EXPECT_EQ(base->sources().first().from, 3);
  EXPECT_EQ(base->sources().first().name, QStringLiteral("mine now"));
  EXPECT_EQ(base->sources().first().url, shared.url);
}

TEST_F(SourceScreens, WelcomeLimitOfTenBothWays) {
  signIn();
  limitOfTenBothWays<WelcomePage>(playlistUrl("/good.m3u"));
}

TEST_F(SourceScreens, WelcomeAsksForAnAccountClosingThePromptBeforeOpening) {
  signIn(/*withClientMarker=*/false);  // a stored account that this client did not sign in
  auto* page = pushPage<WelcomePage>();
  EXPECT_FALSE(page->user().has_value());
  ASSERT_NE(page->loginButton(), nullptr);
  QStringList tops;
  // The class name of each new top page is recorded, so the order of the prompt's closing and the
  // login page's opening can be checked.
  QObject::connect(nav(), &AppNavigator::topChanged, page, [&](QWidget* top) {
    tops << (top != nullptr ? QString::fromLatin1(top->metaObject()->className()) : QString());
  });
  sendKey(Qt::Key_Select);  // the add button has the focus
  ASSERT_TRUE(waitFor([&] { return nav()->top()->objectName() == "signInPrompt"; }));
  QWidget* prompt = nav()->top();
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("signup"));
  sendKey(Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("login"));
  tops.clear();
  sendKey(Qt::Key_Select);
  ASSERT_TRUE(waitFor([&] { return !nav()->contains(prompt) && nav()->top() != page; }));
  // The top first returns to WelcomePage, when the prompt closes, and only then becomes LoginPage.
  EXPECT_EQ(tops, (QStringList{"velmaro::WelcomePage", "velmaro::LoginPage"}));
}

TEST_F(SourceScreens, WelcomeEmptiesOnLogOut) {
  signIn();
  addUrlSource(QStringLiteral("one"), playlistUrl("/good.m3u"));
  auto* page = pushPage<WelcomePage>();
  ASSERT_TRUE(waitFor([&] { return page->sourceButton(0) != nullptr; }));
  // Signed in with the client marker, the page has the account as its user and shows no login
  // button.
  EXPECT_EQ(page->user()->account, account_);
  EXPECT_EQ(page->loginButton(), nullptr);
  context().events().fire(UserLogOutEvent{});
  // After a log-out the list empties and the login button appears.
  ASSERT_TRUE(waitFor([&] { return page->sources().isEmpty() && page->loginButton(); }));
  EXPECT_FALSE(page->user().has_value());
  EXPECT_EQ(page->sourceButton(0), nullptr);
}

// Remembers every address any player screen's engine was asked to open.
class RecordingEngine final : public NullVideoEngine {
 public:
  explicit RecordingEngine(QWidget* parent, QStringList* opened)
      : NullVideoEngine(parent), opened_(opened) {}
  // The address is recorded first and then passed on to the base engine unchanged.
  void open(const QString& url, const HttpHeaders& headers) override {
    opened_->append(url);
    NullVideoEngine::open(url, headers);
  }

 private:
  QStringList* opened_;
};

TEST_F(SourceScreens, OpenFromWelcomeThenSwitchInsideThePlayer) {
  QStringList opened;
  // The factory is replaced before any page is pushed, so every player engine created in this test
  // records what it opens.
  context().engineFactory = [&opened](QWidget* parent) -> std::unique_ptr<VideoEngine> {
    return std::make_unique<RecordingEngine>(parent, &opened);
  };
  signIn();
  addUrlSource(QStringLiteral("news"), playlistUrl("/good.m3u"));
  addUrlSource(QStringLiteral("sport"), playlistUrl("/other.txt"));
  presetCache();
  auto* welcome = pushPage<WelcomePage>();
  // The rows are laid out below the add button before the arrows can find them.
  ASSERT_TRUE(waitFor([&] {
    QPushButton* row = welcome->sourceButton(1);
    return row != nullptr && row->isVisible() &&
           row->mapTo(welcome, QPoint()).y() > welcome->addButton()->mapTo(welcome, QPoint()).y();
  }));
  // By keys alone: down from the add button to the first source, then Select.
  EXPECT_EQ(QApplication::focusWidget(), welcome->addButton());
  sendKey(Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), welcome->sourceButton(0))
      << QApplication::focusWidget()->objectName().toStdString() << " "
      << QApplication::focusWidget()->metaObject()->className();
  sendKey(Qt::Key_Select);
  ASSERT_TRUE(waitFor([&] { return qobject_cast<MediaPlayerPage*>(nav()->top()); }));
  // Opening a source removes the welcome page and leaves a HomePage directly under the player.
  EXPECT_FALSE(nav()->contains(welcome));
  EXPECT_NE(qobject_cast<HomePage*>(nav()->entries()[nav()->depth() - 2]), nullptr);
  // Opening a source into the player moves the check-in state from the preset 1 to 2.
  EXPECT_EQ(store().value(keys::checkInState), 2);
  ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
  // The first channel of the good playlist, Alpha, is the one the engine opens.
  EXPECT_EQ(opened.last(), QStringLiteral("http://127.0.0.1:9/alpha.m3u8"));

  // The play-source settings over the player, as the channel menu opens them.
  store().set(keys::cachedPlayingMenuIndex, 1);
  store().set(keys::cachedPlayingChannelIndex, 1);
  auto* settings = pushPage<PlaySettingPage>();
  ASSERT_TRUE(waitFor([&] { return settings->sourceButton(1) != nullptr; }));
  press(settings->sourceButton(1));
  ASSERT_TRUE(waitFor([&] { return opened.last() == "http://127.0.0.1:9/gamma.m3u8"; }));
  ASSERT_TRUE(waitFor([&] { return qobject_cast<MediaPlayerPage*>(nav()->top()); }));
  // Switching sources closes the settings page and leaves the player on top, with the check-in
  // state still 2.
  EXPECT_FALSE(nav()->contains(settings));
  EXPECT_EQ(store().value(keys::checkInState), 2);
  auto* home = qobject_cast<HomePage*>(nav()->entries()[nav()->depth() - 2]);
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->menuIndex(), 1);
  EXPECT_EQ(home->channelIndex(), 0);
}

}  // namespace
}  // namespace velmaro::test
