#pragma once

#include <QWidget>

namespace velmaro {

// Stands where the play-source list will be; the start state 1 opens it.
class WelcomePage : public QWidget {
  Q_OBJECT
 public:
  explicit WelcomePage(QWidget* parent = nullptr);
};

}  // namespace velmaro
