/*
 * Tests the page stack held by the screen window: push, pop, replace and replaceEntry, the result
 * each closed page hands to the handler given when it was pushed, and dialogs shown over a page.
 * Each test builds pages with the page helper, places them in a test::ScreenWindow, drives them
 * with sendKey or mouse clicks, and checks the stack, visibility and focus. Further tests cover
 * closing by Escape or an outside click as options allow, focus kept inside a dialog, and keys
 * pressed during a scale transition being held and delivered once to the page that ends on top.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <optional>

#include "kit/app_navigator.h"
#include "kit/remote_keys.h"
#include "support/screen_window.h"

namespace velmaro {
namespace {

using test::sendKey;

// One push button per page lets the page take the focus and lets a test count the clicks that keys
// deliver.
QWidget* page(const char* name) {
  auto* p = new QWidget;
  p->setObjectName(QString::fromLatin1(name));
  new QPushButton(QString::fromLatin1(name), p);
  return p;
}

TEST(AppNavigator, PushAwaitsAResultAndPopDeliversIt) {
  QWidget* first = page("first");
  test::ScreenWindow w(first);
  std::optional<QVariant> heard;
  QWidget* second = page("second");
  // The handler is the only way the pushed page's result is observed; heard stays empty until it
  // runs.
  w.navigator->push(second, [&](const QVariant& r) { heard = r; });
  EXPECT_EQ(w.navigator->top(), second);
  EXPECT_EQ(w.navigator->depth(), 2);
  EXPECT_TRUE(second->isVisible());
  EXPECT_FALSE(first->isVisible());
  EXPECT_TRUE(second->isAncestorOf(QApplication::focusWidget()));

  // pop with a value hands it to the handler of the page being closed, then shows the page below
  // and focuses inside it.
  EXPECT_TRUE(w.navigator->pop(QStringLiteral("user")));
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->toString(), QStringLiteral("user"));
  EXPECT_EQ(w.navigator->top(), first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(first->isAncestorOf(QApplication::focusWidget()));
  // The last page stays.
  EXPECT_FALSE(w.navigator->pop());
  EXPECT_EQ(w.navigator->depth(), 1);
}

TEST(AppNavigator, ReplaceRemovesTheTopAndItsCallerHearsNothing) {
  QWidget* first = page("first");
  test::ScreenWindow w(first);
  std::optional<QVariant> heard;
  // A QPointer becomes null once the page is destroyed, which is how its later deletion is
  // observed.
  QPointer<QWidget> second = page("second");
  w.navigator->push(second, [&](const QVariant& r) { heard = r; });
  QWidget* third = page("third");
  // replace drops the top page and sends its handler an invalid QVariant. The page is deleted
  // later, so deletion is awaited with waitFor rather than checked at once.
  w.navigator->replace(third);
  EXPECT_EQ(w.navigator->entries(), (QList<QWidget*>{first, third}));
  ASSERT_TRUE(heard.has_value());
  EXPECT_FALSE(heard->isValid());
  EXPECT_TRUE(test::waitFor([&] { return second.isNull(); }));
  EXPECT_FALSE(w.navigator->contains(second));
}

TEST(AppNavigator, ReplaceEntryKeepsWhatStandsAboveIt) {
  QWidget* first = page("first");
  test::ScreenWindow w(first);
  std::optional<QVariant> heard;
  QPointer<QWidget> second = page("second");
  w.navigator->push(second, [&](const QVariant& r) { heard = r; });
  std::optional<QVariant> dialogHeard;
  auto* dialog = page("dialog");
  w.navigator->showDialog(dialog, {}, [&](const QVariant& r) { dialogHeard = r; });
  QWidget* third = page("third");
  // Replacing an entry below the top: first, second, dialog becomes first, third, dialog, and the
  // dialog keeps the focus.
  ASSERT_TRUE(w.navigator->replaceEntry(second, third));
  EXPECT_EQ(w.navigator->entries(), (QList<QWidget*>{first, third, dialog}));
  ASSERT_TRUE(heard.has_value());
  EXPECT_FALSE(heard->isValid());
  EXPECT_TRUE(third->isVisible());  // under the dialog
  EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
  EXPECT_TRUE(test::waitFor([&] { return second.isNull(); }));
  // The dialog's handler was written for the page that opened it, now gone.
  EXPECT_TRUE(w.navigator->finish(dialog, true));
  EXPECT_FALSE(dialogHeard.has_value());
  EXPECT_EQ(w.navigator->top(), third);
  // An entry that is not there leaves the stack alone and the page is not kept.
  QPointer<QWidget> stray = page("stray");
  EXPECT_FALSE(w.navigator->replaceEntry(second, stray));
  // The refused page is already null right after the call, so it is destroyed rather than left in
  // the stack.
  EXPECT_TRUE(stray.isNull());
  EXPECT_EQ(w.navigator->entries(), (QList<QWidget*>{first, third}));
}

// The handler passed with top stands for middle, the page below it. Once middle is deleted, finish
// closes top without calling the handler and leaves first on top.
TEST(AppNavigator, ResultIsNotDeliveredToAPageThatIsGone) {
  QWidget* first = page("first");
  test::ScreenWindow w(first);
  QWidget* middle = page("middle");
  w.navigator->push(middle);
  bool heard = false;
  QWidget* top = page("top");
  w.navigator->push(top, [&](const QVariant&) { heard = true; });
  delete middle;  // the caller goes away while the page above is open
  w.navigator->finish(top, 1);
  EXPECT_FALSE(heard);
  EXPECT_EQ(w.navigator->top(), first);
}

TEST(AppNavigator, EscapeClosesUnlessRefused) {
  struct Case {
    const char* name;
    bool refuse;
    bool closes;
  };
  // setRefusesEscape leaves the marked page in place on Escape and sends no result; a plain page
  // closes and its handler gets an invalid QVariant.
  for (const Case& c : {Case{"plain page", false, true}, Case{"refusing page", true, false}}) {
    SCOPED_TRACE(c.name);
    test::ScreenWindow w(page("first"));
    QWidget* second = page("second");
    if (c.refuse) AppNavigator::setRefusesEscape(second);
    std::optional<QVariant> heard;
    w.navigator->push(second, [&](const QVariant& r) { heard = r; });
    sendKey(Qt::Key_Escape);
    EXPECT_EQ(w.navigator->contains(second), !c.closes);
    EXPECT_EQ(heard.has_value(), c.closes);
    if (heard) {
      EXPECT_FALSE(heard->isValid());
    }
  }
  // Escape on the only page does nothing.
  QWidget* only = page("only");
  test::ScreenWindow w(only);
  sendKey(Qt::Key_Escape);
  EXPECT_EQ(w.navigator->top(), only);
}

TEST(AppNavigator, DialogsCloseOnOutsideClickOnlyWhenAllowed) {
  struct Case {
    const char* name;
    DialogOptions options;
    bool closesOnClick;
    bool closesOnEscape;
  };
  // Each case pairs the options with whether the dialog closes on an outside click and whether it
  // closes on Escape.
  const Case cases[] = {
      {"dismissible", {.dismissOnOutsideClick = true, .refuseEscape = false}, true, true},
      {"sticky", {.dismissOnOutsideClick = false, .refuseEscape = false}, false, true},
      {"modal and refusing", {.dismissOnOutsideClick = false, .refuseEscape = true}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* below = page("below");
    auto* belowButton = below->findChild<QPushButton*>();
    bool belowClicked = false;
    QObject::connect(belowButton, &QPushButton::clicked, [&] { belowClicked = true; });
    test::ScreenWindow w(below);
    auto* content = page("dialog");
    content->setMinimumSize(300, 200);
    int heardCount = 0;
    w.navigator->showDialog(content, c.options, [&](const QVariant& r) {
      ++heardCount;
      EXPECT_FALSE(r.isValid());
    });
    EXPECT_TRUE(below->isVisible());  // the page stays visible under the dialog
    EXPECT_TRUE(content->isAncestorOf(QApplication::focusWidget()));
    // A click where the page's button is lands on the barrier, not the button.
    QWidget* atButton = w.window->childAt(belowButton->mapTo(w.window.get(), QPoint(5, 5)));
    ASSERT_NE(atButton, nullptr);
    QTest::mouseClick(atButton, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(belowClicked);
    EXPECT_EQ(w.navigator->contains(content), !c.closesOnClick);
    // Escape is tried only if the click left the dialog open, so each dialog is closed at most
    // once per case.
    if (w.navigator->contains(content)) {
      sendKey(Qt::Key_Escape);
      EXPECT_EQ(w.navigator->contains(content), !c.closesOnEscape);
    }
    // Whatever closes it, the handler runs exactly once with an invalid result, and never while
    // the dialog stays open.
    EXPECT_EQ(heardCount, w.navigator->contains(content) ? 0 : 1);
  }
}

// Tab cycles b, a, b, a without reaching the page below, while Left and Right move between the two
// buttons by position.
TEST(AppNavigator, TabStaysInsideADialog) {
  test::ScreenWindow w(page("below"));
  auto* content = new QWidget;
  auto* a = new QPushButton(QStringLiteral("a"), content);
  auto* b = new QPushButton(QStringLiteral("b"), content);
  a->setGeometry(0, 0, 80, 30);
  b->setGeometry(100, 0, 80, 30);
  content->setMinimumSize(200, 40);
  w.navigator->showDialog(content);
  a->setFocus();
  QList<QWidget*> visited;
  for (int i = 0; i < 4; ++i) {
    sendKey(Qt::Key_Tab);
    visited.append(QApplication::focusWidget());
  }
  EXPECT_EQ(visited, (QList<QWidget*>{b, a, b, a}));
  sendKey(Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), a);
  sendKey(Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), b);
}

TEST(AppNavigator, ScaleTransitionsEndWithThePageShownAndFocused) {
  for (PageTransition t : {PageTransition::scale, PageTransition::quickScale}) {
    test::ScreenWindow w(page("first"));
    QWidget* next = page("next");
    w.navigator->push(next, t);
    EXPECT_EQ(w.navigator->top(), next);
    EXPECT_TRUE(w.navigator->isTransitionRunning());
    // A key pressed while the page grows reaches neither page then, and the
    // page that came in once it is there: once, not lost.
    int firstClicks = 0;
    int nextClicks = 0;
    QObject::connect(w.navigator->entries().first()->findChild<QPushButton*>(),
                     &QPushButton::clicked, [&] { ++firstClicks; });
    QObject::connect(next->findChild<QPushButton*>(), &QPushButton::clicked, [&] { ++nextClicks; });
    // Return is sent while the new page is still growing: it clicks neither button at that moment
    // and is held back.
    sendKey(Qt::Key_Return);
    EXPECT_EQ(firstClicks + nextClicks, 0);
    EXPECT_TRUE(test::waitFor([&] { return !w.navigator->isTransitionRunning(); }));
    EXPECT_TRUE(next->isVisible());
    EXPECT_TRUE(next->isAncestorOf(QApplication::focusWidget()));
    // The held key is delivered only after the transition ends, so its click on next is awaited;
    // exactly one arrives.
    EXPECT_TRUE(test::waitFor([&] { return nextClicks > 0; }));
    EXPECT_EQ(nextClicks, 1);
    EXPECT_EQ(firstClicks, 0);
  }
}

TEST(AppNavigator, AReleaseWhosePressWentBelowIsNotHeldForTheIncomingPage) {
  test::ScreenWindow w(page("first"));
  auto* next = new QWidget;
  next->setFocusPolicy(Qt::StrongFocus);
  int releases = 0;
  new KeyReleaseHandler(next, {Qt::Key_Return}, [&](int) {
    ++releases;
    return true;
  });
  w.navigator->push(next, PageTransition::scale);
  // The press of the key that pushed the page went to the page below.
  sendKey(Qt::Key_Return, false, 0, QEvent::KeyRelease);
  ASSERT_TRUE(test::waitFor([&] { return !w.navigator->isTransitionRunning(); }));
  ASSERT_TRUE(next->hasFocus());
  // A press after it, so that a held release would have been delivered by now.
  sendKey(Qt::Key_Return, false, 0, QEvent::KeyPress);
  EXPECT_EQ(releases, 0);
  sendKey(Qt::Key_Return, false, 0, QEvent::KeyRelease);
  // Only a release that follows a press next received reaches its handler.
  EXPECT_EQ(releases, 1);
}

TEST(AppNavigator, KeysHeldByATransitionCutShortGoToThePageOnTopAfterwards) {
  test::ScreenWindow w(page("first"));
  QWidget* growing = page("growing");
  w.navigator->push(growing, PageTransition::scale);
  int growingClicks = 0;
  QObject::connect(growing->findChild<QPushButton*>(), &QPushButton::clicked,
                   [&] { ++growingClicks; });
  sendKey(Qt::Key_Return);
  // A page pushed plainly before the transition is over ends it: the key
  // waits for the push to finish and then goes to what has the focus.
  QWidget* plain = page("plain");
  int plainClicks = 0;
  QObject::connect(plain->findChild<QPushButton*>(), &QPushButton::clicked, [&] { ++plainClicks; });
  // A plain push cuts the running scale transition short, so it has ended right after this call.
  w.navigator->push(plain);
  EXPECT_FALSE(w.navigator->isTransitionRunning());
  EXPECT_EQ(plainClicks, 0);
  // The held Return arrives only after the push, and goes to plain, which now has the focus;
  // growing never gets it.
  EXPECT_TRUE(test::waitFor([&] { return plainClicks > 0; }));
  EXPECT_EQ(plainClicks, 1);
  EXPECT_EQ(growingClicks, 0);
}

class NavigatorScreens : public test::ScreenTest {};

// Pages from the screens maker stack as ordinary entries, never dialogs. Back pops to depth 2,
// awaited with waitFor because the pop can finish after the key.
TEST_F(NavigatorScreens, PagesOfTheScreensMakerStackAndBackLeavesTheTop) {
  QWidget* first = page("first");
  show(first);
  navigator()->push(context().screens().resetPass(), PageTransition::plain);
  navigator()->push(context().screens().setting(), PageTransition::plain);
  EXPECT_EQ(navigator()->depth(), 3);
  for (QWidget* entry : navigator()->entries()) EXPECT_FALSE(navigator()->isDialog(entry));
  sendKey(Qt::Key_Back);
  EXPECT_TRUE(test::waitFor([&] { return navigator()->depth() == 2; }));
}
}  // namespace
}  // namespace velmaro
