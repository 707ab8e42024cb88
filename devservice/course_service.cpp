/*
 * Answers a course site's JSON calls, web pages, pictures and downloads from seed data held in
 * memory, and can be told to answer badly. Install binds the routes; a handler builds its normal
 * reply and passes it to SendJson or SendFile, which take at most one queued scenario and let
 * Misbehave spoil the reply. Admin queues those scenarios and hands back the recorded requests and
 * log lines. Lessons, tokens, scenarios and records are shared between requests under lock_, which
 * handlers release before sending, since sending takes it again and may sleep. Links are built
 * from the base URL, so SetBaseUrl has to come before requests that need them.
 */
#include "course_service.h"

#include <json/writer.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>

#include "png_writer.h"

namespace devservice {
namespace {

constexpr char kJson[] = "application/json; charset=utf-8";
constexpr char kHtml[] = "text/html; charset=utf-8";
// The JSON calls send this code and text in the envelope; a web page that needs a token shows just
// the text.
constexpr char kBadTokenCode[] = "40";
constexpr char kBadTokenMessage[] = "登录已失效，请重新登录";

std::string ToText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// Each of the 32 digits carries 4 random bits, 128 in all. The remainder by 16 favours no digit,
// because the device's 32-bit range is a multiple of 16.
std::string NewToken() {
  static std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i)
    token.push_back(kHex[device() % 16]);
  return token;
}

// Converts in the server's local time zone, so the texts depend on where it runs. A result must
// fit in 64 bytes with its terminator, or strftime leaves the buffer undefined; the formats used
// here give 5 and 10 characters.
std::string FormatTime(long long seconds, const char* format) {
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  localtime_r(&time, &parts);
  char text[64];
  std::strftime(text, sizeof(text), format, &parts);
  return text;
}

// `background`: a CSS colour for the whole page, or empty.
std::string Html(const std::string& title,
                 const std::string& body,
                 const std::string& background = "") {
  // With a colour, the body loses its margin and is at least as tall as the window, so the colour
  // reaches the edges. The border-box sizing counts the padding within that height; without it the
  // page would be 16 pixels too tall and scroll.
  std::string style = background.empty() ? ""
                                         : " style=\"margin:0;padding:8px;min-height:100vh;"
                                           "box-sizing:border-box;color:#fff;background:" +
                                               background + "\"";
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body" + style + "><h1>" + title + "</h1><p>" + body +
         "</p></body></html>";
}

// The chat page's colour, a marker the room's tests look for in the chat column.
constexpr char kChatColour[] = "#2E8B57";

// Works on bytes, so a UTF-8 character becomes several escapes: "课" is E8 AF BE and gives
// "%E8%AF%BE". The loop variable must be unsigned: a negative char would be invalid for isalnum
// and would index kHex below zero.
std::string PercentEncode(const std::string& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Records as text for clients without a JSON reader: one record a line, the fields in
// the given order, each percent-encoded, separated by a blank.
std::string AsLines(const Json::Value& records, const std::vector<std::string>& fields) {
  std::string text;
  for (const Json::Value& record : records) {
    // Blanks and line ends inside a value are escaped (%20, %0A), so the separators stay
    // unambiguous. An empty or missing field still gets its separator, leaving two blanks in a
    // row, so a reader must split on single blanks to keep the positions.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0)
        text.push_back(' ');
      text += PercentEncode(record[fields[i]].asString());
    }
    text.push_back('\n');
  }
  return text;
}

// A deterministic, hardly compressible body for the network test.
std::string MakeNetworkTestFile() {
  // A 32-bit xorshift generator with a fixed start, so the file is the same on each run. The start
  // must not be zero: shifts and XORs of zero stay zero, and the body would then compress to
  // almost nothing.
  std::string bytes(kNetworkTestFileSize, '\0');
  std::uint32_t state = 0x2545F491u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

}  // namespace

// The network test file is made once here and kept. Lesson times in the seed are relative to the
// service's start, so a seed does not go out of date.
CourseService::CourseService(ServiceOptions options)
    : options_(std::move(options)), networkTestFile_(MakeNetworkTestFile()) {
  // Read once, so all lessons are placed relative to the same moment.
  const long long now = static_cast<long long>(std::time(nullptr));
  for (const Json::Value& seed : options_.seed["lessons"]) {
    Lesson lesson;
    lesson.seed = seed;
    // A negative offset gives a lesson already in progress: -10 with the default 45 minutes starts
    // 600 s before now and ends 2100 s after it.
    lesson.startSeconds = now + seed["startInMinutes"].asInt64() * 60;
    lesson.endSeconds = lesson.startSeconds + seed.get("durationMinutes", 45).asInt64() * 60;
    // The lesson's state is kept as text, "1" unless the seed says otherwise; Control changes it
    // to "2" on start and "3" on end.
    lesson.onlineText = seed.get("lessonOnLine", "1").asString();
    lessons_.push_back(std::move(lesson));
  }
  // Tokens given in the options are valid from the outset, without a login.
  for (const auto& [token, account] : options_.tokens) {
    tokens_.insert(token);
    tokenAccounts_[token] = account;
  }
  // The admin command "reset" writes this same version back, so the two places have to change
  // together.
  upgradeVersion_ = "1.1.0.28";
}

// Also rebuilds the upgrade link, replacing one set through the admin command "upgrade".
void CourseService::SetBaseUrl(const std::string& baseUrl) {
  std::lock_guard guard(lock_);
  options_.baseUrl = baseUrl;
  upgradeUrl_ = baseUrl + "/download/veltrano-setup.deb";
}

std::string CourseService::BaseUrl() {
  return options_.baseUrl;
}

// The head shared by the JSON replies; handlers add their own fields to it. The code is text, with
// "0" for success.
Json::Value CourseService::Envelope(const std::string& code, const std::string& message) {
  Json::Value reply(Json::objectValue);
  reply["retCode"] = code;
  reply["retMsg"] = message;
  return reply;
}

// Keeps both the target, with its query string as sent, and the decoded path without it, so that a
// test can check the exact parameters a client used.
void CourseService::Record(const httplib::Request& request) {
  std::lock_guard guard(lock_);
  Json::Value entry(Json::objectValue);
  entry["target"] = request.target;
  entry["path"] = request.path;
  entry["referer"] = request.get_header_value("Referer");
  entry["userAgent"] = request.get_header_value("User-Agent");
  requests_.append(entry);
}

// Takes lock_ itself, so callers ask before they enter their own locked block.
bool CourseService::TokenValid(const httplib::Request& request) {
  std::lock_guard guard(lock_);
  return tokens_.count(request.get_param_value("token")) > 0;
}

// A scenario queued for the reply's own kind goes before one queued for "any". It is removed as it
// is taken, so it spoils one reply. A drained queue stays in the map, hence the check for an empty
// one. On false the output is left untouched.
bool CourseService::TakeScenario(const std::string& kind, Scenario* scenario) {
  std::lock_guard guard(lock_);
  for (const std::string& name : {kind, std::string("any")}) {
    auto found = scenarios_.find(name);
    if (found != scenarios_.end() && !found->second.empty()) {
      *scenario = found->second.front();
      found->second.pop_front();
      return true;
    }
  }
  return false;
}

// Sends the normal body and type changed as the scenario's action says. An action it does not
// know, or an empty one, sends them unchanged; delayed replies and those SendJson has already
// edited rely on that. The content providers run after this function has returned, so they share
// ownership of the body instead of referring to the parameter.
void CourseService::Misbehave(const Scenario& scenario,
                              httplib::Response& response,
                              std::string body,
                              const char* type) {
  if (scenario.action == "http") {
    response.status = std::atoi(scenario.value.c_str());
    response.set_content("scenario status " + scenario.value, "text/plain");
  } else if (scenario.action == "redirect") {
    response.set_redirect(scenario.value);
  } else if (scenario.action == "invalid") {
    // Begins like a successful envelope and breaks off into text, so a client that merely searches
    // for the code would take it for a success.
    response.set_content("{\"retCode\": \"0\", this is not JSON", kJson);
  } else if (scenario.action == "empty") {
    response.set_content("", kJson);
  } else if (scenario.action == "body") {
    response.set_content(scenario.value, kJson);
  } else if (scenario.action == "drop") {
    // Announce the whole reply, send half of it, then drop the connection.
    auto shared = std::make_shared<std::string>(std::move(body));
    // At least 2 bytes are announced so that the reply stays short even for a tiny body: a 1-byte
    // body announces 2 and sends 1, while a 100-byte body announces 100 and sends 50.
    const std::size_t length = std::max<std::size_t>(shared->size(), 2);
    response.set_content_provider(
        length, type, [shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset == 0 && !shared->empty())
            sink.write(shared->data(), std::max<std::size_t>(shared->size() / 2, 1));
          // Returning false tells httplib to give up the transfer, which leaves the announced
          // length unfulfilled.
          return false;
        });
  } else if (scenario.action == "endless") {
    // A chunked reply that never ends: it goes on until the client hangs up.
    response.set_chunked_content_provider(type, [](std::size_t, httplib::DataSink& sink) {
      static const std::string block(64 * 1024, ' ');
      // The write fails once the client has hung up, and that result is what ends the stream.
      return sink.write(block.data(), block.size());
    });
  } else if (scenario.action == "drip") {
    // The head announces the body (padded to 64 KiB), which then arrives one byte every
    // V ms (500 by default): never still long enough to look stalled.
    auto shared = std::make_shared<std::string>(std::move(body));
    // The padding is blanks, which a JSON parser accepts after the value. At the default pace the
    // 65536 bytes take 32768 s, a little over nine hours.
    if (shared->size() < 64 * 1024)
      shared->resize(64 * 1024, ' ');
    const long interval = scenario.value.empty() ? 500 : std::atol(scenario.value.c_str());
    response.set_content_provider(
        shared->size(), type,
        [shared, interval](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // Sleeps before each byte, the first included, and holds the request's thread for as
          // long as the client stays.
          std::this_thread::sleep_for(std::chrono::milliseconds(interval));
          return sink.write(shared->data() + offset, 1);
        });
  } else if (scenario.action == "huge") {
    // The reply, then zero bytes up to V bytes in all, with that length announced.
    auto shared = std::make_shared<std::string>(std::move(body));
    // The length is never below the body's own, and a value that is not a number counts as 0. With
    // V = 1000000 and a 200-byte reply, 999800 zero bytes follow the reply.
    const std::size_t length =
        std::max<std::size_t>(std::strtoull(scenario.value.c_str(), nullptr, 10), shared->size());
    response.set_content_provider(
        length, type, [shared](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
          static const std::string zeros(64 * 1024, '\0');
          // The offset tells how much has gone out: the reply goes first, then blocks of zeros cut
          // to what is still wanted, so the total matches the announced length.
          if (offset < shared->size())
            return sink.write(shared->data() + offset, shared->size() - offset);
          return sink.write(zeros.data(), std::min(wanted, zeros.size()));
        });
  } else if (scenario.action == "nolength") {
    // The complete body as a chunked reply: nothing is missing, but the client gets no length in
    // advance. The call to done() writes the closing chunk.
    auto shared = std::make_shared<std::string>(std::move(body));
    response.set_chunked_content_provider(type, [shared](std::size_t, httplib::DataSink& sink) {
      sink.write(shared->data(), shared->size());
      sink.done();
      return true;
    });
  } else {
    response.set_content(std::move(body), type);
  }
}

