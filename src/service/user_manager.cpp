/*
 * Signs the teacher in and out and holds the resulting identity. Login sends the account and the
 * password digest through runner_; OnRequestFinish stores the message, token and member data from
 * the reply, then reports OnLoginFinish. A picture address in the reply starts a download on the
 * same runner, whose outcome arrives separately in OnDownloadFinish and goes out as OnDownFace.
 */
#include "service/user_manager.h"

#include "platform/debug_log.h"
#include "service/code_page.h"
#include "service/md5.h"
#include "service/service_reply.h"

UserManager& UserManager::Instance() {
  static UserManager instance(LoadServiceSetup());
  return instance;
}

// token_ reads the member setup_, not the parameter, which has been moved from; this needs setup_
// to stay declared before token_.
UserManager::UserManager(ServiceSetup setup)
    : setup_(std::move(setup)), token_(setup_.initialToken) {
  runner_.SetCallback(this);
}

UserManager::~UserManager() {
  runner_.SetCallback(nullptr);
  runner_.Stop();
}

std::string UserManager::PasswordDigest(const std::string& password) const {
  std::optional<std::string> bytes = ConvertFromUtf8(password, setup_.passwordCodePage);
  if (!bytes) {
    platform::DebugLog("service", "unknown password code page %s, hashing UTF-8",
                       setup_.passwordCodePage.c_str());
    bytes = password;
  }
  return Md5Hex(*bytes);
}

bool UserManager::Login(const std::string& account, const std::string& password) {
  account_ = account;
  return runner_.Request(setup_.addresses.Login(account, PasswordDigest(password)));
}

// The token becomes empty here; it does not fall back to the configured initial token.
void UserManager::Logout() {
  account_.clear();
  token_.clear();
  faceUrl_.clear();
  facePath_.clear();
  memberName_.clear();
  Notify(&ILoginEvent::OnLogout, this);
}

void UserManager::OnRequestFinish(int status, const std::string& reply, const std::any&) {
  std::optional<ReplyObject> root;
  if (status == HttpStatusOk && !reply.empty())
    root = DecodeReply(reply);
  if (!root) {
    Notify(&ILoginEvent::OnLoginFinish, this, false);
    return;
  }
  // Taken before the code is checked, so a listener told of a refused login can already read the
  // service's reason with GetMessage().
  if (std::string message = root->Text("retMsg", "ok"); !message.empty())
    message_ = message;
  if (!IsSuccessCode(root->Text("retCode", "1"))) {
    Notify(&ILoginEvent::OnLoginFinish, this, false);
    return;
  }
  // An empty token, name or picture address in the reply leaves the earlier value in place.
  if (std::string token = root->Text("token"); !token.empty())
    token_ = token;
  if (std::optional<ReplyObject> member = root->Object("memberInfo")) {
    if (std::string name = member->Text("memberName"); !name.empty())
      memberName_ = name;
    if (std::string face = member->Text("memberFace"); !face.empty()) {
      faceUrl_ = face;
      runner_.Download(face, LocalPicturePath(setup_.dataFolder, face));
    }
  }
  Notify(&ILoginEvent::OnLoginFinish, this, true);
}

void UserManager::OnDownloadFinish(int status, const std::string& localPath, const std::any&) {
  // A failed download keeps the previous path.
  if (status == HttpStatusOk)
    facePath_ = localPath;
  Notify(&ILoginEvent::OnDownFace, this, status == HttpStatusOk);
}
