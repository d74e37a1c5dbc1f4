/*
 * Shows a file dialog for one existing file, filtered to the request's suffixes, and reports the
 * result through a callback without blocking. The dialog deletes itself on close, and a guarded
 * pointer remembers it until then. The callback runs only if the context object is still alive at
 * that point.
 */
#include "kit/system_file_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace velmaro {
namespace {

QString filterOf(const FilePickRequest& request) {
  QStringList patterns;
  // Example: label "Videos" with suffixes mp4 and mkv gives "Videos (*.mp4 *.mkv)".
  for (const QString& suffix : request.suffixes) patterns << QStringLiteral("*.") + suffix;
  return QStringLiteral("%1 (%2)").arg(request.filterLabel, patterns.join(QLatin1Char(' ')));
}

QWidget* windowOf(QObject* context) {
  if (auto* widget = qobject_cast<QWidget*>(context)) return widget->window();
  return QApplication::activeWindow();
}

}  // namespace

void SystemFilePicker::pickFile(const FilePickRequest& request, QObject* context, Done done) {
  auto* dialog =
      new QFileDialog(windowOf(context), QString(), request.startFolder, filterOf(request));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  openDialog_ = dialog;
  QPointer<QObject> guard(context);
  QObject::connect(
      dialog, &QFileDialog::finished, dialog, [dialog, guard, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        // Cancel, or an accepted dialog with no selection, reports an empty path.
        const QString path =
            result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString();
        if (guard) done(path);
      });
  // open() shows the dialog window-modal and returns at once; done runs later from finished.
  dialog->open();
}

QFileDialog* SystemFilePicker::openDialog() const { return openDialog_.data(); }

}  // namespace velmaro