// Takes the reply by value because a scenario may edit it before it becomes text. The kind names
// the scenario queue to look in.
void CourseService::SendJson(const std::string& kind,
                             const httplib::Request&,
                             httplib::Response& response,
                             Json::Value reply) {
  Scenario scenario;
  if (!TakeScenario(kind, &scenario)) {
    response.set_content(ToText(reply), kJson);
    return;
  }
  // Sleeps in this request's thread after TakeScenario has released lock_, so other requests go on
  // meanwhile.
  if (scenario.delayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(scenario.delayMs));
  if (scenario.action == "code") {
    // Changes the code and, if one was given, the message; the other fields of the normal reply
    // stay. Misbehave does not know this action and sends the edited reply whole.
    reply["retCode"] = scenario.value;
    if (!scenario.message.empty())
      reply["retMsg"] = scenario.message;
  } else if (kind == "entrance" && (scenario.action == "pages" || scenario.action == "pictures")) {
    // Replaces the page list from the seed. The lesson's id is read back from the reply built by
    // Control, so the new links belong to the same lesson.
    reply["lessonPictures"] =
        EntrancePictures(scenario, reply["lessonInfo"]["lessonId"].asString());
  }
  Misbehave(scenario, response, ToText(reply), kJson);
}

// The counterpart of SendJson for bodies that are not JSON. A "code" scenario is used up here too
// but has nothing to edit, so the file goes out unchanged.
void CourseService::SendFile(const std::string& kind,
                             const httplib::Request&,
                             httplib::Response& response,
                             std::string bytes,
                             const char* type) {
  Scenario scenario;
  if (!TakeScenario(kind, &scenario)) {
    response.set_content(std::move(bytes), type);
    return;
  }
  if (scenario.delayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(scenario.delayMs));
  Misbehave(scenario, response, std::move(bytes), type);
}

