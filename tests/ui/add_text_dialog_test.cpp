/*
 * Tests the text entry dialog by opening it on a page inside a test screen window, typing into its
 * field and closing it in one of four ways, then checking what its completion handler received.
 * The run helper records whether the handler fired and with what optional text. The table test
 * expects Done and Enter to hand back trimmed text, and Escape and an outside click to hand back
 * nothing. Other tests check that the hiding form draws the same masked field for different input,
 * and that the handler stays silent once the page that opened the dialog is deleted.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <optional>

#include "kit/add_text_dialog.h"
#include "support/screen_window.h"

namespace velmaro {
namespace {

using test::sendKey;

// Each way maps to its own key or click in run.
enum class Close { done, enter, escape, outside };

// called tells apart a handler that never ran from one that ran with no text.
struct Outcome {
  bool called = false;
  std::optional<QString> text;
};

// Opens the dialog on a fresh page and checks the field starts focused. It types, closes the
// dialog the chosen way, then checks the navigator no longer holds the dialog before returning
// what the handler saw.
Outcome run(const QString& opening, const QString& typed, Close how,
            TextForm form = TextForm::plain) {
  auto* page = new QWidget;
  test::ScreenWindow w(page);
  Outcome outcome;
  AddTextDialog* dialog = AddTextDialog::open(page, w.context->messages(), opening, form,
                                              [&](std::optional<QString> t) {
                                                outcome.called = true;
                                                outcome.text = t;
                                              });
  EXPECT_NE(dialog, nullptr);
  // Returning early keeps a failed open from dereferencing a null dialog; the EXPECT above already
  // records the failure.
  if (dialog == nullptr) return outcome;
  EXPECT_EQ(QApplication::focusWidget(), dialog->field());
  // With nothing typed, the opening text reaches the handler unchanged apart from trimming.
  if (!typed.isEmpty()) QTest::keyClicks(dialog->field(), typed);
  switch (how) {
    case Close::done:
      // Done is reached the way a remote would reach it: focus moves to its button and Select is
      // pressed, with no mouse click.
      dialog->doneButton()->setFocus();
      sendKey(Qt::Key_Select);
      break;
    case Close::enter:
      sendKey(Qt::Key_Return);
      break;
    case Close::escape:
      sendKey(Qt::Key_Escape);
      break;
    case Close::outside:
      QTest::mouseClick(dialog->parentWidget()->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
      break;
  }
  EXPECT_FALSE(w.navigator->contains(dialog));
  return outcome;
}

TEST(AddTextDialog, ClosesWithTrimmedTextOrNothing) {
  struct Case {
    const char* name;
    QString opening, typed;
    Close how;
    std::optional<QString> expected;
  };
  // Typing appends to the opening text. In the Enter case "a" plus "b c " gives "ab c ", which
  // trims to "ab c". Spaces alone trim to an empty QString, which is a result, unlike nullopt.
  const Case cases[] = {
      {"done at once trims the opening text",
       QStringLiteral("  abc  "),
       {},
       Close::done,
       QStringLiteral("abc")},
      {"only spaces give the empty text", {}, QStringLiteral("   "), Close::done, QString()},
      {"enter gives the typed text trimmed", QStringLiteral("a"), QStringLiteral("b c "),
       Close::enter, QStringLiteral("ab c")},
      {"escape after typing gives nothing", QStringLiteral("keep"), QStringLiteral("xyz"),
       Close::escape, std::nullopt},
      {"a click outside gives nothing", {}, QStringLiteral("xyz"), Close::outside, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run(c.opening, c.typed, c.how);
    EXPECT_TRUE(o.called);
    EXPECT_EQ(o.text, c.expected);
  }
}

TEST(AddTextDialog, HidingFormNeverDrawsATypedCharacter) {
  auto* page = new QWidget;
  test::ScreenWindow w(page);
  // Each call opens a fresh dialog with no opening text and no handler, types, and keeps the shown
  // text and a grab of the field. It then pops the dialog so the next call starts alone.
  auto picture = [&](TextForm form, const QString& typed) {
    AddTextDialog* dialog = AddTextDialog::open(page, w.context->messages(), {}, form, {});
    QTest::keyClicks(dialog->field(), typed);
    const QString shown = dialog->field()->displayText();
    const QImage image = dialog->field()->grab().toImage();
    w.navigator->pop();
    return std::make_pair(shown, image);
  };
  // "WWWW" and "i.|i" differ greatly in glyph width, so equal hidden grabs mean the mask leaks
  // nothing through width.
  const auto [hiddenW, hiddenWImage] = picture(TextForm::hiding, QStringLiteral("WWWW"));
  const auto [hiddenI, hiddenIImage] = picture(TextForm::hiding, QStringLiteral("i.|i"));
  const auto [plainW, plainWImage] = picture(TextForm::plain, QStringLiteral("WWWW"));
  const auto [plainI, plainIImage] = picture(TextForm::plain, QStringLiteral("i.|i"));
  EXPECT_FALSE(hiddenW.contains(QLatin1Char('W')));
  EXPECT_EQ(hiddenW.size(), 4);
  EXPECT_EQ(hiddenW, hiddenI);
  // Different texts, the same picture when hidden; the plain form does differ.
  EXPECT_EQ(hiddenWImage, hiddenIImage);
  EXPECT_NE(plainWImage, plainIImage);
  EXPECT_EQ(plainW, QStringLiteral("WWWW"));
}

TEST(AddTextDialog, HandlerDoesNotRunWhenTheCallerIsGone) {
  auto* first = new QWidget;
  test::ScreenWindow w(first);
  auto* caller = new QWidget;
  w.navigator->push(caller);
  bool called = false;
  // The caller is pushed above the first page, so deleting it leaves the dialog open while the
  // handler's owner is gone.
  AddTextDialog* dialog =
      AddTextDialog::open(caller, w.context->messages(), QStringLiteral("x"), TextForm::plain,
                          [&](std::optional<QString>) { called = true; });
  delete caller;
  dialog->doneButton()->click();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace velmaro
