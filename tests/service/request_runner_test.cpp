// The request runner and its exchanges against the local course service over real
// HTTP on loopback.
#include "service/request_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "service/loop_util.h"
#include "support/canned_http_server.h"
#include "support/course_service.h"

namespace {

using service_test::RunUntil;

// Drives the request runner over real sockets, against the shared course service or against a
// server that sends prepared raw replies. A request waits in the runner's queue, and its
// completion reaches Recorder only while the test runs the message loop, so each test queues work,
// waits for a number of results and then looks at them. The int passed as context comes back as
// the tag that links a result to its request. Scenarios change the next reply of their kind, so
// the order of setting and queuing matters. Download tests also compare the folder's content, to
// catch files left behind.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The process's peak resident memory so far (VmHWM), in KiB.
long PeakMemoryKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // Skips the six characters of the label; atol passes over the blanks and stops at the unit.
    if (line.rfind("VmHWM:", 0) == 0)
      return std::atol(line.c_str() + 6);
  }
  return -1;
}

// One completion, text request or download, with the thread it was reported on.
struct Finished {
  int status = 0;
  std::string body;  // text requests: the reply; downloads: the local path
  // Stays -1 when the request carried no int as its context.
  int tag = -1;
  bool download = false;
  std::thread::id thread;
};

// Puts both kinds of completion into one list, so their order relative to each other can be
// checked as well.
class Recorder : public DefaultRequestRunnerCallback {
 public:
  void OnRequestFinish(int status, const std::string& reply, const std::any& context) override {
    Add(status, reply, context, false);
  }
  void OnDownloadFinish(int status, const std::string& path, const std::any& context) override {
    Add(status, path, context, true);
  }
  std::vector<Finished> results;

 private:
  void Add(int status, const std::string& text, const std::any& context, bool download) {
    // The pointer form of any_cast gives null for an empty or different context, where the other
    // form would throw.
    const int* tag = std::any_cast<int>(&context);
    results.push_back({status, text, tag ? *tag : -1, download, std::this_thread::get_id()});
  }
};