// Callers hold lock_, because the online state can change under a running request. Times go out
// twice, as milliseconds in text (1700000000 s becomes "1700000000000") and as local clock time.
Json::Value CourseService::LessonInfoJson(const Lesson& lesson) const {
  const Json::Value& seed = lesson.seed;
  Json::Value info(Json::objectValue);
  info["lessonId"] = seed["lessonId"].asString();
  info["lessonStartTimeNum"] = std::to_string(lesson.startSeconds * 1000);
  info["lessonStartTimeStr"] = FormatTime(lesson.startSeconds, "%H:%M");
  info["lessonEndTimeNum"] = std::to_string(lesson.endSeconds * 1000);
  info["lessonEndTimeStr"] = FormatTime(lesson.endSeconds, "%H:%M");
  info["lessonStartDate"] = FormatTime(lesson.startSeconds, "%Y-%m-%d");
  info["lessonTitle"] = seed["lessonTitle"].asString();
  info["courseId"] = seed["courseId"].asString();
  info["lessonOnLine"] = lesson.onlineText;
  return info;
}

// Extends the lesson information with the course fields the list needs; the entrance reply does
// without them. Callers hold lock_ here as well.
Json::Value CourseService::LessonJson(const Lesson& lesson) const {
  const Json::Value& seed = lesson.seed;
  Json::Value entry = LessonInfoJson(lesson);
  entry["coursePicture"] = options_.baseUrl + "/pic/course/" + seed["courseId"].asString() + ".png";
  entry["courseTitle"] = seed["courseTitle"].asString();
  entry["courseCode"] = seed["courseCode"].asString();
  entry["pptFlagName"] = seed.get("pptFlagName", "").asString();
  // Without a presentation named in the seed, both the name and the link are empty texts rather
  // than missing fields.
  entry["pptFlagUrl"] = seed.isMember("pptFlagName")
                            ? options_.baseUrl + "/files/" + seed["lessonId"].asString() + ".pptx"
                            : "";
  return entry;
}

