// The product's file picker: the platform's file dialog, opened on the
// documents folder with the "text" filter, answered by keys.
#include <QFileDialog>
#include <QLineEdit>

#include "kit/system_file_picker.h"
#include "source_fixture.h"

namespace velmaro::test {
namespace {

// The same request is made twice, first answered with Escape and then by typing the file's name
// and pressing Return. Each pass checks the dialog's filter label, its starting folder and its
// single-existing-file mode before it answers.
TEST(SystemFilePickerTest, OpensOnDocumentsWithTheTextFilterAndAnswersByKeys) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.filePath(QStringLiteral("list.m3u")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("A,http://127.0.0.1/a\n");
  file.close();
  ScreenWindow window;
  SystemFilePicker picker;
  FilePickRequest request{dir.path(), QStringLiteral("text"), {"txt", "m3u"}};

  struct Answer {
    bool arrived = false;
    QString path;
  };
  for (const bool accept : {false, true}) {
    Answer answer;
    picker.pickFile(request, window.window.get(), [&](QString path) {
      answer.arrived = true;
      answer.path = path;
    });
    // The callback must not run inside pickFile. The dialog is only opened there, so any answer
    // has to come later from the event loop.
    EXPECT_FALSE(answer.arrived);  // never inside the call
    QFileDialog* dialog = picker.openDialog();
    ASSERT_NE(dialog, nullptr);
    // A fresh picker that has opened nothing reports no dialog, so openDialog returns only the
    // dialog that this picker opened.
    EXPECT_EQ(SystemFilePicker().openDialog(), nullptr);  // each picker knows only its own
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->nameFilters(), QStringList{"text (*.txt *.m3u)"});
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    if (accept) {
      // The name field is looked up by its object name, so the dialog has to be Qt's own widget
      // dialog. The ASSERT ends the test if that child is missing.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setFocus();
      QTest::keyClicks(name, QStringLiteral("list.m3u"));
      QTest::keyClick(name, Qt::Key_Return);
    } else {
      QTest::keyClick(dialog, Qt::Key_Escape);
    }
    ASSERT_TRUE(waitFor([&] { return answer.arrived; }));
    // Cancelling hands back an empty string. Accepting hands back file.fileName(), which is the
    // full path inside the temporary folder.
    EXPECT_EQ(answer.path, accept ? file.fileName() : QString());
  }
}

}  // namespace
}  // namespace velmaro::test
