#include "tool/account_state.h"

#include "model/preference_store.h"
#include "tool/ali_oss.h"
#include "tool/app_context.h"

namespace velmaro {
namespace {

// The marker that says the stored user came from this client's own sign-in.
constexpr char kSignedInHere[] = "orvantis";

}  // namespace

bool storeSignedIn(const QString& cipherText) {
  PreferenceStore& store = AppContext::current().store();
  return store.transaction([&] {
    return AliOss::forgetToken() &&
           store.set(keys::cachedClient, QString::fromLatin1(kSignedInHere)) &&
           store.set(keys::cachedUser, cipherText);
  });
}

void forgetSignedIn() {
  PreferenceStore& store = AppContext::current().store();
  store.transaction([&] { return store.remove(keys::cachedUser) && AliOss::forgetToken(); });
}

}  // namespace velmaro
