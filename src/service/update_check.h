// UpdateCheck: asks the service once per process whether a newer version of the
// program exists, and opens its address in the user's browser on request. Listeners
// (IUpdateCheckEvent) are borrowed; the about dialog removes itself when it closes.
//
// Threads: the UI thread only; events fire there.
#pragma once

#include <string>

#include "base/event_handler_list.h"
#include "service/request_runner.h"
#include "service/service_setup.h"

class UpdateCheck;

class IUpdateCheckEvent {
 public:
  virtual ~IUpdateCheckEvent() = default;
  // `version` lives for the call only.
  virtual void OnNewVersion(UpdateCheck* check, bool found, const std::string& version) = 0;
  virtual void OnDownUpdateFileFinish(UpdateCheck* check, bool ok, const std::string& path) = 0;
};

class DefaultUpdateCheckEvent : public IUpdateCheckEvent {
 public:
  void OnNewVersion(UpdateCheck*, bool, const std::string&) override {}
  void OnDownUpdateFileFinish(UpdateCheck*, bool, const std::string&) override {}
};

class UpdateCheck : public EventHandlerList<IUpdateCheckEvent>,
                    public DefaultRequestRunnerCallback {
 public:
  enum State { kNotAsked = 1, kAsked = 2, kAnswered = 3 };

  static UpdateCheck& Instance();

  // `programVersion` is the version compared against the answer.
  explicit UpdateCheck(ServiceSetup setup, std::string programVersion = kProgramVersion);
  ~UpdateCheck() override;

  // Sends the question, only the first time.
  void Check();
  int GetState() const { return state_; }
  bool HasNewVersion() const { return newer_; }
  std::string GetUpdateUrl() const { return updateUrl_; }
  // Opens the update address in the default browser (no shell). Only http and https
  // addresses are opened; false otherwise or when nothing could be started.
  bool OpenUpdate();

  RequestRunner& runner() { return runner_; }

 protected:
  void OnRequestFinish(int status, const std::string& reply, const std::any& context) override;

 private:
  bool Answer(int status, const std::string& reply);

  ServiceSetup setup_;
  std::string programVersion_;
  int state_ = kNotAsked;
  bool newer_ = false;
  RequestRunner runner_;
  std::string version_;
  std::string updateUrl_;
};

// True for an address whose scheme is http or https (any letter case).
bool IsWebAddress(const std::string& address);

// Orders two version texts: negative when `a` is older than `b`, 0 when they are the
// same version, positive when `a` is newer. They are compared part by part (parts end at
// dots): two parts of decimal digits as numbers ("1.1.0.100" after "1.1.0.28"), any
// other pair as texts, byte by byte; a missing part counts as "0" ("1.1" is "1.1.0.0").
int CompareVersions(const std::string& a, const std::string& b);