class RequestRunnerTest : public ::testing::Test {
 protected:
  // One service serves the whole suite. The raw pointer owns it from here until TearDownTestSuite
  // deletes it.
  static void SetUpTestSuite() { service_ = CourseServiceFixture::Start().release(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(service_, nullptr);
    // Tests count the service's requests from zero, so what an earlier test left in its log has to
    // go.
    ASSERT_TRUE(service_->Reset());
    runner_ = std::make_unique<RequestRunner>();
    runner_->SetCallback(&recorder_);
  }
  void TearDown() override {
    // Detaches the recorder first, so that nothing is reported to it while the runner is taken
    // down.
    if (runner_)
      runner_->SetCallback(nullptr);
  }

  std::string Url(const std::string& path) const { return service_->baseUrl() + path; }
  bool WaitFor(std::size_t count) {
    // Completions are delivered by the loop on this thread. The results therefore grow only during
    // this wait and need no lock.
    return RunUntil(loop_, [&] { return recorder_.results.size() >= count; });
  }

  static CourseServiceFixture* service_;
  platform::MessageLoop loop_;
  Recorder recorder_;
  TempDir folder_;
  std::unique_ptr<RequestRunner> runner_;
};

CourseServiceFixture* RequestRunnerTest::service_ = nullptr;

TEST_F(RequestRunnerTest, TextRequestsEndInTheStatusOfTheirExchange) {
  struct Case {
    std::string what;
    std::string url;
    std::string scenario;  // action on the next "upgrade" reply
    int status;
    bool hasBody;
  };
  const std::string host = service_->baseUrl().substr(7);  // without "http://"
  const std::vector<Case> cases = {
      {"a whole reply", Url("/web/tool/usage/upgrade"), "", HttpStatusOk, true},
      // Only an address that names its scheme is fetched: nothing reaches the server.
      {"an address without scheme", host + "/web/tool/usage/upgrade", "", HttpStatusOpenFailed,
       false},
      {"a bare number", "12", "", HttpStatusOpenFailed, false},
      {"a scheme-relative address", "//" + host + "/web/tool/usage/upgrade", "",
       HttpStatusOpenFailed, false},
      {"an upper-case scheme", "HTTP://" + host + "/web/tool/usage/upgrade", "", HttpStatusOk,
       true},
      {"404", Url("/no/such/page"), "", HttpStatusBadReply, false},
      {"500", Url("/web/tool/usage/upgrade"), "http:500", HttpStatusBadReply, false},
      {"a connection dropped mid-reply", Url("/web/tool/usage/upgrade"), "drop",
       HttpStatusSendFailed, false},
      {"no server on the port", "http://127.0.0.1:" + std::to_string(FreeTcpPort()) + "/x", "",
       HttpStatusSendFailed, false},
      {"an empty address", "", "", HttpStatusOpenFailed, false},
      {"an ftp address", "ftp://127.0.0.1/file", "", HttpStatusOpenFailed, false},
      {"a file address", "file:///etc/passwd", "", HttpStatusOpenFailed, false},
      {"a redirect to a file address", Url("/web/tool/usage/upgrade"), "redirect",
       HttpStatusOpenFailed, false},
  };
  // One case at a time: the wait for i + 1 results makes back() the result of this case, and its
  // scenario cannot hit another one.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    if (c.scenario == "redirect") {
      ASSERT_TRUE(service_->SetScenario("upgrade", "redirect", "file:///etc/passwd"));
    } else if (!c.scenario.empty()) {
      // "http:500" becomes the action "http" with the value "500". "drop" has no colon, so the
      // whole word is the action and the value is empty.
      auto colon = c.scenario.find(':');
      ASSERT_TRUE(
          service_->SetScenario("upgrade", c.scenario.substr(0, colon),
                                colon == std::string::npos ? "" : c.scenario.substr(colon + 1)));
    }
    const std::size_t requestsBefore = service_->Requests().size();
    ASSERT_TRUE(runner_->Request(c.url, static_cast<int>(i)));
    ASSERT_TRUE(WaitFor(i + 1));
    const Finished& result = recorder_.results.back();
    EXPECT_EQ(result.tag, static_cast<int>(i));
    EXPECT_EQ(result.status, c.status);
    // The count must not have moved for an address refused outright. The redirect case is left out
    // because its first request does reach the service.
    if (c.status == HttpStatusOpenFailed && c.scenario.empty()) {
      EXPECT_EQ(service_->Requests().size(), requestsBefore);
    }
    // A failed exchange reports no text, even when the server sent an error page or part of a
    // reply.
    EXPECT_EQ(!result.body.empty(), c.hasBody);
    if (c.hasBody) {
      EXPECT_NE(result.body.find("toolInfo"), std::string::npos);
    }
  }
}

TEST_F(RequestRunnerTest, ABodyWithZeroBytesArrivesWhole) {
  // The length is given because the constructor would otherwise stop at the first zero byte, after
  // 9 of the 18 characters.
  const std::string body("{\"a\":\"x\"}\0tail\0end", 18);
  ASSERT_TRUE(service_->SetScenario("upgrade", "body", body));
  runner_->Request(Url("/web/tool/usage/upgrade"));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(recorder_.results[0].status, HttpStatusOk);
  EXPECT_EQ(recorder_.results[0].body, body);
}

