// What the player's due check does with the flags the launcher's check left:
// the session's signals, the sign-out and toast they bring, the flags left.
#include "context/session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "context/app_context.h"
#include "model/cipher_text.h"
#include "model/preference_store.h"
#include "support/build_cipher.h"
#include "support/store_context.h"
#include "tool/tool.h"
#include "velmaro/settings.h"

namespace velmaro {
namespace {

// Whether a user is stored and the flags of the check, as one line (the key
// names without "cached").
QString left(const PreferenceStore& store) {
  // Only CheckF, Update and KickOut are listed, so the forced-update flag never appears; a store
  // holding only the user reads "user", and an empty store reads "".
  QStringList parts;
  if (store.get(keys::cachedUser)) parts << QStringLiteral("user");
  for (const IntKey& key : {keys::cachedCheckF, keys::cachedUpdate, keys::cachedKickOut}) {
    if (const auto value = store.get(key))
      parts << QStringLiteral("%1=%2").arg(QLatin1String(key.name).mid(6)).arg(*value);
  }
  return parts.join(u' ');
}

TEST(Session, TheDueCheckSignalsWhatItFoundAndClearsWhatItActedOn) {
  // Each row stores its flags, runs actOnCheck() once and checks the signals, logouts, toast and
  // leftover flags. For example, "failed, kick-out, update" signals checkFailed and then
  // kickedOut, fires two logout events, shows the re-login toast, and leaves only Update=1, so the
  // user and the other two listed flags are gone.
  struct Case {
    const char* name;
    qint64 checkFailed, update, forced, kickOut;  // -1: not stored
    QStringList signalled;
    int logOuts;
    bool toast;
    QString left;
  };
  // The address and type come from the values stored for each case below; %1 takes the forced
  // flag, so an optional update reads "... 0 minor".
  const QString offered = QStringLiteral("updateOffered https://example.invalid/dl %1 minor");
  const Case cases[] = {
      {"nothing found", -1, -1, -1, 0, {}, 0, false, "user KickOut=0"},
      {"kick-out", -1, -1, -1, 1, {"kickedOut"}, 1, true, ""},
      {"failed check", 1, -1, -1, 0, {"checkFailed"}, 1, false, "KickOut=0"},
      {"optional update", -1, 1, 0, 0, {offered.arg(0)}, 0, false, "user KickOut=0"},
      {"forced update, check failed", 1, 1, 1, -1, {offered.arg(1)}, 0, false, "user CheckF=1"},
      {"optional update, check failed", 1, 1, 0, -1, {"checkFailed"}, 1, false, "Update=1"},
      {"update, then kick-out", -1, 1, 0, 1, {offered.arg(0)}, 0, false, "user KickOut=1"},
      {"failed, kick-out, update", 1, 1, 0, 1, {"checkFailed", "kickedOut"}, 2, true, "Update=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store and context per case, so flags from one case cannot leak into the next; the
    // English locale makes the toast match the text compared below.
    test::StoreContext app(QLocale(QStringLiteral("en_US")));
    PreferenceStore& store = app.store;
    AppContext& context = app.context;
    // Enciphered with the build's cipher, which the context uses with its default build settings,
    // so the session can read the user.
    store.set(keys::cachedUser, aesEncode(test::buildCipher(), R"({"id":"7","account":"a@b.c"})"));
    store.set(keys::cachedUpdateUrl, QStringLiteral("https://example.invalid/dl"));
    store.set(keys::cachedUpdateType, QStringLiteral("minor"));
    const std::pair<IntKey, qint64> flags[] = {{keys::cachedCheckF, c.checkFailed},
                                               {keys::cachedUpdate, c.update},
                                               {keys::cachedForcedUpdate, c.forced},
                                               {keys::cachedKickOut, c.kickOut}};
    // A negative value leaves the key out entirely, so "not stored" differs from "stored as 0":
    // "nothing found" stores only KickOut=0, and that is all that stays besides the user.
    for (const auto& [key, value] : flags)
      if (value >= 0) store.set(key, value);

    Session& session = context.session();
    QStringList signalled;
    QObject::connect(&session, &Session::checkFailed, [&] { signalled << "checkFailed"; });
    QObject::connect(&session, &Session::kickedOut, [&] { signalled << "kickedOut"; });
    QObject::connect(
        &session, &Session::updateOffered,
        [&](const QString& url, int forced, const QString& type) {
          signalled << QStringLiteral("updateOffered %1 %2 %3").arg(url).arg(forced).arg(type);
        });
    int logOuts = 0;
    // Logouts come through the event bus, counted only while heard lives.
    const Subscription heard =
        context.events().on<UserLogOutEvent>([&](const UserLogOutEvent&) { ++logOuts; });

    session.actOnCheck();
    // The bus delivers on the event loop, so this pass must run before the logout count is read.
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    // As text, so that a failure reads.
    EXPECT_EQ(signalled.join(u',').toStdString(), c.signalled.join(u',').toStdString());
    EXPECT_EQ(logOuts, c.logOuts);
    EXPECT_EQ(app.feedback.toasts.contains(QStringLiteral("You need to re-login")), c.toast);
    EXPECT_EQ(left(store).toStdString(), c.left.toStdString());
  }
}

}  // namespace
}  // namespace velmaro
