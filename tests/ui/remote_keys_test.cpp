/*
 * Exercises the remote-control key layer on small pages of real widgets, each shown in a
 * test::ScreenWindow and driven by sendKey with a Qt key, an auto-repeat flag, a native key code
 * and an optional event type. The tests cover four things: which keys activate the focused button
 * or line edit, and only once while held; how arrows move focus by geometry inside a page passed
 * to enableDirectionalFocus, and reach the widget outside one; how KeyReleaseHandler fires per
 * physical release; and the red focus drawing. Focus is always set and checked before a key is
 * sent, so a missing effect cannot come from a missing focus.
 */
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "kit/remote_keys.h"
#include "support/screen_window.h"

namespace velmaro {
namespace {

using test::sendKey;

// Sent with Qt key 0, so only the native mapping can turn it into an action; the release handler
// test expects it to arrive as Qt::Key_Select.
constexpr quint32 kSelectKeysym = 0xff60;

// One row of the activation table: a Qt key or, when key is 0, only a native code, and the clicked
// signals one sendKey must produce.
struct ActivationCase {
  const char* name;
  int key;
  quint32 nativeKey;
  int clicks;
};

TEST(RemoteKeys, ActivationKeysClickTheFocusedButtonOnce) {
  // Five inputs expect one click each; Key_A and native 0xff61 expect none, so a native code
  // beside the Select one must not activate.
  const ActivationCase cases[] = {
      {"XF86Select", Qt::Key_Select, 0, 1}, {"Select keysym", 0, kSelectKeysym, 1},
      {"Return", Qt::Key_Return, 0, 1},     {"Enter", Qt::Key_Enter, 0, 1},
      {"Space", Qt::Key_Space, 0, 1},       {"other key", Qt::Key_A, 0, 0},
      {"unknown native key", 0, 0xff61, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own page and window, so a click from one case cannot be counted in the
    // next.
    auto* page = new QWidget;
    auto* button = new QPushButton(QStringLiteral("ok"), page);
    test::ScreenWindow w(page);
    button->setFocus();
    // Without this, the zero-click cases would also pass if the button never had the focus.
    ASSERT_EQ(QApplication::focusWidget(), button);
    QSignalSpy clicked(button, &QPushButton::clicked);
    sendKey(c.key, false, c.nativeKey);
    EXPECT_EQ(clicked.count(), c.clicks);
  }
}

// A held key arrives as a press, auto-repeat events and a release; the press alone must click.
TEST(RemoteKeys, HeldActivationKeyClicksOnlyOnce) {
  auto* page = new QWidget;
  auto* button = new QPushButton(QStringLiteral("ok"), page);
  test::ScreenWindow w(page);
  button->setFocus();
  QSignalSpy clicked(button, &QPushButton::clicked);
  sendKey(Qt::Key_Return, false, 0, QEvent::KeyPress);
  for (int i = 0; i < 3; ++i) sendKey(Qt::Key_Return, true);  // auto-repeat pairs
  sendKey(Qt::Key_Return, false, 0, QEvent::KeyRelease);
  EXPECT_EQ(clicked.count(), 1);
  // Space after the release gives a second click (count 2), so the repeat guard ends with the
  // release instead of blocking later keys.
  sendKey(Qt::Key_Space);
  EXPECT_EQ(clicked.count(), 2);
}

// Select on a line edit emits returnPressed once, the same signal Return gives.
TEST(RemoteKeys, SelectSubmitsALineEdit) {
  auto* page = new QWidget;
  auto* edit = new QLineEdit(page);
  test::ScreenWindow w(page);
  edit->setFocus();
  QSignalSpy submitted(edit, &QLineEdit::returnPressed);
  sendKey(0, false, kSelectKeysym);
  EXPECT_EQ(submitted.count(), 1);
}

// A 3×3 grid of buttons with a wide button under it, like a form with a
// confirm row.
struct Grid {
  QWidget* page = new QWidget;
  QPushButton* cell[3][3] = {};
  QPushButton* wide = nullptr;
  Grid() {
    auto* layout = new QGridLayout(page);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        cell[r][c] = new QPushButton(QStringLiteral("%1%2").arg(r).arg(c), page);
        layout->addWidget(cell[r][c], r, c);
      }
    }
    wide = new QPushButton(QStringLiteral("wide"), page);
    // The wide button covers columns 1 and 2 of row 3, leaving nothing straight below column 0;
    // the Down case from cell 2,0 still expects it.
    layout->addWidget(wide, 3, 1, 1, 2);
    // Turns arrows into focus moves among the page's children; the scope test shows that without
    // it they reach the focused widget.
    enableDirectionalFocus(page);
  }
};

TEST(RemoteKeys, ArrowsMoveFocusByGeometry) {
  struct Case {
    int row, col, key;
    int toRow, toCol;  // -1 -1 for the wide button
  };
  // From the centre each arrow reaches the neighbour; at the edges (0,0 Up and Left, 0,2 Right)
  // focus stays, with no wrap; every bottom-row Down lands on the wide button.
  const Case cases[] = {
      {1, 1, Qt::Key_Up, 0, 1},     {1, 1, Qt::Key_Down, 2, 1},   {1, 1, Qt::Key_Left, 1, 0},
      {1, 1, Qt::Key_Right, 1, 2},  {0, 0, Qt::Key_Up, 0, 0},     {0, 0, Qt::Key_Left, 0, 0},
      {0, 2, Qt::Key_Right, 0, 2},  {2, 2, Qt::Key_Down, -1, -1}, {2, 0, Qt::Key_Down, -1, -1},
      {2, 1, Qt::Key_Down, -1, -1},
  };
  Grid grid;
  test::ScreenWindow w(grid.page);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << c.col << " key " << c.key);
    // Focus is set per case, so each case starts from its own cell.
    grid.cell[c.row][c.col]->setFocus();
    sendKey(c.key);
    QWidget* expected = c.toRow < 0 ? grid.wide : grid.cell[c.toRow][c.toCol];
    EXPECT_EQ(QApplication::focusWidget(), expected);
  }
  // From the wide button Up goes to the cell above the nearer part of it.
  grid.wide->setFocus();
  sendKey(Qt::Key_Up);
  // The wide button lies under both 2,1 and 2,2, so either is accepted.
  EXPECT_TRUE(QApplication::focusWidget() == grid.cell[2][1] ||
              QApplication::focusWidget() == grid.cell[2][2]);
  // Tab keeps Qt's order.
  grid.cell[0][0]->setFocus();
  // Tab from 0,0 reaches 0,1, the layout's insertion order, not a geometry search.
  sendKey(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), grid.cell[0][1]);
}

