#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace velmaro {

// What the screens ask of the system's file picker: one existing file.
struct FilePickRequest {
  QString startFolder;   // where the picker opens
  QString filterLabel;   // the name the filter is shown under
  QStringList suffixes;  // extensions without the dot, e.g. {"txt", "m3u"}
};

// The system's file picker behind an interface, so that tests can answer it
// with a path and the product can use the platform's own dialog.
class FilePicker {
 public:
  using Done = std::function<void(QString path)>;
  virtual ~FilePicker() = default;

  // Asks for one file. done gets its path, or "" when the user cancels; it
  // runs later, never inside the call, and not at all once context is gone.
  virtual void pickFile(const FilePickRequest& request, QObject* context, Done done) = 0;
};

// The user's documents folder: where a playlist file is looked for first.
QString documentsFolder();

}  // namespace velmaro
