#include "service/update_check.h"

#include <cctype>

#include "platform/process/open_uri.h"
#include "service/service_reply.h"

bool IsWebAddress(const std::string& address) {
  auto colon = address.find("://");
  if (colon == std::string::npos)
    return false;
  std::string scheme;
  for (char c : address.substr(0, colon))
    scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return scheme == "http" || scheme == "https";
}

UpdateCheck& UpdateCheck::Instance() {
  static UpdateCheck instance(LoadServiceSetup());
  return instance;
}

UpdateCheck::UpdateCheck(ServiceSetup setup, std::string programVersion)
    : setup_(std::move(setup)), programVersion_(std::move(programVersion)) {
  runner_.SetCallback(this);
}

UpdateCheck::~UpdateCheck() {
  runner_.SetCallback(nullptr);
  runner_.Stop();
}

void UpdateCheck::Check() {
  if (state_ != kNotAsked)
    return;
  runner_.Request(setup_.addresses.Upgrade());
  state_ = kAsked;
}

bool UpdateCheck::OpenUpdate() {
  if (!IsWebAddress(updateUrl_))
    return false;
  return platform::OpenWithDefaultHandler(updateUrl_);
}

bool UpdateCheck::Answer(int status, const std::string& reply) {
  if (status != HttpStatusOk || reply.empty())
    return false;
  std::optional<ReplyObject> root = DecodeReply(reply);
  if (!root || !IsSuccessCode(root->Text("retCode", "1")))
    return false;
  std::optional<ReplyObject> tool = root->Object("toolInfo");
  if (!tool)
    return false;
  std::string version = tool->Text("version");
  if (version.empty())
    return false;
  version_ = version;
  // Versions compare as texts, character by character: "1.1.0.3" is newer than
  // "1.1.0.28", "1.1.0.100" is not.
  if (programVersion_ >= version)
    return false;
  std::string url = tool->Text("url");
  if (url.empty())
    return false;
  newer_ = true;
  updateUrl_ = url;
  return true;
}

void UpdateCheck::OnRequestFinish(int status, const std::string& reply, const std::any&) {
  bool found = Answer(status, reply);
  // Answered also when nobody listens yet, so a later about dialog shows the answer.
  state_ = kAnswered;
  Notify(&IUpdateCheckEvent::OnNewVersion, this, found, version_);
}
