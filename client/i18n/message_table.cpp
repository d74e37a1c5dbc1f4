// The texts every screen shows, in English and Simplified Chinese.
#include "i18n/message.h"

#include <QHash>

#include "velmaro/settings.h"

namespace velmaro {
namespace {

struct Entry {
  const char* key;
  std::string en;
  std::string zh;
};

std::vector<Entry> buildEntries(const Settings& settings) {
  const std::string W = settings.websiteUrl;
  const std::string C = settings.contactEmail;
  // An example only; no screen shows this hint.
  const std::string X = settings.websiteUrl + "/list.m3u";
  return {
      {"hello", "Hello World", "你好"},
      {"network_error", "network error", "网络似乎存在问题"},
      {"network_error2", "url is incorrect", "网络下载失败"},
      {"network_error3", "url is incorrect", "网络文件不正确"},
      {"net_connect_error", "Not connected to the Internet, retrying...",
       "未连接到互联网，重试中..."},
      {"net_connect_error2", "Unable to connect to the network!", "无法连接网络!"},
      {"something_error", "error", "出错了"},
      {"switch_source", "Switch Source", "切换源"},
      {"input", "input", "请输入"},
      {"email", "email", "电子邮箱"},
      {"password", "password", "密码"},
      {"username_cannot_be_empty", "username cannot be empty", "用户名不能为空"},
      {"username_is_incorrect", "username is incorrect", "用户名不正确"},
      {"password_cannot_be_empty", "password cannot be empty", "密码不能为空"},
      {"password_is_incorrect", "password is incorrect", "密码不正确"},
      {"login_succeeded", "login succeeded", "登录成功"},
      {"forgot_password", "forgot password", "忘记密码"},
      {"login", "Login", "登录"},
      {"not_login", "Not Logged In", "未登录"},
      {"verification_code_has_been_sent", "verification code has been sent", "验证码已发送"},
      {"verification_code_cannot_be_empty", "verification code cannot be empty", "验证码不能为空"},
      {"password_length_needs_to_be_6-10", "password length needs to be 6-10",
       "请设置密码长度为6-10位"},
      {"password_reset_successful", "password reset successful", "重设密码成功"},
      {"verification_code", "verification code", "验证码"},
      {"send_verification_code", "send verification code", "发送验证码"},
      {"new_password", "new-password", "新密码"},
      {"confirm", "confirm", "确定"},
      {"signup_login_succeeded", "signup and login succeeded", "注册登录成功"},
      {"set_password", "set password", "设置登录密码"},
      {"signup", "Signup", "注册"},
      {"custom", "custom", "自定义"},
      {"file", "file", "文件"},
      {"select_disk", "Select-Disk", "选择磁盘"},
      {"share_code", "share-code", "分享码"},
      {"privacy", "Privacy", "隐私"},
      {"privacy_tips", "Privacy", "隐私保护提示"},
      {"agree", "agree", "同意"},
      {"disagree", "disagree", "不同意"},
      {"you_need_to_agree",
       "You need to agree to the Privacy Policy in order to continue using our services",
       "您需要同意《隐私政策》才能继续使用我们的服务"},
      {"read_privacy",
       "We respect and protect the personal privacy rights of all users who use our services. In "
       "order to provide you with more accurate and personalized services, this application will "
       "use and disclose your personal information in accordance with the privacy policy. Please "
       "review and read",
       "我们尊重并保护所有使用服务用户的个人隐私权。为了给您提供更准确、更有个性化的服务，本应用会"
       "按照隐私权政策的规定使用和披露您的个人信息，请查看和阅读"},
      {"privacy_policy", "《privacy policy》", "《隐私政策》"},
      {"understanding_rights", ",Facilitating your understanding of your rights.",
       "，方便您了解自己的权利。"},
      {"privacy_url", W + "/privacy-en.html", W + "/privacy-cn.html"},
      {"play_url_cannot_be_empty", "play url cannot be empty", "播放源不能为空"},
      {"play_url_is_incorrect", "play url is incorrect", "播放源不正确"},
      {"login_or_singup_first", "login or singup first", "请先登录/注册"},
      {"input_play_url", "input play url,example:" + X + " or .txt",
       "请输入播放源，示例：" + X + "或.txt"},
      {"add_channel_list", "Add Play List", "添加播放源"},
      {"add_channel_list_limit10", "Play-List Limit 10", "播放源不能超过10个"},
      {"history", "History", "历史记录"},
      {"my_channel_list", "My-Play-List", "我的播放源"},
      {"channel_name", "Name", "源名称"},
      {"add_from_url", "From-Url (m3u/txt)", "网络地址 (m3u或txt)"},
      {"add_from_file", "From-File (m3u/txt)", "文件 (m3u或txt)"},
      {"add_from_share", "From-ShareCode", "分享码"},
      {"share_invalid", "Sharing source is invalid", "分享源失效"},
      {"enable_file_permission", "Please enable file permissions first", "请开启文件权限"},
      {"file_with_txt_or_m3u", "Please choose a file with a suffix of txt or m3u",
       "请选择后缀为txt或m3u的文件"},
      {"file_content_cannot_be_empty", "file content cannot be empty", "文件内容不能为空"},
      {"file_content_err", "file content error", "文件内容不正确"},
      {"file_size_err", "The file cannot be larger than 2M", "文件不能大于2M"},
      {"get_channel_failed", "get channel failed", "未获取到任何频道"},
      {"undefined_group", "undefined-group", "未分组"},
      {"time_shift_live", "LIVE", "直播"},
      {"time_shift_paused", "Paused · %1 behind live", "已暂停 · 落后直播 %1"},
      {"time_shift_behind", "%1 behind live", "落后直播 %1"},
      {"guide_next", "Next", "接下来"},
      {"search", "Search", "搜索"},
      {"search_group", "Search: ", "搜索："},
      {"search_now", "On now: ", "正在播出："},
      {"search_next", "Next: ", "即将播出："},
      {"search_none", "No channel or programme found", "未找到频道或节目"},
      {"guide_address", "Programme guide", "节目指南"},
      {"guide_address_hint", "Guide address (empty: the playlist's own)",
       "指南地址（留空则用播放源自带的）"},
      {"guide_problems", "Last guide update failed:", "上次更新指南失败："},
      {"guide", "Guide", "节目单"},
      {"guide_no_information", "no information", "暂无节目信息"},
      {"guide_no_archive", "This channel has no archive", "该频道没有回看"},
      {"guide_watch_live", "watch live", "观看直播"},
      {"guide_from_start", "from the start", "从头观看"},
      {"archive_live_again", "Back to live", "已回到直播"},
      {"input_name_first", "Input Name First", "请先填写名称"},
      {"name_cannot_be_empty", "name cannot be empty", "名称不能为空"},
      {"content_cannot_be_empty", "content cannot be_empty", "内容不能为空"},
      {"content_is_incorrect", "content is incorrect", "内容不正确"},
      {"name", "name", "名称"},
      {"content_input", "content, input", "源内容，请输入"},
      {"save", "save", "保存"},
      {"add", "add", "添加"},
      {"play", "play", "播放"},
      {"edit", "edit", "编辑"},
      {"delete", "delete", "删除"},
      {"share", "share", "分享"},
      {"add_on_computer", "Please add on your computer or phone/tablet",
       "请在电脑或手机/平板上添加"},
      {"edit_on_computer", "Please edit on your computer or phone/tablet",
       "请在电脑或手机/平板上编辑"},
      {"my", "my", "我的"},
      {"favourites", "Favourites", "收藏"},
      {"recent", "Recent", "最近观看"},
      {"add_to_favourites", "Add to favourites", "加入收藏"},
      {"remove_from_favourites", "Remove from favourites", "取消收藏"},
      {"play_setting", "play-setting", "源设置"},
      {"setting", "setting", "设置"},
      {"version_update", "update", "版本更新"},
      {"update_now", "update", "立即更新"},
      {"cancel", "cancel", "取消"},
      {"exit_app", "exit", "退出"},
      {"wait_update", "wait...", "更新中，请稍后"},
      {"update_tips", "A new version has been released. Update now?", "新版本已发布。是否更新？"},
      {"update_url", "Donwload URL " + W, "请到" + W + "下载"},
      {"contact_us", "contact", "联系我们"},
      {"tips_title", "tips", "温馨提示"},
      {"contact_email", "Send Email To " + C, "请发邮件至" + C},
      {"tutorials", "Tutorials", "使用教程"},
      {"instructions", "Instructions", "使用说明"},
      {"instructions_url", W + "/instructions-en.html", W + "/instructions-cn.html"},
      {"about", "About", "关于"},
      {"delete_account", "Delete account", "注销"},
      {"delete_account_success", "delete account successful", "注销成功"},
      {"logout", "Logout", "登出"},
      {"not_logged_in", "You have not logged in yet", "您尚未登陆"},
      {"confirm_delete_account", "Account cannot be restored, delete account now?",
       "注销后不可恢复，是否注销？"},
      {"confirm_logout", "logout now?", "是否登出？"},
      {"cannot_be_null", "Cannot be null", "不能为空"},
      {"need_to_login_or_singup", "You need to login or signup!", "您需要登录或注册！"},
      {"login_or_signup", "Login/Signup", "登陆/注册"},
      {"need_to_relogin", "You need to re-login", "您需要重新登陆"},
      {"done", "Done", "确定"},
      {"enter_share_code", "Share Code", "请输入分享码"},
      {"share_code_cannnot_be_empty", "Share Code Cannot Be empty", "分享码不能为空"},
      {"share_code_is_incorrect", "Share Code is Incorrect", "分享码不正确"},
      {"refresh_channel_list_now", "Detected updates to the current playlist. \r\nReload now?",
       "检测到当前播放源有更新，\r\n是否重新加载？"},
      {"yes", "YES", "是"},
      {"no", "NO", "否"},
  };
}

}  // namespace

MessageCatalogue MessageCatalogue::build(const Settings& settings) {
  MessageCatalogue catalogue;
  QHash<QString, QString> en;
  QHash<QString, QString> zh;
  for (const Entry& e : buildEntries(settings)) {
    en.insert(QString::fromLatin1(e.key), QString::fromStdString(e.en));
    zh.insert(QString::fromLatin1(e.key), QString::fromStdString(e.zh));
  }
  catalogue.tables_.insert(QStringLiteral("en_US"), en);
  catalogue.tables_.insert(QStringLiteral("zh_CN"), zh);
  return catalogue;
}

}  // namespace velmaro
