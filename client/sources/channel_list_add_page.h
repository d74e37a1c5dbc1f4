#pragma once

#include <QString>
#include <QWidget>

#include "context/event_bus.h"

class QPushButton;

namespace velmaro {

class AppContext;
class NameRow;

// Creates a play source in the signed-in account from a URL, a file or
// another account's share code. Closes with the new MyChannelList, or with
// nothing by the back button.
class ChannelListAddPage : public QWidget {
  Q_OBJECT
 public:
  explicit ChannelListAddPage(AppContext& context, QWidget* parent = nullptr);
  ~ChannelListAddPage() override;

  const QString& name() const { return name_; }
  QPushButton* editButton() const;
  QPushButton* urlButton() const { return urlButton_; }
  QPushButton* fileButton() const { return fileButton_; }
  QPushButton* shareButton() const { return shareButton_; }

 private:
  void _editName();
  bool _nameGiven() const;
  void _addFromUrl();
  void _addFromFile();
  void _addFromShare(const QString& shareCode);
  void _close(const QVariant& result);

  AppContext& context_;
  QString name_;
  NameRow* nameRow_ = nullptr;
  QPushButton* urlButton_ = nullptr;
  QPushButton* fileButton_ = nullptr;
  QPushButton* shareButton_ = nullptr;
  Subscription shareCode_;
};

}  // namespace velmaro