// The names in `folder`, sorted (temporary files of downloads included).
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  // Walks into subfolders and lists the folders themselves too, so "new" and "new/folders" are
  // names of their own.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    names.push_back(std::filesystem::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RequestRunnerTest, DownloadsNeedALengthAndAWholeBodyAndNeverSpoilAGoodFile) {
  // Neither of the two folders exists yet; the download has to create them.
  const std::string whole = folder_.Sub("new/folders/download.zip");
  const std::string noLength = folder_.Sub("nolength.zip");
  const std::string cut = folder_.Sub("cut.zip");
  const std::string missing = folder_.Sub("missing.zip");
  const std::string intoFolder = folder_.Sub("new");  // a folder cannot be written as a file
  // A good file from an earlier run sits where the download that breaks off goes.
  const std::string earlier = "a good picture from an earlier run";
  WriteFile(cut, earlier);
  runner_->Download(Url("/download.zip"), whole, 0);
  ASSERT_TRUE(WaitFor(1));
  // Set after the first download has finished. Set earlier, it could have changed that one's
  // reply, since queued work runs while the test goes on.
  ASSERT_TRUE(service_->SetScenario("download", "nolength"));
  runner_->Download(Url("/download.zip"), noLength, 1);
  ASSERT_TRUE(WaitFor(2));
  ASSERT_TRUE(service_->SetScenario("download", "drop"));
  // The first of three downloads queued together. They run in order, so this one meets the dropped
  // connection and the two after it do not.
  runner_->Download(Url("/download.zip"), cut, 2);
  runner_->Download(Url("/no-such-file.zip"), missing, 3);
  runner_->Download(Url("/download.zip"), intoFolder, 4);
  ASSERT_TRUE(WaitFor(5));

  const auto& r = recorder_.results;
  EXPECT_TRUE(r[0].download);
  EXPECT_EQ(r[0].body, whole);
  EXPECT_EQ(r[0].status, HttpStatusOk);
  EXPECT_EQ(std::filesystem::file_size(whole), 6289221u);

  // Without an announced length a cut body cannot be told from a whole one, so the download fails
  // and no file appears.
  EXPECT_EQ(r[1].status, HttpStatusSendFailed);
  EXPECT_FALSE(std::filesystem::exists(noLength));

  // A download that breaks off ends in HttpStatusBadReply, while a text reply that breaks off ends
  // in HttpStatusSendFailed.
  EXPECT_EQ(r[2].status, HttpStatusBadReply);
  EXPECT_EQ(ReadFile(cut), earlier);  // the partial body never took its place

  EXPECT_EQ(r[3].status, HttpStatusBadReply);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(r[4].status, HttpStatusBadReply);
  EXPECT_TRUE(std::filesystem::is_directory(intoFolder));
  // An empty target path is refused by the call itself, so there is no completion to wait for.
  EXPECT_FALSE(runner_->Download(Url("/download.zip"), "", 5));
  // Nothing half-written is left anywhere.
  EXPECT_EQ(FilesIn(folder_.path()), (std::vector<std::string>{"cut.zip", "new", "new/folders",
                                                               "new/folders/download.zip"}));
}

