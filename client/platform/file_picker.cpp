#include "platform/file_picker.h"

#include <QDir>
#include <QStandardPaths>

namespace velmaro {
namespace {

FilePicker* g_picker = nullptr;

}  // namespace

FilePicker* FilePicker::installed() { return g_picker; }

void FilePicker::install(FilePicker* picker) { g_picker = picker; }

QString documentsFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return folder.isEmpty() ? QDir::homePath() : folder;
}

}  // namespace velmaro
