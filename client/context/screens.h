#pragma once

class QWidget;

namespace velmaro {

struct MyChannelList;

// Every screen one screen opens from another, made on the run's context. The
// shell owns the one maker and hands it to the context; a page asks
// context.screens() for the next page and never includes another page's
// header, so the screen folders link only downward. Each call returns a new
// page the caller pushes (the navigator then owns it).
class Screens {
 public:
  virtual ~Screens() = default;

  virtual QWidget* privacy() = 0;
  virtual QWidget* welcome() = 0;
  virtual QWidget* login() = 0;
  virtual QWidget* signup() = 0;
  virtual QWidget* resetPass() = 0;
  // The player launcher over the cached playlist.
  virtual QWidget* launcher() = 0;
  virtual QWidget* addPlaySource() = 0;
  virtual QWidget* editPlaySource(const MyChannelList& source) = 0;
  virtual QWidget* playSetting() = 0;
  virtual QWidget* setting() = 0;
  virtual QWidget* about() = 0;
};

}  // namespace velmaro