TEST_F(RequestRunnerTest, ReplyAndDownloadSizesAreCapped) {
  const std::string picture = folder_.Sub("cover.png");
  const std::string earlier = "the cover of an earlier run";
  // Stands where the oversized download goes, to show that a refused picture leaves the old one in
  // place.
  WriteFile(picture, earlier);
  const auto started = std::chrono::steady_clock::now();
  // A reply that never ends fails at the cap, having held no more than a few caps'
  // worth of memory on the way.
  const long peakBefore = PeakMemoryKb();
  ASSERT_TRUE(service_->SetScenario("upgrade", "endless"));
  runner_->Request(Url("/web/tool/usage/upgrade"), 0);
  // The endless reply runs alone, so the peak read next contains nothing from the larger transfers
  // below. The peak never falls, which is why the difference to the earlier reading is taken.
  ASSERT_TRUE(WaitFor(1));
  // The cap is in bytes and the peak in KiB, hence the division by 1024.
  EXPECT_LT(PeakMemoryKb() - peakBefore, 4 * kMaxReplyBytes / 1024);
  // A reply that announces 50 MB, a 50 MB picture.
  ASSERT_TRUE(service_->SetScenario("upgrade", "huge", "52428800"));
  runner_->Request(Url("/web/tool/usage/upgrade"), 1);
  ASSERT_TRUE(service_->SetScenario("download", "huge", "52428800"));
  runner_->Download(Url("/download.zip"), picture, 2);
  // Just under the caps, both still arrive whole.
  ASSERT_TRUE(service_->SetScenario("upgrade", "huge", std::to_string(kMaxReplyBytes)));
  runner_->Request(Url("/web/tool/usage/upgrade"), 3);
  ASSERT_TRUE(service_->SetScenario("download", "huge", std::to_string(kMaxDownloadBytes)));
  runner_->Download(Url("/download.zip"), folder_.Sub("largest.zip"), 4);
  ASSERT_TRUE(WaitFor(5));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));

  const auto& r = recorder_.results;
  EXPECT_EQ(r[0].status, HttpStatusBadReply);
  EXPECT_TRUE(r[0].body.empty());
  EXPECT_EQ(r[1].status, HttpStatusBadReply);
  EXPECT_EQ(r[2].status, HttpStatusBadReply);
  EXPECT_EQ(ReadFile(picture), earlier);
  EXPECT_EQ(r[3].status, HttpStatusOk);
  // A body of exactly the cap arrives whole, so the limit itself is still allowed.
  EXPECT_EQ(static_cast<std::int64_t>(r[3].body.size()), kMaxReplyBytes);
  EXPECT_EQ(r[4].status, HttpStatusOk);
  EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(folder_.Sub("largest.zip"))),
            kMaxDownloadBytes);
  // Both targets are there and no temporary file of the refused picture is left.
  EXPECT_EQ(FilesIn(folder_.path()), (std::vector<std::string>{"cover.png", "largest.zip"}));
}

TEST_F(RequestRunnerTest, ADripFedExchangeEndsAtItsOverallLimitAndTheQueueMovesOn) {
  // The stall rule alone never ends a reply that sends a byte every 200 ms.
  runner_->SetTimeouts({15000, 30, 2, 3});
  const std::string picture = folder_.Sub("cover.png");
  WriteFile(picture, "the cover of an earlier run");
  ASSERT_TRUE(service_->SetScenario("upgrade", "drip", "200"));
  ASSERT_TRUE(service_->SetScenario("download", "drip", "200"));
  const auto started = std::chrono::steady_clock::now();
  runner_->Request(Url("/web/tool/usage/upgrade"), 0);
  runner_->Download(Url("/download.zip"), picture, 1);
  // Both scenarios are used up by then, so this one gets an ordinary reply. It can succeed only if
  // the runner gives up on the two before it.
  runner_->Request(Url("/web/tool/usage/upgrade"), 2);  // waits behind both
  ASSERT_TRUE(WaitFor(3));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::seconds(5));
  // Less than the 30 seconds of the stall rule, so that rule cannot be what ended the exchanges.
  EXPECT_LT(took, std::chrono::seconds(25));
  const auto& r = recorder_.results;
  EXPECT_EQ(r[0].status, HttpStatusSendFailed);
  EXPECT_TRUE(r[0].body.empty());
  EXPECT_EQ(r[1].status, HttpStatusSendFailed);
  // The bytes that had trickled in never replaced the earlier picture.
  EXPECT_EQ(ReadFile(picture), "the cover of an earlier run");
  EXPECT_EQ(r[2].status, HttpStatusOk);
  EXPECT_EQ(FilesIn(folder_.path()), std::vector<std::string>{"cover.png"});
}

TEST_F(RequestRunnerTest, CompletionsRunOnTheCreatingThreadInFinishingOrder) {
  for (int i = 0; i < 6; ++i)
    runner_->Request(Url("/static/v1.0/html/reg.shtml?n=" + std::to_string(i)), i);
  ASSERT_TRUE(WaitFor(6));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(recorder_.results[i].tag, i);
    // The exchanges may run elsewhere, but the callback belongs to the thread that created the
    // runner.
    EXPECT_EQ(recorder_.results[i].thread, std::this_thread::get_id());
    EXPECT_EQ(recorder_.results[i].status, HttpStatusOk);
  }
}