// Two ways to script the page list: "pages" takes a count, so "3" links pages 1 to 3 of the
// lesson, and a value that is not a number gives an empty list; "pictures" takes paths separated
// by commas, each appended to the base URL.
Json::Value CourseService::EntrancePictures(const Scenario& scenario, const std::string& lessonId) {
  Json::Value pictures(Json::arrayValue);
  const std::string base = BaseUrl();
  if (scenario.action == "pages") {
    const long count = std::atol(scenario.value.c_str());
    for (long page = 1; page <= count; ++page)
      pictures.append(base + "/pic/page/" + lessonId + "/" + std::to_string(page) + ".png");
    return pictures;
  }
  std::size_t from = 0;
  // The last piece has no comma, so its end is the end of the text and the next start lies one
  // past it, which ends the loop. Empty pieces are skipped: "/a.png,,/b.png" gives two links.
  while (from <= scenario.value.size()) {
    std::size_t comma = scenario.value.find(',', from);
    if (comma == std::string::npos)
      comma = scenario.value.size();
    if (comma > from)
      pictures.append(base + scenario.value.substr(from, comma - from));
    from = comma + 1;
  }
  return pictures;
}

// The picture is made while pictureLock_ is held, so simultaneous requests for one key make it
// once and the later ones wait. The reference is used after the lock is released, so entries must
// not be erased or altered while the service runs.
const std::string& CourseService::CachedPicture(const std::string& key,
                                                const std::function<std::string()>& make) {
  std::lock_guard guard(pictureLock_);
  auto found = pictures_.find(key);
  if (found == pictures_.end())
    found = pictures_.emplace(key, make()).first;
  return found->second;
}

