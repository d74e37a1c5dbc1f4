#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "model/preference_store.h"
#include "model/user.h"

namespace velmaro {

class Cipher;

// Answer of user/check; the three update details are read only with update 1.
struct CheckAnswer {
  int update = 0;
  QString update_url;
  int forced_update = 0;
  QString update_type;
  int kick_out = 0;
  QString user;  // enciphered record as received, "" when absent
};

// The signed-in session of a run over the store: who is signed in, whether
// this client signed them in, the enciphered caches, and the launcher's
// session check, which it acts on when the player asks and announces through
// its signals. Everything of one account changes hands here, so nothing of it
// (its upload credentials above all) serves the next.
class Session : public QObject {
  Q_OBJECT
 public:
  // The marker written next to a user this client signed in itself.
  static constexpr char kClientMarker[] = "orvantis";

  // cipher is not owned: the context's, which follows its settings.
  Session(PreferenceStore& store, const Cipher& cipher) : store_(store), cipher_(cipher) {}

  // The user record inside an enciphered user text (as the server sends it
  // and the store keeps it); nothing when it cannot be deciphered or read.
  static std::optional<User> userOf(const Cipher& cipher, const QString& cipherText);

  // The signed-in user: nothing when none is stored or the record does not
  // decipher or read. Each stored record is deciphered once.
  std::optional<User> user() const;
  // The uid calls are signed with: "" when nobody is signed in, nothing when
  // the stored record cannot be deciphered or read.
  std::optional<QString> uid() const;
  // The stored user came from this client's own sign-in.
  bool signedInHere() const;

  // Signs the user in for later calls and starts: the marker first, then the
  // user text exactly as received. Whoever was signed in before leaves their
  // upload credentials behind. False when the store refused a write.
  bool signIn(const QString& cipherText);
  // Leaves the signed-in state (log-out, account deletion, kick-out, failed
  // check): the user and the upload credentials go; the marker stays.
  void forget();
  // Drops the cached upload credentials, so the next upload asks for new ones.
  static bool forgetUploadToken(PreferenceStore& store);

  // A cache entry kept enciphered, deciphered; "" when absent or unreadable.
  QString deciphered(TextKey key) const;
  bool setEnciphered(TextKey key, const QString& plain);

  // The launcher's check: its answer, or that it failed, kept in the store,
  // which carries it to the player (in this run or the next) until the
  // player's session-flag delay is over.
  void recordCheck(const CheckAnswer& answer);
  void recordCheckFailed();

  // Acts on the recorded check: clears the flags acted on, forgets the user
  // where the check says so, and tells through the signals below. A forced
  // update is offered and nobody is signed out underneath it; an optional one
  // waits in the store for the player after the log-out.
  void actOnCheck();

 signals:
  // The check failed; the user is already forgotten.
  void checkFailed();
  // Signed in elsewhere; the user is already forgotten.
  void kickedOut();
  // A published update to show, taken out of the store.
  void updateOffered(const QString& url, int forced, const QString& type);

 private:
  PreferenceStore& store_;
  const Cipher& cipher_;
  mutable QString decipheredFrom_;
  mutable std::optional<User> user_;
};

}  // namespace velmaro
