#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "model/channel.h"
#include "model/channel_position.h"
#include "search/channel_search.h"

namespace velmaro {

class AppContext;
class Cipher;
class Menu;
class PlayerSession;
class PreferenceStore;

// What searches keep from one menu to the next, in the player session: the
// playlist's keys and the now/next titles of its channels, both taken in a
// slice at a time on turns of the event loop.
struct SearchCache {
  ChannelSearchIndex index;
  bool started = false;
  int programmesDone = -1;     // channels whose titles are in; -1: none asked yet
  qint64 programmesUntil = 0;  // when the first title taken in goes stale
};

// The channel menu's search: the "Search" slot and the search keys open the
// text entry dialog; the results become the first group after "my", until
// Back or another search. Their rows carry the channels' playlist numbers.
class MenuSearch : public QObject {
  Q_OBJECT
 public:
  static constexpr int kGroup = 1;  // the menu row of the results
  static constexpr int kRecentKept = 5;

  MenuSearch(Menu& menu, AppContext& context, PlayerSession& session);

  void open();
  // Searches for text once the keys are ready; the results show when they are.
  void run(const QString& text);
  bool shown() const { return shown_; }
  bool busy() const { return !pending_.isEmpty(); }

  // The results' group while shown: its title, its channels and the place
  // of each in the playlist.
  QString title() const { return results_.name.value_or(QString()); }
  const QList<Channel>& results() const { return results_.channels; }
  std::optional<ChannelPosition> place(int row) const;
  qint64 rowNumber(int row) const;
  // "On now: …" or "Next: …" for a result found by its programme, else empty.
  QString rowNote(int row) const;
  // Takes the results out of the menu, moving its selection with them.
  void hide();
  // The row of channels (the column shown) a letter typed leads to, or -1:
  // letters typed within a second of each other make one prefix.
  int typeAhead(const QList<Channel>& channels, QChar letter, int selectedRow);

  static QStringList recentSearches(const PreferenceStore& store, const Cipher& cipher);

 private:
  void keepRecent(const QString& text);
  bool prepareSlice();
  void continuePreparing();
  void showResults();

  Menu& menu_;
  AppContext& context_;
  QPointer<PlayerSession> session_;
  SearchCache& cache_;
  QString pending_;
  bool preparing_ = false;
  bool shown_ = false;
  std::vector<SearchHit> hits_;
  ChannelList results_;
  QString typed_;
  QElapsedTimer typedAt_;
};

// The next channel, from row from on and round to the start, whose name
// begins with prefix as the search folds it; -1 when none does.
int nextChannelStartingWith(const QList<Channel>& channels, int from, const QString& prefix);

}  // namespace velmaro