void CourseService::Login(const httplib::Request& request, httplib::Response& response) {
  const std::string account = request.get_param_value("account");
  const std::string pass = request.get_param_value("pass");
  // Starts as the refusal and is replaced when an account matches, so an unknown account and a
  // wrong password look the same to the client.
  Json::Value reply = Envelope("2", "账号或密码错误");
  for (const Json::Value& seed : options_.seed["accounts"]) {
    // Compared with the seed's hash directly, so the client has to send the password already
    // hashed.
    if (seed["account"].asString() != account || seed["passwordMd5"].asString() != pass)
      continue;
    std::string token = NewToken();
    {
      // Registered before the reply goes out, so the client can use the token at once. It stays
      // valid even if a scenario then spoils the login reply.
      std::lock_guard guard(lock_);
      tokens_.insert(token);
      tokenAccounts_[token] = account;
    }
    reply = Envelope("0", "登录成功");
    reply["token"] = token;
    reply["memberInfo"]["memberName"] = seed["memberName"].asString();
    reply["memberInfo"]["memberFace"] = options_.baseUrl + "/pic/face/" + account + ".png";
    break;
  }
  SendJson("login", request, response, reply);
}

void CourseService::CourseList(const httplib::Request& request, httplib::Response& response) {
  if (!TokenValid(request)) {
    // A refusal goes through SendJson too, and so uses up a queued "list" scenario like a normal
    // answer.
    SendJson("list", request, response, Envelope(kBadTokenCode, kBadTokenMessage));
    return;
  }
  Json::Value reply = Envelope("0", "ok");
  // Set explicitly so that a service without lessons sends [] rather than leaving the field out.
  reply["lessonList"] = Json::Value(Json::arrayValue);
  {
    std::lock_guard guard(lock_);
    for (const Lesson& lesson : lessons_)
      reply["lessonList"].append(LessonJson(lesson));
  }
  SendJson("list", request, response, reply);
}

