// The local course service: every address of the catalogue on one cpp-httplib
// server, with demo accounts and lessons from a JSON seed file, tokens issued at login
// and checked on every request that carries one, generated pictures, the network test
// file, the logger's lines kept for tests, and scenario controls under /admin/ with
// which a test makes the next reply of a kind fail in a chosen way. Handlers run on
// the server's pool threads; the state is guarded by one lock.
#pragma once

#include <httplib.h>
#include <json/value.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace devservice {

inline constexpr std::size_t kNetworkTestFileSize = 6289221;

struct ServiceOptions {
  std::string baseUrl;  // "http://127.0.0.1:port", known once the port is bound
  std::string rtmpUrl = "rtmp://127.0.0.1:1935/live";
  Json::Value seed;
  std::map<std::string, std::string> tokens;  // token → account, valid from the start
};

class CourseService {
 public:
  explicit CourseService(ServiceOptions options);
  void SetBaseUrl(const std::string& baseUrl);
  void Install(httplib::Server& server);

 private:
  struct Lesson {
    Json::Value seed;
    long long startSeconds = 0;
    long long endSeconds = 0;
    std::string onlineText;
  };
  // One prepared misbehaviour for the next reply of a kind.
  struct Scenario {
    std::string action;  // code, http, drop, invalid, empty, nolength, body, redirect,
                         // endless, drip, huge, pages, pictures (delay: delayMs)
    std::string value;
    std::string message;
    long delayMs = 0;
  };

  // Reply building.
  void SendJson(const std::string& kind,
                const httplib::Request& request,
                httplib::Response& response,
                Json::Value reply);
  void SendFile(const std::string& kind,
                const httplib::Request& request,
                httplib::Response& response,
                std::string bytes,
                const char* type);
  bool TakeScenario(const std::string& kind, Scenario* scenario);
  static void Misbehave(const Scenario& scenario,
                        httplib::Response& response,
                        std::string body,
                        const char* type);
  void Record(const httplib::Request& request);
  // Null reply when the token is valid, else the refusal.
  bool TokenValid(const httplib::Request& request);
  static Json::Value Envelope(const std::string& code, const std::string& message);
  Json::Value LessonJson(const Lesson& lesson) const;
  Json::Value LessonInfoJson(const Lesson& lesson) const;
  // The page pictures a "pages" or "pictures" scenario puts in an entrance reply.
  Json::Value EntrancePictures(const Scenario& scenario, const std::string& lessonId);
  // A generated picture, made once per service run (the large ones take a while).
  const std::string& CachedPicture(const std::string& key,
                                   const std::function<std::string()>& make);
  std::string BaseUrl();

  // Handlers.
  void Login(const httplib::Request& request, httplib::Response& response);
  void CourseList(const httplib::Request& request, httplib::Response& response);
  void Control(const std::string& kind,
               const httplib::Request& request,
               httplib::Response& response);
  void Upgrade(const httplib::Request& request, httplib::Response& response);
  void Picture(const std::string& kind,
               const std::string& seed,
               int width,
               int height,
               const httplib::Request& request,
               httplib::Response& response);
  void Page(const std::string& title,
            const std::string& text,
            bool needsToken,
            const httplib::Request& request,
            httplib::Response& response);
  void Admin(const std::string& what, const httplib::Request& request, httplib::Response& response);

  std::mutex lock_;
  ServiceOptions options_;
  std::vector<Lesson> lessons_;
  std::set<std::string> tokens_;
  std::map<std::string, std::string> tokenAccounts_;
  std::map<std::string, std::deque<Scenario>> scenarios_;
  Json::Value loggerLines_{Json::arrayValue};
  Json::Value requests_{Json::arrayValue};
  std::string upgradeVersion_;
  std::string upgradeUrl_;
  bool upgradeHasUrl_ = true;
  std::string networkTestFile_;

  std::mutex pictureLock_;  // guards pictures_ alone, held while one is made
  std::map<std::string, std::string> pictures_;
};

}  // namespace devservice
