#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "context/session.h"
#include "model/channel.h"
#include "model/favourites.h"
#include "tool/request.h"

namespace velmaro {

class AppContext;
struct Settings;

// How a server call ended, after the answer convention has done its part
// (busy indicator dismissed, toast shown where one is due).
enum class CallStatus {
  Succeeded,  // value holds the operation's fields
  Refused,    // succeed 0 with an error_desc, toasted unless it was "Nosession"
  Failed,     // nothing usable came back
};

template <typename T>
struct CallResult {
  CallStatus status = CallStatus::Failed;
  T value{};
  QString errorDesc;  // set when Refused
  bool succeeded() const { return status == CallStatus::Succeeded; }
};

template <typename T>
using Callback = std::function<void(CallResult<T>)>;

// Operations whose answers carry nothing beyond succeed and error_desc.
struct NoFields {};

// Answer of my_channel_list/check_file_md5.
struct FileCheck {
  QString file_exist = QStringLiteral("0");
  QString file_url;
  qint64 share_code = 0;
};

// The add screen names the digest "file_md5", the edit screen "md5".
enum class Md5Field { FileMd5, Md5 };

// The answer convention around postWithSession, written once. Every call
// shows the busy indicator unless said otherwise and dismisses it on every
// outcome; a refusal is toasted with error_desc, except "Nosession", which is
// silent; nothing usable (no answer, a wrong field type, succeed 0 without an
// error_desc text) is toasted with network_error. done runs only while
// context exists; the busy indicator and toasts are handled either way. app
// gives the session, settings, texts and feedback of the call, and must
// outlive it.
namespace api {

// The digest that stands for a password on the wire.
QString passwordDigest(const Settings& settings, const QString& password);

// user: the enciphered user record as received, "" when absent.
void userLogin(AppContext& app, const QString& account, const QString& password, QObject* context,
               Callback<QString> done);
void userSignup(AppContext& app, const QString& account, const QString& password, QObject* context,
                Callback<QString> done);
void userVerifyCode(AppContext& app, const QString& account, QObject* context,
                    Callback<NoFields> done);
void userResetPass(AppContext& app, const QString& account, const QString& verifyCode,
                   const QString& password, QObject* context, Callback<NoFields> done);
// No busy indicator, and no toast when nothing comes back: the launcher marks
// the failed check instead. A refusal is toasted as usual.
void userCheck(AppContext& app, QObject* context, Callback<CheckAnswer> done);
void userDeleteAccount(AppContext& app, const QString& userId, QObject* context,
                       Callback<NoFields> done);

void myChannelListList(AppContext& app, QObject* context, Callback<QList<MyChannelList>> done);
void myChannelListDelete(AppContext& app, const QString& myChannelListId, QObject* context,
                         Callback<NoFields> done);
// The new or changed record; nullopt when the answer has none.
using ChannelListAnswer = std::optional<MyChannelList>;
void myChannelListAddFromUrl(AppContext& app, const QString& name, const QString& url,
                             QObject* context, Callback<ChannelListAnswer> done);
void myChannelListAddFromFile(AppContext& app, const QString& name, const QString& content,
                              const QString& url, const QString& fileMd5, qint64 shareCode,
                              QObject* context, Callback<ChannelListAnswer> done);
void myChannelListAddFromShare(AppContext& app, const QString& name, const QString& shareCode,
                               QObject* context, Callback<ChannelListAnswer> done);
void myChannelListEditName(AppContext& app, const QString& myChannelListId, const QString& name,
                           QObject* context, Callback<ChannelListAnswer> done);
void myChannelListEditFromFile(AppContext& app, const QString& myChannelListId, const QString& url,
                               const QString& fileMd5, QObject* context,
                               Callback<ChannelListAnswer> done);
void myChannelListCheckFileMd5(AppContext& app, Md5Field field, const QString& md5,
                               QObject* context, Callback<FileCheck> done);

// The same list for work behind the screens: no busy indicator and no toast.
void myChannelListListQuietly(AppContext& app, QObject* context,
                              Callback<QList<MyChannelList>> done);

// The account's favourites, kept in step behind the screens: no busy
// indicator, nothing toasted when no answer comes; a refusal of an add or a
// delete is toasted (the account's limit, say), one of the list is not.
void myFavouriteList(AppContext& app, QObject* context, Callback<QList<Favourite>> done);
void myFavouriteAdd(AppContext& app, const Favourite& favourite, QObject* context,
                    Callback<NoFields> done);
void myFavouriteDelete(AppContext& app, const Favourite& favourite, QObject* context,
                       Callback<NoFields> done);

// Upload credentials: an object with the texts AccessKeyId, AccessKeySecret and
// SecurityToken (other members kept). No busy indicator; every refusal is
// toasted, "Nosession" included, and nothing usable gives a fixed Chinese toast.
void stsToken(AppContext& app, QObject* context, Callback<QJsonObject> done);

}  // namespace api
}  // namespace velmaro
