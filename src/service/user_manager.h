// UserManager: the teacher's identity for the whole process: account, the service
// token every other request carries, member name and picture, and the last message of
// the service. The course-list process signs in and out through it; the room process
// fills it from its command line. Listeners (ILoginEvent) are borrowed.
//
// Threads: the UI thread only (it needs that thread's MessageLoop); events fire there.
#pragma once

#include <string>

#include "base/event_handler_list.h"
#include "service/request_runner.h"
#include "service/service_setup.h"

class UserManager;

class ILoginEvent {
 public:
  virtual ~ILoginEvent() = default;
  virtual void OnLoginFinish(UserManager* manager, bool ok) = 0;
  virtual void OnLogout(UserManager* manager) = 0;
  virtual void OnDownFace(UserManager* manager, bool ok) = 0;
};

class DefaultLoginEvent : public ILoginEvent {
 public:
  void OnLoginFinish(UserManager*, bool) override {}
  void OnLogout(UserManager*) override {}
  void OnDownFace(UserManager*, bool) override {}
};

class UserManager : public EventHandlerList<ILoginEvent>, public DefaultRequestRunnerCallback {
 public:
  // The process-wide instance, made on first use from the installation's settings.
  static UserManager& Instance();

  explicit UserManager(ServiceSetup setup);
  ~UserManager() override;

  // Queues the login: the account is stored at once, the password (UTF-8) is converted
  // to the service's code page and only its MD5 is sent. Ends in "OnLoginFinish".
  bool Login(const std::string& account, const std::string& password);
  // Forgets account, token and member data (not the message); fires "OnLogout".
  void Logout();

  std::string GetAccount() const { return account_; }
  std::string GetToken() const { return token_; }
  std::string GetFacePath() const { return facePath_; }
  std::string GetMemberName() const { return memberName_; }
  std::string GetMessage() const { return message_; }

  void SetAccount(const std::string& account) { account_ = account; }
  void SetToken(const std::string& token) { token_ = token; }
  void SetMemberName(const std::string& name) { memberName_ = name; }

  // The digest the login sends for `password` under the configured code page.
  std::string PasswordDigest(const std::string& password) const;

  RequestRunner& runner() { return runner_; }

 protected:
  void OnRequestFinish(int status, const std::string& reply, const std::any& context) override;
  void OnDownloadFinish(int status, const std::string& localPath, const std::any& context) override;

 private:
  ServiceSetup setup_;
  std::string account_;
  std::string token_;
  std::string faceUrl_;
  std::string facePath_;
  std::string memberName_;
  std::string message_;
  RequestRunner runner_;
};
