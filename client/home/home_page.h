#pragma once

#include <QWidget>

namespace velmaro {

// Stands where the player launcher will be; start states other than 0 and 1 open it.
class HomePage : public QWidget {
  Q_OBJECT
 public:
  explicit HomePage(QWidget* parent = nullptr);
};

}  // namespace velmaro
