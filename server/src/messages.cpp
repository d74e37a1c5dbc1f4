/*
 * Turns a Msg and a language into the text a client shows, taken from one fixed table of English
 * and Chinese pairs, with the first %s filled from the caller's detail.
 */
#include "messages.h"

#include <array>
#include <utility>

namespace velmaro {

// Looks only at the first two characters, ignoring case: "zh-CN,zh;q=0.9" gives Zh.
// "en-US,zh;q=0.8" gives En, because Chinese is not listed first. Anything shorter than two
// characters gives En.
Lang langFromHeader(std::string_view h) {
  return (h.size() >= 2 && (h[0] == 'z' || h[0] == 'Z') && (h[1] == 'h' || h[1] == 'H')) ? Lang::Zh
                                                                                         : Lang::En;
}

std::string message(Msg m, Lang lang, std::string_view detail) {
  using Pair = std::pair<const char*, const char*>;
  // Indexed by the Msg value, so the rows must stay in the enum's declaration order. Adding a Msg
  // without a matching row makes at() throw std::out_of_range.
  static constexpr std::array<Pair, 34> kTexts = {{
      {"Invalid request", "请求无效"},
      {"The request must be a multipart form", "请求必须是 multipart 表单"},
      {"Missing parameter: %s", "缺少参数：%s"},
      {"Parameter too long: %s", "参数过长：%s"},
      {"Parameter is not valid text: %s", "参数不是有效文本：%s"},
      {"Parameter given twice: %s", "参数重复：%s"},
      {"Invalid request signature", "请求签名无效"},
      {"Request time out of range, please check the device clock", "请求时间无效，请检查设备时间"},
      {"Unknown operation", "未知操作"},
      {"Server error, please try again later", "服务器错误，请稍后再试"},
      {"Server busy, please try again in a moment", "服务器繁忙，请稍后再试"},
      {"username is incorrect", "用户名不正确"},
      {"Invalid password", "密码格式不正确"},
      {"This account already exists", "该账号已存在"},
      {"Account or password is incorrect", "账号或密码错误"},
      {"Too many failed attempts, please try again in %s minutes",
       "尝试次数过多，请 %s 分钟后再试"},
      {"Please wait a minute before requesting another code", "请一分钟后再获取验证码"},
      {"Verification code is incorrect or has expired", "验证码错误或已过期"},
      {"Unsupported action", "不支持的操作"},
      {"You can only delete your own account", "只能注销自己的账号"},
      {"Input Name First", "请先填写名称"},
      {"The name is too long", "名称过长"},
      {"Only http and https addresses are supported", "仅支持 http 和 https 地址"},
      {"Invalid source origin", "播放源来源无效"},
      {"At most %s play sources per account", "每个账号最多 %s 个播放源"},
      {"Play source not found", "播放源不存在"},
      {"A share code is 4 to 10 digits", "分享码为 4 到 10 位数字"},
      {"Share code not found", "分享码不存在"},
      {"Invalid file digest", "文件摘要无效"},
      {"file content cannot be empty", "文件内容不能为空"},
      {"Invalid play source id", "播放源编号无效"},
      {"At most %s favourites per account", "每个账号最多 %s 个收藏"},
      {"The group name is too long (at most %s characters)", "分组名称过长（最多 %s 个字符）"},
      {"The channel name is too long (at most %s characters)", "频道名称过长（最多 %s 个字符）"},
  }};
  const Pair& p = kTexts.at(static_cast<size_t>(m));
  std::string text = lang == Lang::Zh ? p.second : p.first;
  // Only the first %s is replaced, and detail goes in unchanged. For example, TooManyAttempts (row
  // 15) with detail "5" gives "Too many failed attempts, please try again in 5 minutes". Texts
  // without %s ignore detail.
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, detail);
  return text;
}

}  // namespace velmaro