// Serves five calls that share the token check and the lesson lookup; the kind is both the last
// part of the route and the name of the scenario queue.
void CourseService::Control(const std::string& kind,
                            const httplib::Request& request,
                            httplib::Response& response) {
  if (!TokenValid(request)) {
    SendJson(kind, request, response, Envelope(kBadTokenCode, kBadTokenMessage));
    return;
  }
  const std::string lessonId = request.get_param_value("lessonId");
  Json::Value reply = Envelope("0", "ok");
  {
    std::lock_guard guard(lock_);
    // Points into lessons_, so it is used only within this locked block. The search does not stop
    // at a match: if two seeds share an id, the later one is taken.
    Lesson* lesson = nullptr;
    for (Lesson& candidate : lessons_) {
      if (candidate.seed["lessonId"].asString() == lessonId)
        lesson = &candidate;
    }
    // Tested before the missing lesson, so log lines are kept even when their lesson id is
    // unknown.
    if (kind == "logger") {
      Json::Value line(Json::objectValue);
      line["token"] = request.get_param_value("token");
      line["lessonId"] = lessonId;
      line["username"] = request.get_param_value("username");
      line["message"] = request.get_param_value("message");
      loggerLines_.append(line);
    } else if (!lesson) {
      reply = Envelope("3", "课程不存在");
    } else if (kind == "entrance") {
      const std::string id = lesson->seed["lessonId"].asString();
      reply["videoPushUrl"] = options_.rtmpUrl + "/lesson-" + id;
      reply["videoChatUrl"] = options_.baseUrl + "/chat/" + id;
      reply["lessonInfo"] = LessonInfoJson(*lesson);
      reply["lessonPictures"] = Json::Value(Json::arrayValue);
      for (int page = 1; page <= lesson->seed.get("pages", 0).asInt(); ++page)
        reply["lessonPictures"].append(options_.baseUrl + "/pic/page/" + id + "/" +
                                       std::to_string(page) + ".png");
    } else if (kind == "start") {
      // The change is made before the reply is sent, so the lesson counts as started even if a
      // scenario drops or spoils the answer. Later lists show the new state in lessonOnLine.
      lesson->onlineText = "2";
    } else if (kind == "end") {
      lesson->onlineText = "3";
    } else if (kind == "sync") {
      // Sent as text, like the times; a seed without the number gives "0".
      reply["lessonTotalOnline"] = std::to_string(lesson->seed.get("studentsOnline", 0).asInt());
    }
  }
  SendJson(kind, request, response, reply);
}

// Asks for no token, so a client can check for a new version before logging in.
void CourseService::Upgrade(const httplib::Request& request, httplib::Response& response) {
  Json::Value reply = Envelope("0", "ok");
  {
    std::lock_guard guard(lock_);
    reply["toolInfo"]["version"] = upgradeVersion_;
    // The field is left out, not sent empty, after an admin "upgrade" without a url parameter.
    if (upgradeHasUrl_)
      reply["toolInfo"]["url"] = upgradeUrl_;
  }
  SendJson("upgrade", request, response, reply);
}

void CourseService::Picture(const std::string& kind,
                            const std::string& seed,
                            int width,
                            int height,
                            const httplib::Request& request,
                            httplib::Response& response) {
  SendFile(kind, request, response, MakePng(width, height, seed), "image/png");
}

// A refused token still gets an HTML page with the normal status, so the client has something to
// show. Both outcomes draw on the "web" scenarios, which the chat page shares.
void CourseService::Page(const std::string& title,
                         const std::string& text,
                         bool needsToken,
                         const httplib::Request& request,
                         httplib::Response& response) {
  if (needsToken && !TokenValid(request)) {
    SendFile("web", request, response, Html("请重新登录", kBadTokenMessage), kHtml);
    return;
  }
  SendFile("web", request, response, Html(title, text), kHtml);
}

