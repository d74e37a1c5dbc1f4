/*
 * Keeps the signed-in state in the preference store: the enciphered user record, this client's
 * marker, the upload credentials and the flags left by the launcher's check. user() deciphers the
 * stored record and caches the result against the exact text it came from. signIn and forget
 * change their keys inside one store transaction. recordCheck and recordCheckFailed only write
 * flags; actOnCheck reads them later, clears those it acts on, forgets the user where needed and
 * reports through the signals.
 */
#include "context/session.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include "model/cipher_text.h"

namespace velmaro {

std::optional<User> Session::userOf(const Cipher& cipher, const QString& cipherText) {
  if (cipherText.isEmpty()) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document =
      QJsonDocument::fromJson(aesDecode(cipher, cipherText).toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return User::fromJson(document.object());
}

std::optional<User> Session::user() const {
  const QString stored = store_.value(keys::cachedUser);
  // The cache is keyed on the stored text: after signIn or recordCheck writes a new record the
  // next call deciphers again, while the same text returns the earlier result.
  if (stored != decipheredFrom_) {
    decipheredFrom_ = stored;
    user_ = userOf(cipher_, stored);
  }
  return user_;
}

std::optional<QString> Session::uid() const {
  // An empty store gives an empty uid, not nothing, so callers can tell nobody signed in from an
  // unreadable record.
  if (store_.value(keys::cachedUser).isEmpty()) return QString();
  const std::optional<User> signedIn = user();
  if (!signedIn) return std::nullopt;
  return signedIn->id;
}

bool Session::signedInHere() const {
  return store_.value(keys::cachedClient) == QLatin1String(kClientMarker);
}

bool Session::signIn(const QString& cipherText) {
  // The && chain stops at the first refused write, and its result is the transaction's; the old
  // upload credentials go before the new user is written.
  return store_.transaction([&] {
    return forgetUploadToken(store_) &&
           store_.set(keys::cachedClient, QString::fromLatin1(kClientMarker)) &&
           store_.set(keys::cachedUser, cipherText);
  });
}

void Session::forget() {
  // The marker is not removed, so signedInHere still holds for the next sign-in check.
  store_.transaction([&] { return store_.remove(keys::cachedUser) && forgetUploadToken(store_); });
}

bool Session::forgetUploadToken(PreferenceStore& store) {
  return store.remove(keys::cachedSTSToken) && store.remove(keys::cachedSTSTokenExpireTime);
}

QString Session::deciphered(TextKey key) const { return aesDecode(cipher_, store_.value(key)); }

bool Session::setEnciphered(TextKey key, const QString& plain) {
  return store_.set(key, aesEncode(cipher_, plain));
}

void Session::recordCheck(const CheckAnswer& answer) {
  // An answer with update 0 writes none of these, so an offer still waiting in the store stays.
  if (answer.update == 1) {
    store_.set(keys::cachedUpdate, 1);
    store_.set(keys::cachedUpdateUrl, answer.update_url);
    store_.set(keys::cachedForcedUpdate, answer.forced_update);
    store_.set(keys::cachedUpdateType, answer.update_type);
  }
  // Written on every answer, so a 0 clears an earlier kick-out flag.
  store_.set(keys::cachedKickOut, answer.kick_out);
  // An answer without a user record keeps the stored one.
  if (!answer.user.isEmpty()) store_.set(keys::cachedUser, answer.user);
}

void Session::recordCheckFailed() { store_.set(keys::cachedCheckF, 1); }

void Session::actOnCheck() {
  const qint64 failed = store_.value(keys::cachedCheckF);
  const qint64 update = store_.value(keys::cachedUpdate);
  const qint64 kickOut = store_.value(keys::cachedKickOut);
  const bool forcedUpdate = update == 1 && store_.value(keys::cachedForcedUpdate) == 1;
  // With failed 1 and a forced update (update 1, forced 1) nobody is signed out and the failure
  // flag stays; with failed 1 and an optional update the user is signed out and the update is not
  // offered now.
  const bool signOut = failed == 1 && !forcedUpdate;
  if (signOut) {
    store_.remove(keys::cachedCheckF);
    forget();
    emit checkFailed();
  }
  // When an update is offered, a kick-out flag is left in the store for a later call rather than
  // acted on now.
  if (update == 1 && !signOut) {
    store_.remove(keys::cachedUpdate);
    emit updateOffered(store_.value(keys::cachedUpdateUrl),
                       static_cast<int>(store_.value(keys::cachedForcedUpdate)),
                       store_.value(keys::cachedUpdateType));
  } else if (kickOut == 1) {
    store_.remove(keys::cachedKickOut);
    forget();
    emit kickedOut();
  }
}

}  // namespace velmaro
