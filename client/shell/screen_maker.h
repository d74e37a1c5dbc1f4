#pragma once

#include "context/screens.h"

namespace velmaro {

class AppContext;

// The one place that constructs the screens: the application owns it and
// sets it on its context; a test window that opens screens owns its own.
class ScreenMaker final : public Screens {
 public:
  explicit ScreenMaker(AppContext& context) : context_(context) {}

  QWidget* privacy() override;
  QWidget* welcome() override;
  QWidget* login() override;
  QWidget* signup() override;
  QWidget* resetPass() override;
  QWidget* launcher() override;
  QWidget* addPlaySource() override;
  QWidget* editPlaySource(const MyChannelList& source) override;
  QWidget* playSetting() override;
  QWidget* setting() override;
  QWidget* about() override;

 private:
  AppContext& context_;
};

}  // namespace velmaro