TEST_F(RequestRunnerTest, RequestFirstRunsAheadOfEveryWaitingRequest) {
  // The first request is held by the service until the others are queued behind it.
  ASSERT_TRUE(service_->SetScenario("web", "delay", "1500"));
  runner_->Request(Url("/web/tool/usage/info?n=0"), 0);
  // The service has already logged the request while it still holds back the reply. From here on
  // request 0 is under way and no longer waiting, so RequestFirst cannot overtake it.
  ASSERT_TRUE(
      WaitUntil([&] { return service_->Requests().size() == 1; }, std::chrono::seconds(10)));
  for (int i = 1; i <= 3; ++i)
    runner_->Request(Url("/static/v1.0/html/reg.shtml?n=" + std::to_string(i)), i);
  runner_->RequestFirst(Url("/static/v1.0/html/lost.shtml?n=4"), 4);
  ASSERT_TRUE(WaitFor(5));
  std::vector<int> order;
  for (const Finished& result : recorder_.results)
    order.push_back(result.tag);
  // Request 4 was queued last but runs right after the one under way; 1 to 3 keep their order.
  EXPECT_EQ(order, (std::vector<int>{0, 4, 1, 2, 3}));
  auto requests = service_->Requests();
  ASSERT_EQ(requests.size(), 5u);
  // The service's own log confirms the order in which the requests were sent, not just the order
  // of the completions.
  EXPECT_NE(requests[1].target.find("n=4"), std::string::npos);
}

TEST_F(RequestRunnerTest, StopRefusesNewRequestsDropsWaitingOnesAndDoesNotHang) {
  // Much longer than the 30 seconds allowed for Stop below, so Stop has to break off the running
  // exchange instead of waiting for its reply.
  ASSERT_TRUE(service_->SetScenario("web", "delay", "60000"));
  runner_->Request(Url("/web/tool/usage/info"), 0);
  runner_->Request(Url("/static/v1.0/html/reg.shtml"), 1);
  // Makes sure that one request is running and the other is waiting, so that Stop meets both
  // kinds.
  ASSERT_TRUE(
      WaitUntil([&] { return service_->Requests().size() == 1; }, std::chrono::seconds(10)));
  const auto before = std::chrono::steady_clock::now();
  runner_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
  // After Stop the three ways of queuing work return false.
  EXPECT_FALSE(runner_->Request(Url("/static/v1.0/html/reg.shtml"), 2));
  EXPECT_FALSE(runner_->RequestFirst(Url("/static/v1.0/html/reg.shtml"), 3));
  EXPECT_FALSE(runner_->Download(Url("/download.zip"), folder_.Sub("x"), 4));
  // Anything the runner posted before it stopped is handled before this marker.
  bool marker = false;
  platform::MessageWindow window([&](std::uint32_t, platform::WParam, platform::LParam) {
    marker = true;
    return platform::LResult{0};
  });
  // Messages are handled in the order they were posted, so once the marker is set, an earlier
  // completion would have shown up in the results.
  platform::PostMessage(window.handle(), platform::kWmUser + 1);
  ASSERT_TRUE(RunUntil(loop_, [&] { return marker; }));
  // Neither the interrupted request nor the waiting one reports a completion.
  EXPECT_TRUE(recorder_.results.empty());
  // The waiting request was dropped before it was sent; the service saw just the first.
  EXPECT_EQ(service_->Requests().size(), 1u);
}

TEST_F(RequestRunnerTest, AStalledServerEndsInANetworkFailure) {
  // The second value is the stall limit in seconds. The service stays silent for 5 seconds, so the
  // limit of 1 second strikes first.
  runner_->SetTimeouts({15000, 1});
  ASSERT_TRUE(service_->SetScenario("upgrade", "delay", "5000"));
  runner_->Request(Url("/web/tool/usage/upgrade"), 0);
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(recorder_.results[0].status, HttpStatusSendFailed);
  EXPECT_TRUE(recorder_.results[0].body.empty());
}

