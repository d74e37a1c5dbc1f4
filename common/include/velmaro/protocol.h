#pragma once

#include <array>
#include <string>
#include <string_view>

// The player's API as both ends speak it: every operation's path under the API
// root, the names of the form fields and answer members, the origin of a play
// source and the fixed answer texts. The client, the server, the fuzz targets
// and the tests take them from here, so a name is written once.
namespace velmaro::protocol {

// Operation paths, relative to the API root.
namespace op {
inline constexpr char kUserSignup[] = "user/signup";
inline constexpr char kUserLogin[] = "user/login";
inline constexpr char kUserVerifyCode[] = "user/verify_code";
inline constexpr char kUserResetPass[] = "user/reset_pass";
inline constexpr char kUserCheck[] = "user/check";
inline constexpr char kUserDeleteAccount[] = "user/delete_account";
// The player writes this one as "/sts_token"; the address join collapses the
// doubled "/", so both reach the same place.
inline constexpr char kStsToken[] = "sts_token";
inline constexpr char kList[] = "my_channel_list/list";
inline constexpr char kDelete[] = "my_channel_list/delete";
inline constexpr char kAddFromUrl[] = "my_channel_list/add_from_url";
inline constexpr char kAddFromFile[] = "my_channel_list/add_from_file";
inline constexpr char kAddFromShare[] = "my_channel_list/add_from_share";
inline constexpr char kEditName[] = "my_channel_list/edit_name";
inline constexpr char kEditFromFile[] = "my_channel_list/edit_from_file";
inline constexpr char kCheckFileMd5[] = "my_channel_list/check_file_md5";
// Favourites are kept with the account so that they follow the user to every device.
inline constexpr char kFavouriteList[] = "my_favourite/list";
inline constexpr char kFavouriteAdd[] = "my_favourite/add";
inline constexpr char kFavouriteDelete[] = "my_favourite/delete";
}  // namespace op

// Every operation above; the fuzz target picks from it by index, so new ones go last.
inline constexpr std::array<std::string_view, 18> kOperations = {
    op::kUserSignup,   op::kUserLogin,         op::kUserVerifyCode, op::kUserResetPass,
    op::kUserCheck,    op::kUserDeleteAccount, op::kStsToken,       op::kList,
    op::kDelete,       op::kAddFromUrl,        op::kAddFromFile,    op::kAddFromShare,
    op::kEditName,     op::kEditFromFile,      op::kCheckFileMd5,   op::kFavouriteList,
    op::kFavouriteAdd, op::kFavouriteDelete};

namespace field {
// The envelope every call carries after its own fields, in this order.
inline constexpr char kPlatform[] = "platform";
inline constexpr char kUid[] = "uid";
inline constexpr char kDevice[] = "device";
inline constexpr char kVersion[] = "version";
inline constexpr char kTimestamp[] = "timestamp";
inline constexpr char kSign[] = "sign";

// Fields of the operations' own forms.
inline constexpr char kAccount[] = "account";
inline constexpr char kPass[] = "pass";
inline constexpr char kAction[] = "action";
inline constexpr char kVerifyCode[] = "verify_code";
inline constexpr char kUserId[] = "user_id";
inline constexpr char kMyChannelListId[] = "my_channel_list_id";
inline constexpr char kFrom[] = "from";
inline constexpr char kName[] = "name";
inline constexpr char kUrl[] = "url";
inline constexpr char kContent[] = "content";
inline constexpr char kFileMd5[] = "file_md5";
inline constexpr char kMd5[] = "md5";  // check_file_md5 from the edit screen
inline constexpr char kShareCode[] = "share_code";
inline constexpr char kChannelListId[] = "channel_list_id";  // a favourite's play source
inline constexpr char kGroup[] = "group";

// Members of the answers.
inline constexpr char kSucceed[] = "succeed";
inline constexpr char kErrorDesc[] = "error_desc";
inline constexpr char kUser[] = "user";
inline constexpr char kUpdate[] = "update";
inline constexpr char kUpdateUrl[] = "update_url";
inline constexpr char kForcedUpdate[] = "forced_update";
inline constexpr char kUpdateType[] = "update_type";
inline constexpr char kKickOut[] = "kick_out";
inline constexpr char kMyChannelLists[] = "my_channel_lists";
inline constexpr char kMyChannelList[] = "my_channel_list";
inline constexpr char kFileExist[] = "file_exist";
inline constexpr char kFileUrl[] = "file_url";
inline constexpr char kStsToken[] = "sts_token";
inline constexpr char kFavourites[] = "favourites";
inline constexpr char kFavourite[] = "favourite";  // the entry my_favourite/add made or found
inline constexpr char kCreatedAt[] = "created_at";

// Members of a play-source record besides the form fields above.
inline constexpr char kId[] = "id";
inline constexpr char kState[] = "state";
}  // namespace field

// The only action user/verify_code knows.
inline constexpr char kActionResetPass[] = "reset_pass";

// How a play source was added: its `from`, sent when it is made and kept in its record.
enum class Origin : int { Url = 1, LocalFile = 2, ShareCode = 3 };

constexpr int code(Origin origin) { return static_cast<int>(origin); }
// The field's value as the form carries it.
inline std::string originText(Origin origin) { return std::to_string(code(origin)); }

// The error_desc of a call whose uid names no live session. The player ends
// such calls silently; every other refusal is a text for the user.
inline constexpr char kNoSession[] = "Nosession";

}  // namespace velmaro::protocol
