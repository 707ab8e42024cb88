/*
 * Asks the service for the current program version, compares it with this program's and keeps the
 * address of a newer one. Check hands the request to runner_; the result comes back in
 * OnRequestFinish, where Answer fills version_, newer_ and updateUrl_ before the listeners are
 * told. OpenUpdate works from updateUrl_, so it returns false until such an answer has arrived.
 */
#include "service/update_check.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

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

namespace {

std::vector<std::string> VersionParts(const std::string& version) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = version.find('.', start);
    // With no further dot the count is npos, which takes the rest of the text. Empty parts are
    // kept: "1..2" gives "1", "" and "2", and an empty version gives one empty part.
    parts.push_back(version.substr(start, dot == std::string::npos ? dot : dot - start));
    if (dot == std::string::npos)
      return parts;
    start = dot + 1;
  }
}

bool IsNumber(const std::string& part) {
  return !part.empty() &&
         std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Sign(int value) {
  return (value > 0) - (value < 0);
}

// Two numbers of any length: without their leading zeros, the longer is the larger, and
// numbers of one length order as their texts.
int CompareNumbers(const std::string& a, const std::string& b) {
  // For a part of zeros only, find_first_not_of returns npos; min turns that into the size, so the
  // view is empty and "000" equals "0".
  const std::string_view x =
      std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
  const std::string_view y =
      std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
  if (x.size() != y.size())
    return x.size() < y.size() ? -1 : 1;
  return Sign(x.compare(y));
}

}  // namespace

int CompareVersions(const std::string& a, const std::string& b) {
  const std::vector<std::string> partsA = VersionParts(a);
  const std::vector<std::string> partsB = VersionParts(b);
  static const std::string kMissing = "0";
  for (std::size_t i = 0; i < std::max(partsA.size(), partsB.size()); ++i) {
    const std::string& x = i < partsA.size() ? partsA[i] : kMissing;
    const std::string& y = i < partsB.size() ? partsB[i] : kMissing;
    // One non-digit is enough to compare a pair as texts: "10b" sorts before "9" because '1' is
    // less than '9'. An empty part is no number either, and sorts before "0".
    const int order = IsNumber(x) && IsNumber(y) ? CompareNumbers(x, y) : Sign(x.compare(y));
    if (order != 0)
      return order;
  }
  return 0;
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
  // The callback is removed before Stop, so stopping the runner cannot report into an object that
  // is being destroyed.
  runner_.SetCallback(nullptr);
  runner_.Stop();
}

void UpdateCheck::Check() {
  // kAnswered blocks a second request too, even after a failed answer, since state_ is not set
  // back to kNotAsked.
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
  // Stored before the comparison, so OnNewVersion passes on the service's version even when
  // `found` is false.
  version_ = version;
  // Only a newer version is offered: "1.1.0.100" is newer than "1.1.0.28", "1.1.0.3"
  // is not.
  if (CompareVersions(version, programVersion_) <= 0)
    return false;
  std::string url = tool->Text("url");
  if (url.empty())
    return false;
  // Set only once an address is present, so HasNewVersion() being true means GetUpdateUrl() is not
  // empty.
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
