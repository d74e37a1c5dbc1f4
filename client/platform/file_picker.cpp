/*
 * Gives the documents folder, or the home folder when the platform names none.
 */
#include "platform/file_picker.h"

#include <QDir>
#include <QStandardPaths>

namespace velmaro {

QString documentsFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return folder.isEmpty() ? QDir::homePath() : folder;
}

}  // namespace velmaro