TEST_F(RequestRunnerTest, SendsTheDefaultHeadersAndEncodedQueryValues) {
  ServiceAddresses at(service_->baseUrl(), service_->baseUrl(), service_->baseUrl());
  const std::string token = service_->LoginToken();
  ASSERT_EQ(token.size(), 32u);
  // Logging in is a request too; clearing the log leaves exactly one entry to look at.
  ASSERT_TRUE(service_->Reset());
  // The message holds Chinese characters, blanks, "=" and "&". Sent without encoding, the "&"
  // would end the value and the service would log only the part before it.
  runner_->Request(at.Logger(token, "1001", "13800138000", "推流失败 code=3 & retry"), 0);
  ASSERT_TRUE(WaitFor(1));
  auto requests = service_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The host alone, although the service's address has a port.
  EXPECT_EQ(requests[0].referer, "127.0.0.1");
  auto lines = service_->LoggerLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "推流失败 code=3 & retry");
  EXPECT_EQ(lines[0].username, "13800138000");
  EXPECT_EQ(lines[0].lessonId, "1001");
  EXPECT_EQ(lines[0].token, token);
}

// Uses prepared raw replies, because the status line itself is under test. The number after the
// protocol version decides, and the text behind it may say anything or be absent.
TEST(StatusLineTest, SuccessIsTheStatusCode200NotAReasonTextContainingIt) {
  struct Case {
    const char* what;
    std::string reply;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"an error whose reason says 200", "HTTP/1.1 500 Error 200\r\nContent-Length: 5\r\n\r\noops!",
       HttpStatusBadReply, ""},
      {"another code with 200 in its reason",
       "HTTP/1.1 299 Fine 200\r\nContent-Length: 2\r\n\r\nok", HttpStatusBadReply, ""},
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", HttpStatusBadReply, ""},
      {"201", "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", HttpStatusBadReply, ""},
      {"200 with more than announced", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst and more",
       HttpStatusOk, "first"},
      {"200 without reason text", "HTTP/1.0 200\r\nContent-Length: 2\r\n\r\nok", HttpStatusOk,
       "ok"},
  };
  // The replies stand in the order of the cases. The runner sends its requests one after another,
  // so reply i answers request i.
  std::vector<std::string> replies;
  for (const Case& c : cases)
    replies.push_back(c.reply);
  CannedHttpServer server(replies);
  platform::MessageLoop loop;
  Recorder recorder;
  // Declared after the loop and the recorder and therefore destroyed before them.
  RequestRunner runner;
  runner.SetCallback(&recorder);
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
    runner.Request(server.Url("/x"), i);
  ASSERT_TRUE(RunUntil(loop, [&] { return recorder.results.size() == std::size(cases); }));
  runner.SetCallback(nullptr);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(recorder.results[i].status, cases[i].status);
    // A body ends at its announced length: "first and more" with a length of 5 is reported as
    // "first".
    EXPECT_EQ(recorder.results[i].body, cases[i].body);
  }
}

TEST(StatusLineTest, AnErrorPageWhoseReasonSays200IsNeverSavedAsAPicture) {
  TempDir folder;
  const std::string picture = folder.Sub("cover.png");
  WriteFile(picture, "the cover of an earlier run");
  // One reply for each of the two downloads: the first aims at an existing file, the second at a
  // new name.
  CannedHttpServer server({
      "HTTP/1.1 500 Error 200\r\nContent-Length: 12\r\n\r\n<h1>500</h1>",
      "HTTP/1.1 500 Error 200\r\nContent-Length: 12\r\n\r\n<h1>500</h1>",
  });
  platform::MessageLoop loop;
  Recorder recorder;
  RequestRunner runner;
  runner.SetCallback(&recorder);
  runner.Download(server.Url("/cover.png"), picture, 0);
  runner.Download(server.Url("/new.png"), folder.Sub("new.png"), 1);
  ASSERT_TRUE(RunUntil(loop, [&] { return recorder.results.size() == 2; }));
  runner.SetCallback(nullptr);
  EXPECT_EQ(recorder.results[0].status, HttpStatusBadReply);
  EXPECT_EQ(recorder.results[1].status, HttpStatusBadReply);
  EXPECT_EQ(ReadFile(picture), "the cover of an earlier run");
  // "new.png" must be missing, and so must any temporary file.
  EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{"cover.png"});
}

