/*
 * Turns each account-server operation into one call of a shared template that sends the form
 * through Request, classifies the answer and applies the feedback convention. call shows an
 * optional cancellable busy indicator and hangs the call on a carrier object owned by the app, so
 * it survives the calling screen. On an answer it splits refusals (succeed 0 with an error text)
 * from successes, which a per-operation reader must also accept; readers return nothing on any
 * field of the wrong shape, making the call Failed. CallStyle picks per operation which indicator
 * and toasts appear.
 */
#include "tool/server_api.h"

#include <QJsonArray>
#include <QPointer>
#include <cmath>

#include "context/app_context.h"
#include "context/feedback.h"
#include "model/cipher_text.h"
#include "model/json_fields.h"
#include "velmaro/protocol.h"
#include "velmaro/settings.h"

namespace velmaro::api {
namespace {

using protocol::Origin;
namespace op = protocol::op;
namespace field = protocol::field;

// Per-operation switches of call; the defaults show the indicator and toast both refusals and
// empty outcomes.
struct CallStyle {
  bool busy = true;
  // When set, a refusal whose error_desc equals the no-session text is not toasted.
  bool silentNoSession = true;
  bool toastRefusals = true;
  bool toastWhenNothing = true;
  QString nothingText;  // "" means the catalogue's network_error
};

// Shared default style; calls that need other switches build and change their own copy.
const CallStyle kStandard{};

// A reader yields the operation's value, or nothing when the answer's fields do not fit, which
// turns the call into Failed.
template <typename T>
using Reader = std::function<std::optional<T>(const QJsonObject&)>;

// succeed is a failure only as the number 0; absent or any other value succeeds.
bool isRefusal(const QJsonObject& answer) {
  // Only a JSON number equal to 0 counts: "0" as text, false, 1 or a missing succeed all go on to
  // the reader as success.
  const QJsonValue succeed = answer.value(QLatin1String(field::kSucceed));
  return succeed.isDouble() && succeed.toDouble() == 0.0;
}

// A client for one server call, on the settings' address, in the texts'
// language and with the context's time-outs.
ApiClient* createApiClient(const AppContext& app) {
  // Each call reads the address, the language and the time-outs anew from the context.
  return new ApiClient(QUrl(QString::fromStdString(app.settings().apiBaseUrl)),
                       Request::acceptLanguage(app.messages().locale()), app.requestTimeouts);
}

template <typename T>
void call(AppContext& app, const QString& path, const Params& params, const CallStyle& style,
          QObject* context, Reader<T> read, Callback<T> done) {
  // Checked only before done; the indicator and toasts do not depend on the caller's context.
  QPointer<QObject> guard(context);
  // The call's own object, owned by the context, carries it, so the
  // indicator is dismissed and the toast shown even when the calling screen
  // is gone by then. Back on the indicator deletes it: the answer is then
  // dropped unheard, as if the call had never been made.
  auto* carrier = new QObject(app.callOwner());
  if (style.busy) {
    // The QPointer keeps the cancel action from deleting a carrier that is already gone; once
    // cancelled, postWithSession's guard drops the answer, so neither dismissBusy nor done runs
    // here.
    app.feedback().showCancellableBusy([carrier = QPointer<QObject>(carrier)] { delete carrier; });
  }
  // A local Request is enough: it uses settings, cipher and session only before postWithSession
  // returns, and the answer lambda holds none of it.
  const Request request(app.settings(), app.cipher(), app.session(),
                        [&app] { return createApiClient(app); });
  request.postWithSession(
      path, params, carrier,
      [&app, style, guard, carrier, read = std::move(read),
       done = std::move(done)](std::optional<QJsonObject> answer) {
        // The answer arrives only while carrier exists, so it is valid here; deferring lets this
        // lambda finish first.
        carrier->deleteLater();
        if (style.busy) app.feedback().dismissBusy();
        CallResult<T> result;
        // A refusal whose error_desc is missing, not a string or empty keeps the default Failed
        // status, and the reader is not consulted.
        if (answer && isRefusal(*answer)) {
          const QJsonValue desc = answer->value(QLatin1String(field::kErrorDesc));
          // An empty text tells the user nothing: treat it like no answer.
          if (desc.isString() && !desc.toString().isEmpty()) {
            result.status = CallStatus::Refused;
            result.errorDesc = desc.toString();
          }
        } else if (answer) {
          // A non-refusal answer is Succeeded only if read accepts it; otherwise it stays Failed
          // and is toasted like no answer.
          if (std::optional<T> value = read(*answer)) {
            result.status = CallStatus::Succeeded;
            result.value = std::move(*value);
          }
        }
        // E.g. succeed 0 with error_desc equal to the no-session text under kStandard: Refused and
        // no toast; under stsToken's style it is toasted.
        if (result.status == CallStatus::Refused && style.toastRefusals &&
            !(style.silentNoSession && result.errorDesc == QLatin1String(protocol::kNoSession))) {
          app.feedback().showToast(result.errorDesc);
        }
        // Failed covers no answer, a rejected reader and a refusal without text alike.
        if (result.status == CallStatus::Failed && style.toastWhenNothing) {
          app.feedback().showToast(style.nothingText.isEmpty()
                                       ? app.messages().lookup("network_error")
                                       : style.nothingText);
        }
        // done comes last, after the indicator is dismissed and toasts are shown, so a call
        // started from done begins with no indicator left over.
        if (guard) done(std::move(result));
      });
}

// Any answer that is not a refusal succeeds, whatever else it holds.
std::optional<NoFields> readNothing(const QJsonObject&) { return NoFields{}; }

std::optional<QString> readUser(const QJsonObject& answer) {
  QString user;
  // The call fails when readText reports the user field unusable.
  if (!json::readText(answer, field::kUser, user)) return std::nullopt;
  return user;
}

bool readInt64(const QJsonObject& object, const char* key, qint64& out) {
  const QJsonValue value = object.value(QLatin1String(key));
  // Absent or null is accepted and leaves out unchanged, so share_code keeps its default 0.
  if (value.isUndefined() || value.isNull()) return true;
  if (!value.isDouble()) return false;
  const double number = value.toDouble();
  // Beyond 2^53 a JSON number no longer names one integer.
  if (std::floor(number) != number || std::fabs(number) > 9007199254740992.0) return false;
  out = static_cast<qint64>(number);
  return true;
}

std::optional<CheckAnswer> readCheck(const QJsonObject& answer) {
  CheckAnswer check;
  if (!json::readInt(answer, field::kUpdate, check.update) ||
      !json::readInt(answer, field::kKickOut, check.kick_out) ||
      !json::readText(answer, field::kUser, check.user)) {
    return std::nullopt;
  }
  // The update fields are read only when update is 1; otherwise they keep their defaults and their
  // absence does not fail the check.
  if (check.update == 1 && (!json::readText(answer, field::kUpdateUrl, check.update_url) ||
                            !json::readInt(answer, field::kForcedUpdate, check.forced_update) ||
                            !json::readText(answer, field::kUpdateType, check.update_type))) {
    return std::nullopt;
  }
  return check;
}

std::optional<QList<MyChannelList>> readChannelLists(const QJsonObject& answer) {
  const QJsonValue value = answer.value(QLatin1String(field::kMyChannelLists));
  QList<MyChannelList> lists;
  // A missing or null list is an empty success; one element that is not a valid object fails the
  // whole list rather than being skipped.
  if (value.isUndefined() || value.isNull()) return lists;
  if (!value.isArray()) return std::nullopt;
  const QJsonArray array = value.toArray();
  lists.reserve(array.size());
  for (const auto& element : array) {
    if (!element.isObject()) return std::nullopt;
    std::optional<MyChannelList> list = MyChannelList::fromJson(element.toObject());
    if (!list) return std::nullopt;
    lists.append(std::move(*list));
  }
  return lists;
}

std::optional<QList<Favourite>> readFavourites(const QJsonObject& answer) {
  const QJsonValue value = answer.value(QLatin1String(field::kFavourites));
  QList<Favourite> list;
  // Same rules as readChannelLists: absent means none, and one bad entry fails the lot.
  if (value.isUndefined() || value.isNull()) return list;
  if (!value.isArray()) return std::nullopt;
  const QJsonArray array = value.toArray();
  list.reserve(array.size());
  for (const auto& element : array) {
    if (!element.isObject()) return std::nullopt;
    std::optional<Favourite> entry = Favourite::fromJson(element.toObject());
    if (!entry) return std::nullopt;
    list.append(std::move(*entry));
  }
  return list;
}

// Behind the screens: the user learns nothing went through by the list alone.
CallStyle quietStyle() {
  // Starts from the defaults, so refusals are still toasted unless the caller also clears
  // toastRefusals.
  CallStyle style;
  style.busy = false;
  style.toastWhenNothing = false;
  return style;
}

std::optional<ChannelListAnswer> readChannelList(const QJsonObject& answer) {
  const QJsonValue value = answer.value(QLatin1String(field::kMyChannelList));
  // Absent or null gives a successful answer that holds no record; only a wrong shape fails.
  if (value.isUndefined() || value.isNull()) return ChannelListAnswer{};
  if (!value.isObject()) return std::nullopt;
  std::optional<MyChannelList> list = MyChannelList::fromJson(value.toObject());
  if (!list) return std::nullopt;
  return ChannelListAnswer{std::move(*list)};
}

std::optional<FileCheck> readFileCheck(const QJsonObject& answer) {
  FileCheck check;
  // share_code may be absent and stays 0; a non-integral or oversized share_code fails the whole
  // check.
  if (!json::readText(answer, field::kFileExist, check.file_exist) ||
      !json::readText(answer, field::kFileUrl, check.file_url) ||
      !readInt64(answer, field::kShareCode, check.share_code)) {
    return std::nullopt;
  }
  return check;
}

// Credentials lacking one of their three texts could never sign an upload.
std::optional<QJsonObject> readStsToken(const QJsonObject& answer) {
  const QJsonValue value = answer.value(QLatin1String(field::kStsToken));
  if (!value.isObject()) return std::nullopt;
  const QJsonObject token = value.toObject();
  // Only the three keys are checked; the object is returned whole, so extra members reach the
  // caller.
  for (const char* key : {"AccessKeyId", "AccessKeySecret", "SecurityToken"}) {
    if (!token.value(QLatin1String(key)).isString()) return std::nullopt;
  }
  return token;
}

// Turns the Latin-1 protocol constants into field and operation names.
QString text(const char* latin1) { return QString::fromLatin1(latin1); }

}  // namespace

QString passwordDigest(const Settings& settings, const QString& password) {
  // The salt is prepended, so the same password under another salt gives another digest.
  return md5Encode(QString::fromStdString(settings.clientSalt) + password);
}

void userLogin(AppContext& app, const QString& account, const QString& password, QObject* context,
               Callback<QString> done) {
  // Login and signup differ only in the operation; both send the digest, never the password
  // itself.
  call<QString>(app, text(op::kUserLogin),
                {{text(field::kAccount), account},
                 {text(field::kPass), passwordDigest(app.settings(), password)}},
                kStandard, context, readUser, std::move(done));
}

void userSignup(AppContext& app, const QString& account, const QString& password, QObject* context,
                Callback<QString> done) {
  call<QString>(app, text(op::kUserSignup),
                {{text(field::kAccount), account},
                 {text(field::kPass), passwordDigest(app.settings(), password)}},
                kStandard, context, readUser, std::move(done));
}

void userVerifyCode(AppContext& app, const QString& account, QObject* context,
                    Callback<NoFields> done) {
  // The action is fixed to the reset-password one; this function asks for a code for no other
  // action.
  call<NoFields>(
      app, text(op::kUserVerifyCode),
      {{text(field::kAccount), account}, {text(field::kAction), text(protocol::kActionResetPass)}},
      kStandard, context, readNothing, std::move(done));
}

void userResetPass(AppContext& app, const QString& account, const QString& verifyCode,
                   const QString& password, QObject* context, Callback<NoFields> done) {
  call<NoFields>(app, text(op::kUserResetPass),
                 {{text(field::kAccount), account},
                  {text(field::kVerifyCode), verifyCode},
                  {text(field::kPass), passwordDigest(app.settings(), password)}},
                 kStandard, context, readNothing, std::move(done));
}

void userCheck(AppContext& app, QObject* context, Callback<CheckAnswer> done) {
  // The same switches as quietStyle, built inline.
  CallStyle style;
  style.busy = false;
  style.toastWhenNothing = false;
  call<CheckAnswer>(app, text(op::kUserCheck), {}, style, context, readCheck, std::move(done));
}

void userDeleteAccount(AppContext& app, const QString& userId, QObject* context,
                       Callback<NoFields> done) {
  call<NoFields>(app, text(op::kUserDeleteAccount), {{text(field::kUserId), userId}}, kStandard,
                 context, readNothing, std::move(done));
}

void myChannelListList(AppContext& app, QObject* context, Callback<QList<MyChannelList>> done) {
  call<QList<MyChannelList>>(app, text(op::kList), {}, kStandard, context, readChannelLists,
                             std::move(done));
}

void myChannelListDelete(AppContext& app, const QString& myChannelListId, QObject* context,
                         Callback<NoFields> done) {
  call<NoFields>(app, text(op::kDelete), {{text(field::kMyChannelListId), myChannelListId}},
                 kStandard, context, readNothing, std::move(done));
}

void myChannelListAddFromUrl(AppContext& app, const QString& name, const QString& url,
                             QObject* context, Callback<ChannelListAnswer> done) {
  // The origin code goes as an integer; the url is trimmed before sending.
  call<ChannelListAnswer>(app, text(op::kAddFromUrl),
                          {{text(field::kFrom), qint64{protocol::code(Origin::Url)}},
                           {text(field::kName), name},
                           {text(field::kUrl), url.trimmed()}},
                          kStandard, context, readChannelList, std::move(done));
}

void myChannelListAddFromFile(AppContext& app, const QString& name, const QString& content,
                              const QString& url, const QString& fileMd5, qint64 shareCode,
                              QObject* context, Callback<ChannelListAnswer> done) {
  // shareCode travels as a decimal integer, the other values as given.
  call<ChannelListAnswer>(app, text(op::kAddFromFile),
                          {{text(field::kFrom), qint64{protocol::code(Origin::LocalFile)}},
                           {text(field::kName), name},
                           {text(field::kContent), content},
                           {text(field::kUrl), url},
                           {text(field::kFileMd5), fileMd5},
                           {text(field::kShareCode), shareCode}},
                          kStandard, context, readChannelList, std::move(done));
}

void myChannelListAddFromShare(AppContext& app, const QString& name, const QString& shareCode,
                               QObject* context, Callback<ChannelListAnswer> done) {
  call<ChannelListAnswer>(app, text(op::kAddFromShare),
                          {{text(field::kFrom), qint64{protocol::code(Origin::ShareCode)}},
                           {text(field::kName), name},
                           {text(field::kShareCode), shareCode}},
                          kStandard, context, readChannelList, std::move(done));
}

void myChannelListEditName(AppContext& app, const QString& myChannelListId, const QString& name,
                           QObject* context, Callback<ChannelListAnswer> done) {
  call<ChannelListAnswer>(
      app, text(op::kEditName),
      {{text(field::kMyChannelListId), myChannelListId}, {text(field::kName), name}}, kStandard,
      context, readChannelList, std::move(done));
}

void myChannelListEditFromFile(AppContext& app, const QString& myChannelListId, const QString& url,
                               const QString& fileMd5, QObject* context,
                               Callback<ChannelListAnswer> done) {
  call<ChannelListAnswer>(app, text(op::kEditFromFile),
                          {{text(field::kMyChannelListId), myChannelListId},
                           {text(field::kUrl), url},
                           {text(field::kFileMd5), fileMd5}},
                          kStandard, context, readChannelList, std::move(done));
}

void myChannelListCheckFileMd5(AppContext& app, Md5Field field, const QString& md5,
                               QObject* context, Callback<FileCheck> done) {
  // Both screens reach the same operation; only the field name of the digest differs.
  const QString name = field == Md5Field::FileMd5 ? text(field::kFileMd5) : text(field::kMd5);
  call<FileCheck>(app, text(op::kCheckFileMd5), {{name, md5}}, kStandard, context, readFileCheck,
                  std::move(done));
}

void myChannelListListQuietly(AppContext& app, QObject* context,
                              Callback<QList<MyChannelList>> done) {
  CallStyle style = quietStyle();
  // Unlike myChannelListList, no indicator and no toast of any kind.
  style.toastRefusals = false;
  call<QList<MyChannelList>>(app, text(op::kList), {}, style, context, readChannelLists,
                             std::move(done));
}

void myFavouriteList(AppContext& app, QObject* context, Callback<QList<Favourite>> done) {
  CallStyle style = quietStyle();
  // A refused list is not toasted; a refused add or delete still is.
  style.toastRefusals = false;
  call<QList<Favourite>>(app, text(op::kFavouriteList), {}, style, context, readFavourites,
                         std::move(done));
}

namespace {
Params favouriteParams(const Favourite& favourite) {
  // Add and delete send the same three fields; the favourite's sourceId goes under the
  // channel-list id field.
  return {{text(field::kChannelListId), favourite.sourceId},
          {text(field::kGroup), favourite.group},
          {text(field::kName), favourite.name}};
}
}  // namespace

void myFavouriteAdd(AppContext& app, const Favourite& favourite, QObject* context,
                    Callback<NoFields> done) {
  // quietStyle keeps toastRefusals, so e.g. an add past the account's limit is toasted with the
  // server's error_desc.
  call<NoFields>(app, text(op::kFavouriteAdd), favouriteParams(favourite), quietStyle(), context,
                 readNothing, std::move(done));
}

void myFavouriteDelete(AppContext& app, const Favourite& favourite, QObject* context,
                       Callback<NoFields> done) {
  call<NoFields>(app, text(op::kFavouriteDelete), favouriteParams(favourite), quietStyle(), context,
                 readNothing, std::move(done));
}

void stsToken(AppContext& app, QObject* context, Callback<QJsonObject> done) {
  CallStyle style;
  style.busy = false;
  // Cleared so a no-session refusal is toasted too; toastWhenNothing stays on, with the fixed text
  // below.
  style.silentNoSession = false;
  // Shown in Chinese whatever the language, as the upload has always done.
  style.nothingText = QStringLiteral("网络似乎存在问题");
  call<QJsonObject>(app, text(op::kStsToken), {}, style, context, readStsToken, std::move(done));
}

}  // namespace velmaro::api
