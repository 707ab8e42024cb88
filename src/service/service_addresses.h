// ServiceAddresses: the catalogue of every course-service address the program uses,
// built from the installation's three hosts (each "http://host[:port]" or https).
// Query values are percent-encoded, so a log text with blanks, "=" or "&" arrives as
// it was written. A plain value; any thread.
#pragma once

#include <string>

#include "base/version.h"

class ServiceAddresses {
 public:
  ServiceAddresses() = default;
  ServiceAddresses(std::string serviceHost, std::string webHost, std::string downloadHost);

  // Service host.
  std::string Login(const std::string& account,
                    const std::string& passwordDigest,
                    const std::string& version = kProgramVersion) const;
  std::string CourseList(const std::string& token) const;
  std::string Entrance(const std::string& token, const std::string& lessonId) const;
  std::string Start(const std::string& token, const std::string& lessonId) const;
  std::string End(const std::string& token, const std::string& lessonId) const;
  std::string Sync(const std::string& token, const std::string& lessonId) const;
  std::string Logger(const std::string& token,
                     const std::string& lessonId,
                     const std::string& username,
                     const std::string& message) const;
  std::string Upgrade() const;
  // Service web host (pages opened in the browser).
  std::string RegisterPage() const;
  std::string LostPasswordPage() const;
  std::string HelpPage(const std::string& token) const;
  std::string SettingsPage(const std::string& token) const;
  // Download host.
  std::string NetworkTestFile() const;

  const std::string& serviceHost() const { return serviceHost_; }

 private:
  std::string ControlReport(const char* name,
                            const std::string& token,
                            const std::string& lessonId) const;

  std::string serviceHost_;
  std::string webHost_;
  std::string downloadHost_;
};

// RFC 3986 percent-encoding of a query value (unreserved characters stay).
std::string EncodeQueryValue(const std::string& value);
