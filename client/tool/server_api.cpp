#include "tool/server_api.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>
#include <cmath>

#include "i18n/message.h"
#include "model/json_fields.h"
#include "tool/app_context.h"
#include "tool/feedback.h"
#include "tool/tool.h"
#include "velmaro/settings.h"

namespace velmaro::api {
namespace {

struct CallStyle {
  bool busy = true;
  bool silentNoSession = true;
  bool toastWhenNothing = true;
  QString nothingText;  // "" means the catalogue's network_error
};

const CallStyle kStandard{};

template <typename T>
using Reader = std::function<std::optional<T>(const QJsonObject&)>;

// succeed is a failure only as the number 0; absent or any other value succeeds.
bool isRefusal(const QJsonObject& answer) {
  const QJsonValue succeed = answer.value(QLatin1String("succeed"));
  return succeed.isDouble() && succeed.toDouble() == 0.0;
}

template <typename T>
void call(const QString& path, const Params& params, const CallStyle& style, QObject* context,
          Reader<T> read, Callback<T> done) {
  if (style.busy) AppContext::current().feedback().showBusy();
  QPointer<QObject> guard(context);
  // The application object carries the call, so the indicator is dismissed and
  // the toast shown even when the calling screen is gone by then.
  Request().postWithSession(
      path, params, QCoreApplication::instance(),
      [style, guard, read = std::move(read),
       done = std::move(done)](std::optional<QJsonObject> answer) {
        if (style.busy) AppContext::current().feedback().dismissBusy();
        CallResult<T> result;
        if (answer && isRefusal(*answer)) {
          const QJsonValue desc = answer->value(QLatin1String("error_desc"));
          // An empty text tells the user nothing: treat it like no answer.
          if (desc.isString() && !desc.toString().isEmpty()) {
            result.status = CallStatus::Refused;
            result.errorDesc = desc.toString();
          }
        } else if (answer) {
          if (std::optional<T> value = read(*answer)) {
            result.status = CallStatus::Succeeded;
            result.value = std::move(*value);
          }
        }
        if (result.status == CallStatus::Refused &&
            !(style.silentNoSession && result.errorDesc == QLatin1String("Nosession"))) {
          AppContext::current().feedback().showToast(result.errorDesc);
        }
        if (result.status == CallStatus::Failed && style.toastWhenNothing) {
          AppContext::current().feedback().showToast(
              style.nothingText.isEmpty() ? lookupMessage("network_error") : style.nothingText);
        }
        if (guard) done(std::move(result));
      });
}

std::optional<NoFields> readNothing(const QJsonObject&) { return NoFields{}; }

std::optional<QString> readUser(const QJsonObject& answer) {
  QString user;
  if (!json::readText(answer, "user", user)) return std::nullopt;
  return user;
}

bool readInt64(const QJsonObject& object, const char* key, qint64& out) {
  const QJsonValue value = object.value(QLatin1String(key));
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
  if (!json::readInt(answer, "update", check.update) ||
      !json::readInt(answer, "kick_out", check.kick_out) ||
      !json::readText(answer, "user", check.user)) {
    return std::nullopt;
  }
  if (check.update == 1 && (!json::readText(answer, "update_url", check.update_url) ||
                            !json::readInt(answer, "forced_update", check.forced_update) ||
                            !json::readText(answer, "update_type", check.update_type))) {
    return std::nullopt;
  }
  return check;
}

std::optional<QList<MyChannelList>> readChannelLists(const QJsonObject& answer) {
  const QJsonValue value = answer.value(QLatin1String("my_channel_lists"));
  QList<MyChannelList> lists;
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

std::optional<ChannelListAnswer> readChannelList(const QJsonObject& answer) {
  const QJsonValue value = answer.value(QLatin1String("my_channel_list"));
  if (value.isUndefined() || value.isNull()) return ChannelListAnswer{};
  if (!value.isObject()) return std::nullopt;
  std::optional<MyChannelList> list = MyChannelList::fromJson(value.toObject());
  if (!list) return std::nullopt;
  return ChannelListAnswer{std::move(*list)};
}

std::optional<FileCheck> readFileCheck(const QJsonObject& answer) {
  FileCheck check;
  if (!json::readText(answer, "file_exist", check.file_exist) ||
      !json::readText(answer, "file_url", check.file_url) ||
      !readInt64(answer, "share_code", check.share_code)) {
    return std::nullopt;
  }
  return check;
}

// Credentials lacking one of their three texts could never sign an upload.
std::optional<QJsonObject> readStsToken(const QJsonObject& answer) {
  const QJsonValue value = answer.value(QLatin1String("sts_token"));
  if (!value.isObject()) return std::nullopt;
  const QJsonObject token = value.toObject();
  for (const char* key : {"AccessKeyId", "AccessKeySecret", "SecurityToken"}) {
    if (!token.value(QLatin1String(key)).isString()) return std::nullopt;
  }
  return token;
}

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

}  // namespace

QString passwordDigest(const QString& password) {
  return md5Encode(QString::fromStdString(AppContext::current().settings().clientSalt) + password);
}

void userLogin(const QString& account, const QString& password, QObject* context,
               Callback<QString> done) {
  call<QString>(text("user/login"),
                {{text("account"), account}, {text("pass"), passwordDigest(password)}}, kStandard,
                context, readUser, std::move(done));
}

void userSignup(const QString& account, const QString& password, QObject* context,
                Callback<QString> done) {
  call<QString>(text("user/signup"),
                {{text("account"), account}, {text("pass"), passwordDigest(password)}}, kStandard,
                context, readUser, std::move(done));
}

void userVerifyCode(const QString& account, QObject* context, Callback<NoFields> done) {
  call<NoFields>(text("user/verify_code"),
                 {{text("account"), account}, {text("action"), text("reset_pass")}}, kStandard,
                 context, readNothing, std::move(done));
}

void userResetPass(const QString& account, const QString& verifyCode, const QString& password,
                   QObject* context, Callback<NoFields> done) {
  call<NoFields>(text("user/reset_pass"),
                 {{text("account"), account},
                  {text("verify_code"), verifyCode},
                  {text("pass"), passwordDigest(password)}},
                 kStandard, context, readNothing, std::move(done));
}

void userCheck(QObject* context, Callback<CheckAnswer> done) {
  CallStyle style;
  style.busy = false;
  style.toastWhenNothing = false;
  call<CheckAnswer>(text("user/check"), {}, style, context, readCheck, std::move(done));
}

void userDeleteAccount(const QString& userId, QObject* context, Callback<NoFields> done) {
  call<NoFields>(text("user/delete_account"), {{text("user_id"), userId}}, kStandard, context,
                 readNothing, std::move(done));
}

void myChannelListList(QObject* context, Callback<QList<MyChannelList>> done) {
  call<QList<MyChannelList>>(text("my_channel_list/list"), {}, kStandard, context, readChannelLists,
                             std::move(done));
}

void myChannelListDelete(const QString& myChannelListId, QObject* context,
                         Callback<NoFields> done) {
  call<NoFields>(text("my_channel_list/delete"), {{text("my_channel_list_id"), myChannelListId}},
                 kStandard, context, readNothing, std::move(done));
}

void myChannelListAddFromUrl(const QString& name, const QString& url, QObject* context,
                             Callback<ChannelListAnswer> done) {
  call<ChannelListAnswer>(
      text("my_channel_list/add_from_url"),
      {{text("from"), qint64{1}}, {text("name"), name}, {text("url"), url.trimmed()}}, kStandard,
      context, readChannelList, std::move(done));
}

void myChannelListAddFromFile(const QString& name, const QString& content, const QString& url,
                              const QString& fileMd5, qint64 shareCode, QObject* context,
                              Callback<ChannelListAnswer> done) {
  call<ChannelListAnswer>(text("my_channel_list/add_from_file"),
                          {{text("from"), qint64{2}},
                           {text("name"), name},
                           {text("content"), content},
                           {text("url"), url},
                           {text("file_md5"), fileMd5},
                           {text("share_code"), shareCode}},
                          kStandard, context, readChannelList, std::move(done));
}

void myChannelListAddFromShare(const QString& name, const QString& shareCode, QObject* context,
                               Callback<ChannelListAnswer> done) {
  call<ChannelListAnswer>(
      text("my_channel_list/add_from_share"),
      {{text("from"), qint64{3}}, {text("name"), name}, {text("share_code"), shareCode}}, kStandard,
      context, readChannelList, std::move(done));
}

void myChannelListEditName(const QString& myChannelListId, const QString& name, QObject* context,
                           Callback<ChannelListAnswer> done) {
  call<ChannelListAnswer>(text("my_channel_list/edit_name"),
                          {{text("my_channel_list_id"), myChannelListId}, {text("name"), name}},
                          kStandard, context, readChannelList, std::move(done));
}

void myChannelListEditFromFile(const QString& myChannelListId, const QString& url,
                               const QString& fileMd5, QObject* context,
                               Callback<ChannelListAnswer> done) {
  call<ChannelListAnswer>(text("my_channel_list/edit_from_file"),
                          {{text("my_channel_list_id"), myChannelListId},
                           {text("url"), url},
                           {text("file_md5"), fileMd5}},
                          kStandard, context, readChannelList, std::move(done));
}

void myChannelListCheckFileMd5(Md5Field field, const QString& md5, QObject* context,
                               Callback<FileCheck> done) {
  const QString name = field == Md5Field::FileMd5 ? text("file_md5") : text("md5");
  call<FileCheck>(text("my_channel_list/check_file_md5"), {{name, md5}}, kStandard, context,
                  readFileCheck, std::move(done));
}

void stsToken(QObject* context, Callback<QJsonObject> done) {
  CallStyle style;
  style.busy = false;
  style.silentNoSession = false;
  // Shown in Chinese whatever the language, as the upload has always done.
  style.nothingText = QStringLiteral("网络似乎存在问题");
  call<QJsonObject>(text("/sts_token"), {}, style, context, readStsToken, std::move(done));
}

}  // namespace velmaro::api
