#pragma once

#include <QString>
#include <QWidget>

#include "model/channel.h"

class QPushButton;

namespace velmaro {

class AppContext;
class NameRow;

// Renames one play source and, for a source added from a file, replaces its
// file. Closes with the changed MyChannelList, or with nothing by the back button.
class ChannelListEditPage : public QWidget {
  Q_OBJECT
 public:
  ChannelListEditPage(AppContext& context, MyChannelList myChannelList, QWidget* parent = nullptr);
  ~ChannelListEditPage() override;

  const QString& name() const { return name_; }
  QPushButton* editButton() const;
  QPushButton* fileButton() const { return fileButton_; }  // nullptr unless from is 2

 private:
  void _rename();
  void _editName();
  void _replaceFile();
  void _channelListEditFromFile(const QString& url, const QString& fileMd5);
  void _close(const QVariant& result);

  AppContext& context_;
  const MyChannelList myChannelList_;
  QString name_;
  NameRow* nameRow_ = nullptr;
  QPushButton* fileButton_ = nullptr;
};

}  // namespace velmaro