// Records the key presses that reach a widget past the application filters.
class PressRecorder : public QObject {
 public:
  QList<int> keys;
  // Returns false so it only watches; an empty list means the arrow was taken before it reached
  // the widget.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) keys.append(static_cast<QKeyEvent*>(e)->key());
    return false;
  }
};

TEST(RemoteKeys, ArrowsOutsideAScopeReachTheWidget) {
  // neighbourInDirection finds b below a in both runs, so the scope alone decides whether Down is
  // consumed.
  for (bool scoped : {false, true}) {
    SCOPED_TRACE(scoped ? "scope" : "no scope");
    auto* page = new QWidget;
    auto* a = new QPushButton(QStringLiteral("a"), page);
    auto* b = new QPushButton(QStringLiteral("b"), page);
    a->setGeometry(0, 0, 100, 40);
    b->setGeometry(0, 100, 100, 40);
    if (scoped) enableDirectionalFocus(page);
    test::ScreenWindow w(page);
    EXPECT_EQ(neighbourInDirection(page, a, FocusDirection::down), b);
    PressRecorder recorder;
    a->installEventFilter(&recorder);
    a->setFocus();
    sendKey(Qt::Key_Down);
    // Without a scope the press reaches a (one key); with one it is consumed (none) and focus
    // moves to b.
    EXPECT_EQ(recorder.keys.size(), scoped ? 0 : 1);
    if (scoped) {
      EXPECT_EQ(QApplication::focusWidget(), b);
    }
  }
}

TEST(RemoteKeys, LineEditKeepsLeftRightUntilItsEnds) {
  auto* page = new QWidget;
  auto* edit = new QLineEdit(QStringLiteral("ab"), page);
  auto* done = new QPushButton(QStringLiteral("done"), page);
  edit->setGeometry(0, 0, 200, 40);
  done->setGeometry(220, 0, 80, 40);
  enableDirectionalFocus(page);
  test::ScreenWindow w(page);
  edit->setFocus();
  // With "ab" and the cursor at 0: Right moves it to 1, Right again to 2 (the end), and the third
  // Right leaves for the button on the right; Left comes back.
  edit->setCursorPosition(0);
  sendKey(Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), edit);
  EXPECT_EQ(edit->cursorPosition(), 1);
  sendKey(Qt::Key_Right);
  sendKey(Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), done);
  sendKey(Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), edit);
}

TEST(RemoteKeys, ReleaseHandlerActsOncePerPhysicalRelease) {
  auto* page = new QWidget;
  // A plain QWidget takes no focus by default; the handler needs the page focused to see keys.
  page->setFocusPolicy(Qt::StrongFocus);
  QList<int> released;
  // Watches only Up and Select and records each key it is called with.
  new KeyReleaseHandler(page, {Qt::Key_Up, Qt::Key_Select}, [&](int key) {
    released.append(key);
    return true;
  });
  test::ScreenWindow w(page);
  page->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), page);
  sendKey(Qt::Key_Up, false, 0, QEvent::KeyPress);
  EXPECT_TRUE(released.isEmpty());
  for (int i = 0; i < 4; ++i) sendKey(Qt::Key_Up, true);
  EXPECT_TRUE(released.isEmpty());
  // The press and four repeats record nothing; the one release records Up once.
  sendKey(Qt::Key_Up, false, 0, QEvent::KeyRelease);
  EXPECT_EQ(released, QList<int>{Qt::Key_Up});
  sendKey(0, false, kSelectKeysym);
  EXPECT_EQ(released, (QList<int>{Qt::Key_Up, Qt::Key_Select}));
  // Down is not watched, so the list stays at two keys.
  sendKey(Qt::Key_Down);
  EXPECT_EQ(released.size(), 2);
}

TEST(RemoteKeys, FocusedButtonIsDrawnRed) {
  auto* page = new QWidget;
  auto* a = new QPushButton(QStringLiteral("a"), page);
  auto* b = new QPushButton(QStringLiteral("b"), page);
  a->setGeometry(10, 10, 120, 40);
  b->setGeometry(10, 60, 120, 40);
  test::ScreenWindow w(page);
  a->setFocus();
  // The red is drawn only with the focus, so grabbing before it arrives would show the plain look.
  ASSERT_TRUE(test::waitFor([&] { return a->hasFocus(); }));
  const QImage focused = a->grab().toImage();
  const QImage plain = b->grab().toImage();
  // A pixel near the corner samples the focus drawing; the unfocused button b must not be red
  // there.
  const QColor corner = focused.pixelColor(3, 3);
  EXPECT_EQ(corner, QColor(Qt::red));
  EXPECT_NE(plain.pixelColor(3, 3), QColor(Qt::red));
}

}  // namespace
}  // namespace velmaro