void CourseService::Admin(const std::string& what,
                          const httplib::Request& request,
                          httplib::Response& response) {
  // Held for the whole command, so nothing called below may take lock_ again. The reply is
  // therefore set directly instead of through SendJson, which also keeps scenarios from spoiling
  // the admin calls.
  std::lock_guard guard(lock_);
  Json::Value reply = Envelope("0", "ok");
  if (what == "scenario") {
    Scenario scenario;
    scenario.action = request.get_param_value("action");
    scenario.value = request.get_param_value("value");
    scenario.message = request.get_param_value("message");
    scenario.delayMs = std::atol(request.get_param_value("delay").c_str());
    // A pure delay becomes a scenario without an action: value=3000 waits 3 s and then sends the
    // normal reply. Other actions take their wait from the separate "delay" parameter.
    if (scenario.action == "delay") {
      scenario.delayMs = std::atol(scenario.value.c_str());
      scenario.action.clear();
    }
    // One copy is queued per reply to be spoiled, so count=3 affects the next three of that kind.
    // A count of 0 queues nothing and still reports how many are pending.
    int count =
        request.has_param("count") ? std::atoi(request.get_param_value("count").c_str()) : 1;
    auto& queue = scenarios_[request.get_param_value("kind")];
    for (int i = 0; i < count; ++i)
      queue.push_back(scenario);
    reply["pending"] = static_cast<int>(queue.size());
  } else if (what == "logger" || what == "requests") {
    const Json::Value& records = what == "logger" ? loggerLines_ : requests_;
    if (request.get_param_value("format") == "lines") {
      response.set_content(
          AsLines(records, what == "logger" ? std::vector<std::string>{"token", "lessonId",
                                                                       "username", "message"}
                                            : std::vector<std::string>{"target", "referer"}),
          "text/plain; charset=utf-8");
      return;
    }
    reply[what == "logger" ? "lines" : "requests"] = records;
  } else if (what == "upgrade") {
    upgradeVersion_ = request.get_param_value("version");
    // Tests whether the parameter is there, not whether it has text: an empty url is sent to
    // clients as an empty field, a missing one removes the field.
    upgradeHasUrl_ = request.has_param("url");
    upgradeUrl_ = request.get_param_value("url");
  } else if (what == "reset") {
    // Forgets scenarios, records and upgrade settings. Tokens, lesson states and cached pictures
    // stay, so a client remains logged in and a started lesson remains started.
    scenarios_.clear();
    loggerLines_ = Json::Value(Json::arrayValue);
    requests_ = Json::Value(Json::arrayValue);
    upgradeVersion_ = "1.1.0.28";
    upgradeHasUrl_ = true;
    upgradeUrl_ = options_.baseUrl + "/download/veltrano-setup.deb";
  } else {
    response.status = 404;
    return;
  }
  response.set_content(ToText(reply), kJson);
}

