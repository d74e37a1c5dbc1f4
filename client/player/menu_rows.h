#pragma once

// The menu's two list columns: what their rows hold, read from the menu's
// state, and how a row is drawn. Only the rows in view are ever asked for.

#include <QAbstractListModel>
#include <QStringList>

#include "model/channel.h"
#include "player/menu.h"

class QListView;

namespace velmaro {

inline constexpr int kMenuRowHeight = 50;
inline constexpr int kMenuRowMargin = 5;
inline constexpr int kMenuRowPitch = kMenuRowHeight + 2 * kMenuRowMargin;

namespace menu_rows {
enum Role {
  kFocusedRole = Qt::UserRole + 1,
  kPlayingRole = Menu::playingRole,
  kNumberRole = Menu::channelNumberRole,
  kGuideRole,
  kLogoRole,
  kFavouriteRole,
  kMissingRole,
};
}  // namespace menu_rows

// Entries of the menu column; the selection is drawn from the menu's state.
class MenuEntryModel : public QAbstractListModel {
 public:
  MenuEntryModel(const QStringList& entries, const Menu* menu, QObject* parent)
      : QAbstractListModel(parent), entries_(entries), menu_(menu) {}
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return entries_.at(index.row());
    if (role == Qt::UserRole) return index.row() == menu_->selectedMenuIndex();
    if (role == menu_rows::kFocusedRole) return menu_->focusArea() == QLatin1String("menu");
    return {};
  }
  void changed() { emit dataChanged(index(0), index(rowCount({}) - 1)); }
  void setEntries(const QStringList& entries) {
    beginResetModel();
    entries_ = entries;
    endResetModel();
  }

 private:
  QStringList entries_;
  const Menu* menu_;
};

// Channels of the selected group; a group of 50,000 is only counted, never walked.
class ChannelRowModel : public QAbstractListModel {
 public:
  ChannelRowModel(const Menu* menu, QObject* parent) : QAbstractListModel(parent), menu_(menu) {}
  // playingRow is -1 when the playing channel is not among channels.
  void setChannels(const QList<Channel>* channels, int playingRow, qint64 firstNumber) {
    beginResetModel();
    channels_ = channels;
    playingRow_ = playingRow;
    firstNumber_ = firstNumber;
    endResetModel();
  }
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() || !channels_ ? 0 : static_cast<int>(channels_->size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || !channels_) return {};
    if (role == Qt::DisplayRole) return channels_->at(index.row()).name.value_or(QString());
    if (role == Qt::UserRole) return index.row() == menu_->selectedChannelIndex();
    if (role == menu_rows::kFocusedRole) return menu_->focusArea() == QLatin1String("channel");
    if (role == menu_rows::kPlayingRole) return index.row() == playingRow_;
    if (role == menu_rows::kNumberRole) {
      // Favourites and recent channels take no numbers; search results carry their own.
      const qint64 number =
          firstNumber_ > 0 ? firstNumber_ + index.row() : menu_->rowNumber(index.row());
      return number > 0 ? QVariant(number) : QVariant();
    }
    if (role == menu_rows::kFavouriteRole) return menu_->rowIsFavourite(index.row());
    if (role == menu_rows::kMissingRole) return menu_->rowIsMissing(index.row());
    if (role == menu_rows::kLogoRole)
      return menu_->guideLogo(channels_->at(index.row()).name.value_or(QString()));
    if (role == menu_rows::kGuideRole)
      return menu_->rowNote(index.row(), channels_->at(index.row()).name.value_or(QString()));
    return {};
  }
  void changed() {
    if (rowCount({}) > 0) emit dataChanged(index(0), index(rowCount({}) - 1));
  }

 private:
  const Menu* menu_;
  const QList<Channel>* channels_ = nullptr;
  int playingRow_ = -1;
  qint64 firstNumber_ = 1;
};

// A column of the menu over the picture, black at alpha, its rows drawn as
// menu entries or, with channelRows, as channels.
QListView* makeMenuColumn(QWidget* parent, int alpha, bool channelRows);

}  // namespace velmaro
