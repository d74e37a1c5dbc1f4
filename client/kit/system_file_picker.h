#pragma once

#include <QPointer>

#include "platform/file_picker.h"

class QFileDialog;

namespace velmaro {

// The platform's own file dialog (the native one where the platform has it),
// shown window-modal without blocking the event loop.
class SystemFilePicker final : public FilePicker {
 public:
  void pickFile(const FilePickRequest& request, QObject* context, Done done) override;

  // The dialog of the last pickFile while it is open, for tests of the dialog itself.
  QFileDialog* openDialog() const;

 private:
  QPointer<QFileDialog> openDialog_;
};

}  // namespace velmaro