TEST(HttpsTest, HttpsAddressesWorkAndPeersAreVerified) {
  TempDir folder;
  const std::string cert = folder.Sub("cert.pem");
  const std::string key = folder.Sub("key.pem");
  // Creates a certificate signed by its own key and valid for one day. It names the IP address as
  // an alternative name, because the client checks the address it connects to against the
  // certificate.
  auto openssl = ChildProcess::Start(
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
       "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
      {}, folder.Sub("openssl.log"));
  ASSERT_TRUE(openssl);
  // The server needs both files complete, so the tool must have ended with exit code 0; its log
  // explains a failure.
  ASSERT_EQ(openssl->WaitFor(std::chrono::seconds(60)), 0) << ReadFile(folder.Sub("openssl.log"));
  auto service = CourseServiceFixture::Start("", {"--tls-cert", cert, "--tls-key", key});
  ASSERT_TRUE(service);
  ASSERT_EQ(service->baseUrl().rfind("https://127.0.0.1:", 0), 0u);

  platform::MessageLoop loop;
  Recorder recorder;
  const std::string upgrade = service->baseUrl() + "/web/tool/usage/upgrade";
  {
    // A certificate nobody vouches for is refused.
    unsetenv("VELTRANO_CA_FILE");
    // Has a block of its own, so this runner is gone before the variable is set and the second one
    // starts with the new setting.
    RequestRunner runner;
    runner.SetCallback(&recorder);
    runner.Request(upgrade, 0);
    ASSERT_TRUE(RunUntil(loop, [&] { return recorder.results.size() == 1; }));
    // A refused certificate looks like any other failed connection to the caller; no reply text
    // gets through.
    EXPECT_EQ(recorder.results[0].status, HttpStatusSendFailed);
    EXPECT_TRUE(recorder.results[0].body.empty());
    runner.SetCallback(nullptr);
  }
  // The certificate signed itself, so the same file also serves as the authority that vouches for
  // it.
  setenv("VELTRANO_CA_FILE", cert.c_str(), 1);
  RequestRunner runner;
  runner.SetCallback(&recorder);
  runner.Request(upgrade, 1);
  runner.Download(service->baseUrl() + "/download.zip", folder.Sub("download.zip"), 2);
  // The recorder still holds the refused request, so two more completions make three.
  ASSERT_TRUE(RunUntil(loop, [&] { return recorder.results.size() == 3; }));
  runner.SetCallback(nullptr);
  // Cleared so that later tests in this process do not trust the temporary certificate.
  unsetenv("VELTRANO_CA_FILE");
  EXPECT_EQ(recorder.results[1].status, HttpStatusOk);
  EXPECT_NE(recorder.results[1].body.find("toolInfo"), std::string::npos);
  EXPECT_EQ(recorder.results[2].status, HttpStatusOk);
  EXPECT_EQ(std::filesystem::file_size(folder.Sub("download.zip")), 6289221u);
}

TEST(HttpExchangeTest, DefaultHeaderBlockNamesTheHostWithoutPort) {
  EXPECT_EQ(HttpExchange::DefaultHeaders("http://user@example.com:8080/a/b?c=d"),
            "Referer: example.com\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Accept: */*\r\n"
            "Connection: Keep-Alive\r\n"
            "\r\n");
  // An address without a scheme still yields its host here, although the runner refuses to fetch
  // one.
  EXPECT_EQ(HttpExchange::DefaultHeaders("127.0.0.1:81"),
            "Referer: 127.0.0.1\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Accept: */*\r\n"
            "Connection: Keep-Alive\r\n"
            "\r\n");
}

}  // namespace