// The handlers capture this object by pointer, so it must outlive the server.
void CourseService::Install(httplib::Server& server) {
  // Runs before routing, so requests that match no route are recorded as well. Admin calls are
  // left out, so a test reading the record does not find its own queries in it. Unhandled lets the
  // normal routing carry on.
  server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    if (request.path.rfind("/admin/", 0) != 0)
      Record(request);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get("/web/main/member/login_by_tool",
             [this](const httplib::Request& q, httplib::Response& r) { Login(q, r); });
  server.Get("/web/tool/course/list",
             [this](const httplib::Request& q, httplib::Response& r) { CourseList(q, r); });
  for (const char* kind : {"entrance", "start", "end", "sync", "logger"}) {
    // Each handler captures its own copy of the name, since the loop's variable is gone by the
    // time a request arrives.
    std::string name = kind;
    server.Get(
        "/web/tool/control/" + name,
        [this, name](const httplib::Request& q, httplib::Response& r) { Control(name, q, r); });
  }
  server.Get("/web/tool/usage/upgrade",
             [this](const httplib::Request& q, httplib::Response& r) { Upgrade(q, r); });
  // Registration and the lost-password page are for people who are not logged in, so they skip the
  // token check that the help and settings pages make.
  server.Get("/static/v1.0/html/reg.shtml",
             [this](const httplib::Request& q, httplib::Response& r) {
               Page("注册", "本地课程服务的演示注册页。", false, q, r);
             });
  server.Get("/static/v1.0/html/lost.shtml",
             [this](const httplib::Request& q, httplib::Response& r) {
               Page("找回密码", "本地课程服务的演示找回密码页。", false, q, r);
             });
  server.Get("/web/tool/usage/info", [this](const httplib::Request& q, httplib::Response& r) {
    Page("帮助", "本地课程服务的帮助页。", true, q, r);
  });
  server.Get("/my/setting/info/index", [this](const httplib::Request& q, httplib::Response& r) {
    Page("个人设置", "本地课程服务的个人设置页。", true, q, r);
  });
  server.Get(R"(/chat/(\w+))", [this](const httplib::Request& q, httplib::Response& r) {
    SendFile("web", q, r,
             Html("课堂聊天", "第 " + q.matches[1].str() + " 课的聊天区。", kChatColour), kHtml);
  });
  server.Get("/download.zip", [this](const httplib::Request& q, httplib::Response& r) {
    // The body is passed by value, so each download works on a copy and a scenario cannot damage
    // the kept file.
    SendFile("download", q, r, networkTestFile_, "application/zip");
  });
  server.Get(R"(/pic/face/([\w-]+)\.png)", [this](const httplib::Request& q, httplib::Response& r) {
    Picture("face", "face" + q.matches[1].str(), 96, 96, q, r);
  });
  server.Get(R"(/pic/course/([\w-]+)\.png)",
             [this](const httplib::Request& q, httplib::Response& r) {
               Picture("picture", "course" + q.matches[1].str(), 200, 120, q, r);
             });
  // Course pictures in folders of their own, for lessons whose pictures share a name.
  server.Get(R"(/pic/course/([\w-]+)/([\w-]+)\.png)", [this](const httplib::Request& q,
                                                             httplib::Response& r) {
    // The folder is part of the seed text, so pictures with the same file name in different
    // folders are asked for with different seeds.
    Picture("picture", "course" + q.matches[1].str() + "/" + q.matches[2].str(), 200, 120, q, r);
  });
  server.Get(
      R"(/pic/page/(\w+)/(\d+)\.png)", [this](const httplib::Request& q, httplib::Response& r) {
        SendFile("page", q, r,
                 MakeSlidePng(640, 360, q.matches[1].str(), std::atoi(q.matches[2].str().c_str())),
                 "image/png");
      });
  // Hostile pictures for the page lists of tests: one that declares a size it does not
  // hold, a real all-black one of any size, and a real coloured one of a moderate size.
  server.Get(R"(/pic/bomb/(\d{1,5})x(\d{1,5})\.png)",
             [this](const httplib::Request& q, httplib::Response& r) {
               // The pattern admits at most five digits, so the conversions cannot overflow an
               // int.
               SendFile("page", q, r,
                        MakeDeclaredOnlyPng(std::atoi(q.matches[1].str().c_str()),
                                            std::atoi(q.matches[2].str().c_str())),
                        "image/png");
             });
  server.Get(R"(/pic/black/(\d{1,5})x(\d{1,5})\.png)",
             [this](const httplib::Request& q, httplib::Response& r) {
               const int width = std::atoi(q.matches[1].str().c_str());
               const int height = std::atoi(q.matches[2].str().c_str());
               // Made once per size and kept. The "black" prefix is added to the path that serves
               // as the key.
               SendFile("page", q, r,
                        CachedPicture("black" + q.matches[0].str(),
                                      [&] { return MakeBlackPng(width, height); }),
                        "image/png");
             });
  server.Get(R"(/pic/sized/(\d{1,4})x(\d{1,4})\.png)", [this](const httplib::Request& q,
                                                              httplib::Response& r) {
    const int width = std::atoi(q.matches[1].str().c_str());
    const int height = std::atoi(q.matches[2].str().c_str());
    // Four digits a side keep the product within an int (9999 × 9999 = 99980001). 5000 × 5000 is
    // still accepted, 9999 × 2501 is not. This 404 is sent before SendFile, so no scenario is used
    // up.
    if (width < 1 || height < 1 || width * height > 5000 * 5000) {
      r.status = 404;
      return;
    }
    SendFile("page", q, r,
             CachedPicture(q.matches[0].str(), [&] { return MakePng(width, height, "sized"); }),
             "image/png");
  });
  server.Get(R"(/admin/(\w+))", [this](const httplib::Request& q, httplib::Response& r) {
    Admin(q.matches[1].str(), q, r);
  });
}

}  // namespace devservice
