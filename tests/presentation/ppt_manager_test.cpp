// PptManager: page turning, loads and their events, picture downloads from the local
// course service (hostile pictures among them), the page files it keeps in the data
// folder, and conversions with the real office program.
#include "presentation/ppt_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "office_decks.h"
#include "platform/image/picture.h"
#include "platform/message_loop.h"
#include "support/child_process.h"
#include "support/course_service.h"
#include "support/run_loop.h"

namespace fs = std::filesystem;

namespace {

// Writes down the manager's events and ends the test's loop after the wanted number of
// "OnPptLoadFinish". Hooks let a test act inside an event, as the room window does.
class EventLog : public DefaultPptManagerEvent {
 public:
  void OnPptBeginLoad(PptManager*) override { events.push_back("begin"); }
  void OnPptPreLoadFinish(PptManager* manager, int requested, int loaded) override {
    events.push_back("short " + std::to_string(requested) + " " + std::to_string(loaded));
    if (onShort)
      onShort(manager);
  }
  void OnPptConvertFailed(PptManager*, const std::string& message) override {
    events.push_back("failed " + message);
  }
  void OnPptLoadFinish(PptManager* manager) override {
    events.push_back("finish");
    if (onFinish)
      onFinish(manager);
    if (--finishesToWait == 0 && platform::MessageLoop::Current())
      platform::MessageLoop::Current()->PostQuit(0);
  }

  std::vector<std::string> events;
  std::function<void(PptManager*)> onShort;
  std::function<void(PptManager*)> onFinish;
  int finishesToWait = 0;
};

class PptManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite_ = std::make_unique<TempDir>();
    for (const char* name : {"home", "config", "cache", "runtime"})
      fs::create_directories(suite_->Sub(name));
    chmod(suite_->Sub("runtime").c_str(), 0700);
    setenv("HOME", suite_->Sub("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", suite_->Sub("config").c_str(), 1);
    setenv("XDG_CACHE_HOME", suite_->Sub("cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", suite_->Sub("runtime").c_str(), 1);
    service_ = CourseServiceFixture::Start();
  }
  static void TearDownTestSuite() {
    service_.reset();
    suite_.reset();
    deck_.clear();
  }

  void SetUp() override {
    ASSERT_TRUE(service_) << "the local course service did not start";
    ASSERT_TRUE(service_->Reset());
    data_ = std::make_unique<TempDir>();
    manager_ = std::make_unique<PptManager>(data_->Sub("Data"), conversion_);
    manager_->SetPageSize(640, 360);
    ASSERT_TRUE(manager_->AddHandler("UIRoomMain", &log_));
  }
  void TearDown() override { manager_.reset(); }

  // A page picture of lesson `lesson` on the course service.
  static std::string PageAddress(const std::string& lesson,
                                 int page,
                                 const std::string& tail = "") {
    return service_->baseUrl() + "/pic/page/" + lesson + "/" + std::to_string(page) + ".png" + tail;
  }

  // Runs the loop until `finishes` more loads have ended. False after a minute without.
  bool WaitForFinishes(int finishes = 1) {
    log_.finishesToWait = finishes;
    bool timedOut = false;
    platform::MessageWindow guard([&](std::uint32_t id, platform::WParam, platform::LParam) {
      if (id == platform::kWmTimer) {
        timedOut = true;
        loop_.PostQuit(1);
      }
      return platform::LResult{0};
    });
    guard.SetTimer(1, std::chrono::seconds(120));
    loop_.Run();
    return !timedOut;
  }

  std::vector<std::string> Pages() {
    std::vector<std::string> pages;
    std::string path;
    const int count = manager_->GetPageCount();
    while (manager_->PrevPage() > 1) {
    }
    for (int i = 0; i < count; ++i) {
      manager_->GetCurrentPage(&path);
      pages.push_back(path);
      manager_->NextPage();
    }
    while (manager_->PrevPage() > 1) {
    }
    return pages;
  }

  // The names of the files in the data folder, sorted.
  std::vector<std::string> DataFiles() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(data_->Sub("Data"), error))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // How often the service was asked for `pathPart`.
  static int RequestsFor(const std::string& pathPart) {
    int count = 0;
    for (const auto& request : service_->Requests())
      count += request.target.find(pathPart) != std::string::npos;
    return count;
  }

  // A .pptx deck of three slides, made by the office program once per test suite.
  static std::string Deck() {
    if (deck_.empty()) {
      const std::string flat = suite_->Sub("deck.fodp");
      fs::create_directories(suite_->Sub("decks"));
      if (office_decks::WriteFlatDeck(flat))
        deck_ = office_decks::ConvertWithOffice(flat, "pptx", suite_->Sub("decks"), suite_->path());
    }
    return deck_;
  }

  static std::unique_ptr<TempDir> suite_;
  static std::unique_ptr<CourseServiceFixture> service_;
  static std::string deck_;
  platform::MessageLoop loop_;
  EventLog log_;
  ConvertPresentationOptions conversion_;
  std::unique_ptr<TempDir> data_;
  std::unique_ptr<PptManager> manager_;
};

std::unique_ptr<TempDir> PptManagerTest::suite_;
std::unique_ptr<CourseServiceFixture> PptManagerTest::service_;
std::string PptManagerTest::deck_;

TEST(PptManagerNames, PictureFileNamesStayInsideTheDataFolderAndApart) {
  struct Case {
    const char* address;
    std::size_t position;
    const char* name;
  };
  const Case cases[] = {
      {"http://host/pic/page/7/1.png", 1, "page-1-1.png"},
      {"http://host/pic/slide.jpg?v=3&x=/y", 2, "page-2-slide.png"},
      {"http://host/pic/a.png?next=../../evil", 3, "page-3-a.png"},
      {"http://host/pic/", 4, "page-4-picture.png"},
      {"http://host/pic/.", 5, "page-5-picture.png"},
      {"http://host/pic/..", 6, "page-6-picture.png"},
      {"http://host/pic/..?v=1", 7, "page-7-picture.png"},
      {"http://host", 8, "page-8-host.png"},
      {"", 9, "page-9-picture.png"},
      {"http://host/pic/deck.v2.bmp", 10, "page-10-deck.v2.png"},
      {"http://host/pic/.hidden", 11, "page-11-.hidden.png"},
  };
  for (const Case& c : cases) {
    const std::string name = PptManager::PictureFileName(c.address, c.position);
    EXPECT_EQ(name, c.name) << c.address;
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_TRUE(PptManager::IsPictureFileName(name)) << name;
    EXPECT_TRUE(PptManager::IsPictureFileName(name + ".download")) << name;
  }
  EXPECT_EQ(PptManager::PictureFileName("http://h/" + std::string(300, 'x') + ".png", 1),
            "page-1-picture.png");
}

// What the manager takes for its own page files in the data folder, and what it leaves
// alone: converted pages, course and member pictures, the teacher's files.
TEST(PptManagerNames, OnlyPageFilesMadeFromPicturesAreTakenForThem) {
  const std::pair<const char*, bool> cases[] = {
      {"page-1-1.png", true},
      {"page-300-slide.png.download", true},
      {"page-12-.png", true},
      {"page-1-deck-ppt-1.bmp", false},  // a converted page of a file named "page-1-deck"
      {"deck-ppt-1.bmp", false},
      {"picture-0123456789abcdef-page-1-1.png", false},
      {"page--1.png", false},
      {"page-x-1.png", false},
      {"page-1.png", false},
      {"page-1-1.png.part", false},
      {"Page-1-1.png", false},
      {"notes.txt", false},
  };
  for (const auto& [name, ours] : cases)
    EXPECT_EQ(PptManager::IsPictureFileName(name), ours) << name;
}

TEST_F(PptManagerTest, DownloadsPicturesInOrderUnderQueryFreeNames) {
  const std::vector<std::string> addresses = {PageAddress("1", 3), PageAddress("1", 1, "?v=2&t=9"),
                                              PageAddress("1", 2)};
  ASSERT_TRUE(manager_->LoadPictures(addresses));
  EXPECT_TRUE(manager_->IsBusy());
  ASSERT_TRUE(WaitForFinishes());

  EXPECT_EQ(log_.events, (std::vector<std::string>{"begin", "finish"}));
  EXPECT_FALSE(manager_->IsBusy());
  const std::string folder = data_->Sub("Data");
  EXPECT_EQ(Pages(), (std::vector<std::string>{folder + "/page-1-3.png", folder + "/page-2-1.png",
                                               folder + "/page-3-2.png"}));
  for (const std::string& page : Pages()) {
    platform::Picture picture = platform::LoadPicture(page);
    ASSERT_TRUE(picture) << page;
    EXPECT_EQ(picture.width(), 640);
  }
  // The address is fetched with its query, and in the lesson's order.
  const auto requests = service_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/pic/page/1/3.png");
  EXPECT_EQ(requests[1].target, "/pic/page/1/1.png?v=2&t=9");
  EXPECT_EQ(requests[2].target, "/pic/page/1/2.png");
  std::string path;
  EXPECT_EQ(manager_->GetCurrentPage(&path), 1);
  EXPECT_EQ(path, folder + "/page-1-3.png");
}

TEST_F(PptManagerTest, NothingElseLoadsWhilePicturesDownload) {
  const std::string file = data_->Sub("lesson.pptx");
  std::ofstream(file) << "x";
  ASSERT_TRUE(manager_->LoadPictures({PageAddress("1", 1), PageAddress("1", 2)}));
  EXPECT_FALSE(manager_->LoadPresentation(file));
  EXPECT_FALSE(manager_->LoadPictures({PageAddress("2", 1)}));
  ASSERT_TRUE(WaitForFinishes());
  EXPECT_EQ(log_.events, (std::vector<std::string>{"begin", "finish"}));
  EXPECT_EQ(manager_->GetPageCount(), 2);
}

TEST_F(PptManagerTest, PictureFailingThreeTimesIsSkippedAndReported) {
  // The service answers picture 1, then fails the next three requests: all of picture 2.
  ASSERT_TRUE(service_->SetScenario("page", "delay", "1", 1));
  ASSERT_TRUE(service_->SetScenario("page", "http", "500", 3));
  std::vector<std::string> addresses;
  for (int page = 1; page <= 5; ++page)
    addresses.push_back(PageAddress("3", page));
  ASSERT_TRUE(manager_->LoadPictures(addresses));
  ASSERT_TRUE(WaitForFinishes());

  EXPECT_EQ(log_.events, (std::vector<std::string>{"begin", "short 5 4", "finish"}));
  const std::string folder = data_->Sub("Data");
  EXPECT_EQ(Pages(),
            (std::vector<std::string>{folder + "/page-1-1.png", folder + "/page-3-3.png",
                                      folder + "/page-4-4.png", folder + "/page-5-5.png"}));
  EXPECT_EQ(RequestsFor("/pic/page/3/2.png"), 3);
  EXPECT_EQ(RequestsFor("/pic/page/3/3.png"), 1);
}

TEST_F(PptManagerTest, ReloadAfterAShortfallStartsOver) {
  // The first round loses picture 1; the teacher asks for a reload, which gets all.
  ASSERT_TRUE(service_->SetScenario("page", "http", "404", 3));
  const std::string file = data_->Sub("lesson.pptx");
  std::ofstream(file) << "x";
  bool checkedReload = false;
  // Posted from the shortfall event, so it runs once the reload is under way.
  platform::MessageWindow probe([&](std::uint32_t id, platform::WParam, platform::LParam) {
    if (id == platform::kWmUser + 1) {
      checkedReload = true;
      EXPECT_TRUE(manager_->IsBusy());
      EXPECT_EQ(manager_->GetPageCount(), 0);
      EXPECT_FALSE(manager_->LoadPresentation(file));
    }
    return platform::LResult{0};
  });
  log_.onShort = [&](PptManager* manager) {
    manager->SetReloadPending();
    log_.onShort = nullptr;
    platform::PostMessage(probe.handle(), platform::kWmUser + 1);
  };
  ASSERT_TRUE(
      manager_->LoadPictures({PageAddress("2", 1), PageAddress("2", 2), PageAddress("2", 3)}));
  ASSERT_TRUE(WaitForFinishes());

  EXPECT_TRUE(checkedReload);
  // Only the reload's end is reported: the first round ended in the reload.
  EXPECT_EQ(log_.events, (std::vector<std::string>{"begin", "short 3 2", "finish"}));
  EXPECT_EQ(manager_->GetPageCount(), 3);
  EXPECT_EQ(RequestsFor("/pic/page/2/1.png"), 4);  // three failures, then the reload
  EXPECT_EQ(RequestsFor("/pic/page/2/2.png"), 2);
}

TEST_F(PptManagerTest, PicturesWithTheSameFileNameStayTwoPages) {
  ASSERT_TRUE(manager_->LoadPictures({PageAddress("1", 1), PageAddress("2", 1)}));
  ASSERT_TRUE(WaitForFinishes());
  const std::vector<std::string> pages = Pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0], pages[1]);
  // Each page keeps its own picture: the service draws each lesson's pages differently.
  EXPECT_FALSE(ReadFile(pages[0]).empty());
  EXPECT_NE(ReadFile(pages[0]), ReadFile(pages[1]));
}

TEST_F(PptManagerTest, EmptyPictureListCompletesAtOnceWithoutPages) {
  ASSERT_TRUE(manager_->LoadPictures({}));
  // No download and no waiting: the load has already ended.
  EXPECT_EQ(log_.events, (std::vector<std::string>{"begin", "finish"}));
  EXPECT_FALSE(manager_->IsBusy());
  EXPECT_EQ(manager_->GetPageCount(), 0);
  EXPECT_EQ(manager_->GetCurrentPage(), 0);
  EXPECT_TRUE(service_->Requests().empty());
}

TEST_F(PptManagerTest, PageTurningStopsAtBothEnds) {
  std::string path = "stale";
  EXPECT_EQ(manager_->GetCurrentPage(&path), 0);
  EXPECT_EQ(path, "");
  EXPECT_EQ(manager_->NextPage(), 0);
  EXPECT_EQ(manager_->PrevPage(), 0);

  ASSERT_TRUE(
      manager_->LoadPictures({PageAddress("1", 1), PageAddress("1", 2), PageAddress("1", 3)}));
  ASSERT_TRUE(WaitForFinishes());
  struct Step {
    std::function<int()> turn;
    int page;
  };
  const Step steps[] = {
      {[&] { return manager_->PrevPage(); }, 1}, {[&] { return manager_->NextPage(); }, 2},
      {[&] { return manager_->NextPage(); }, 3}, {[&] { return manager_->NextPage(); }, 3},
      {[&] { return manager_->PrevPage(); }, 2}, {[&] { return manager_->PrevPage(); }, 1},
      {[&] { return manager_->PrevPage(); }, 1},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(step.turn(), step.page);
    EXPECT_EQ(manager_->GetCurrentPage(&path), step.page);
    EXPECT_EQ(path, data_->Sub("Data/page-" + std::to_string(step.page) + "-" +
                               std::to_string(step.page) + ".png"));
  }

  manager_->Clear();
  EXPECT_EQ(log_.events.back(), "finish");
  EXPECT_EQ(manager_->GetPageCount(), 0);
  EXPECT_EQ(manager_->GetCurrentPage(&path), 0);
  EXPECT_EQ(path, "");
  EXPECT_EQ(manager_->NextPage(), 0);
}

// This process's peak memory is measured from here on (the kernel's high-water mark
// is set back to what is resident now); the figure in KiB.
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0)
      return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}

long StartPeakMeasure() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusKb("VmRSS:");
}

// A page file as the screens get it: a picture of the page size.
void ExpectPageOfPageSize(const std::string& path) {
  platform::Picture page = platform::LoadPicture(path);
  ASSERT_TRUE(page) << path;
  EXPECT_EQ(page.width(), 640) << path;
  EXPECT_EQ(page.height(), 360) << path;
}

// Pictures that are no page the loader takes, each between two good pages: each is left
// out as a failed page (the shortfall is offered for a reload), fetched once only (it
// would fail the same way again), within seconds and without the memory its size
// claims; the good pages become page files of the page size, and no download stays.
TEST_F(PptManagerTest, HostilePicturesAreFailedPagesFetchedOnce) {
  struct Case {
    const char* name;
    std::string path;  // on the service; empty: the page reply below
    const char* body;  // what the service answers for the middle page instead
  };
  const Case cases[] = {
      {"a hundred bytes declaring 60000 x 60000", "/pic/bomb/60000x60000.png", nullptr},
      {"a hundred bytes declaring 9000 x 9000", "/pic/bomb/9000x9000.png", nullptr},
      {"a real 20000 x 20000 picture", "/pic/black/20000x20000.png", nullptr},
      {"a real picture one column past the limit", "/pic/black/4097x4096.png", nullptr},
      {"a vector picture", "",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60000\" height=\"60000\">"
       "<rect width=\"60000\" height=\"60000\" fill=\"red\"/></svg>"},
      {"no picture at all", "", "{\"retCode\": \"0\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(service_->Reset());
    log_.events.clear();
    manager_ = std::make_unique<PptManager>(data_->Sub("Data"), conversion_);
    manager_->SetPageSize(640, 360);
    ASSERT_TRUE(manager_->AddHandler("UIRoomMain", &log_));
    std::string middle = PageAddress("5", 2);
    if (c.body) {
      ASSERT_TRUE(service_->SetScenario("page", "delay", "1", 1));
      ASSERT_TRUE(service_->SetScenario("page", "body", c.body, 1));
    } else {
      middle = service_->baseUrl() + c.path;
    }

    const long startKb = StartPeakMeasure();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(manager_->LoadPictures({PageAddress("5", 1), middle, PageAddress("5", 3)}));
    ASSERT_TRUE(WaitForFinishes());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long growthMb = (StatusKb("VmHWM:") - startKb) / 1024;
    std::printf("%-42s %.2f s, peak +%ld MB\n", c.name, seconds, growthMb);

    EXPECT_EQ(log_.events, (std::vector<std::string>{"begin", "short 3 2", "finish"}));
    const std::string folder = data_->Sub("Data");
    EXPECT_EQ(Pages(),
              (std::vector<std::string>{folder + "/page-1-1.png", folder + "/page-3-3.png"}));
    for (const std::string& page : Pages())
      ExpectPageOfPageSize(page);
    EXPECT_EQ(RequestsFor(c.body ? "/pic/page/5/2.png" : c.path), 1);
    EXPECT_EQ(DataFiles(), (std::vector<std::string>{"page-1-1.png", "page-3-3.png"}));
    EXPECT_LT(seconds, 20.0);
    EXPECT_LT(growthMb, 40);
  }
}

// Pictures up to the limits, however large, are made into pages of the page size: the
// picture is stretched over the page as the page shows it.
TEST_F(PptManagerTest, LargePicturesBecomePagesOfThePageSize) {
  const std::string sized = service_->baseUrl() + "/pic/sized/1600x900.png";
  const std::string large = service_->baseUrl() + "/pic/black/4096x4096.png";
  const long startKb = StartPeakMeasure();
  ASSERT_TRUE(manager_->LoadPictures({sized, large}));
  ASSERT_TRUE(WaitForFinishes());
  std::printf("peak +%ld MB\n", (StatusKb("VmHWM:") - startKb) / 1024);
  EXPECT_EQ(log_.events, (std::vector<std::string>{"begin", "finish"}));
  const std::vector<std::string> pages = Pages();
  ASSERT_EQ(pages.size(), 2u);
  for (const std::string& page : pages)
    ExpectPageOfPageSize(page);

  // The service's picture: one colour with a lighter band across the middle third.
  auto pixel = [](const platform::Picture& picture, int x, int y) {
    cairo_surface_flush(picture.surface());
    const unsigned char* row = cairo_image_surface_get_data(picture.surface()) +
                               y * cairo_image_surface_get_stride(picture.surface());
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  };
  platform::Picture source = platform::LoadPicture([&] {
    const std::string path = data_->Sub("source.png");
    std::ofstream(path, std::ios::binary) << service_->Get("/pic/sized/1600x900.png");
    return path;
  }());
  ASSERT_TRUE(source);
  platform::Picture page = platform::LoadPicture(pages[0]);
  ASSERT_TRUE(page);
  EXPECT_EQ(pixel(page, 320, 40), pixel(source, 800, 100));
  EXPECT_EQ(pixel(page, 320, 180), pixel(source, 800, 450));
  EXPECT_NE(pixel(page, 320, 40), pixel(page, 320, 180));
  platform::Picture black = platform::LoadPicture(pages[1]);
  ASSERT_TRUE(black);
  EXPECT_EQ(pixel(black, 639, 359), 0u);
}

TEST_F(PptManagerTest, TakesAtMostTheFirstPicturesOfALongList) {
  // Small pictures, so that the long list downloads quickly.
  std::vector<std::string> addresses;
  for (std::size_t i = 1; i <= PptManager::kMaxPictures + 50; ++i)
    addresses.push_back(service_->baseUrl() + "/pic/face/" + std::to_string(i) + ".png");
  ASSERT_TRUE(manager_->LoadPictures(addresses));
  ASSERT_TRUE(WaitForFinishes());
  // No shortfall: the pictures left out were never asked for.
  EXPECT_EQ(log_.events, (std::vector<std::string>{"begin", "finish"}));
  EXPECT_EQ(manager_->GetPageCount(), static_cast<int>(PptManager::kMaxPictures));
  EXPECT_EQ(RequestsFor("/pic/face/"), static_cast<int>(PptManager::kMaxPictures));
  EXPECT_EQ(RequestsFor("/pic/face/" + std::to_string(PptManager::kMaxPictures) + ".png"), 1);
  EXPECT_EQ(RequestsFor("/pic/face/" + std::to_string(PptManager::kMaxPictures + 1) + ".png"), 0);
  EXPECT_EQ(DataFiles().size(), PptManager::kMaxPictures);
}

// The page files made from pictures go once no page shows them, and all of them when
// the room ends; the data folder's other files stay.
TEST_F(PptManagerTest, PageFilesGoWhenNoLongerPagesAndAllWhenTheRoomEnds) {
  const std::string folder = data_->Sub("Data");
  fs::create_directories(folder);
  for (const char* other : {"deck-ppt-1.bmp", "picture-0123456789abcdef-201.png", "notes.txt"})
    std::ofstream(folder + "/" + other) << other;
  const std::vector<std::string> others = {"deck-ppt-1.bmp", "notes.txt",
                                           "picture-0123456789abcdef-201.png"};
  auto with = [&](std::vector<std::string> names) {
    names.insert(names.end(), others.begin(), others.end());
    std::sort(names.begin(), names.end());
    return names;
  };

  ASSERT_TRUE(
      manager_->LoadPictures({PageAddress("1", 1), PageAddress("1", 2), PageAddress("1", 3)}));
  ASSERT_TRUE(WaitForFinishes());
  EXPECT_EQ(DataFiles(), with({"page-1-1.png", "page-2-2.png", "page-3-3.png"}));

  // A shorter lesson: its pages replace the three, the third file goes.
  ASSERT_TRUE(manager_->LoadPictures({PageAddress("2", 7), PageAddress("2", 8)}));
  ASSERT_TRUE(WaitForFinishes());
  EXPECT_EQ(DataFiles(), with({"page-1-7.png", "page-2-8.png"}));

  manager_->Clear();
  EXPECT_EQ(DataFiles(), with({}));

  ASSERT_TRUE(manager_->LoadPictures({PageAddress("3", 1), PageAddress("3", 2)}));
  ASSERT_TRUE(WaitForFinishes());
  EXPECT_EQ(DataFiles(), with({"page-1-1.png", "page-2-2.png"}));
  manager_->RemovePictureFiles();
  EXPECT_EQ(DataFiles(), with({}));
  EXPECT_EQ(manager_->GetPageCount(), 0);
  EXPECT_EQ(manager_->GetCurrentPage(), 0);
  // The room is over: nothing more is downloaded.
  EXPECT_FALSE(manager_->LoadPictures({PageAddress("3", 1)}));
  EXPECT_EQ(DataFiles(), with({}));
}

TEST_F(PptManagerTest, RoomEndingDuringADownloadLeavesNoPageFile) {
  // The second picture is slow to come; the room ends meanwhile.
  ASSERT_TRUE(service_->SetScenario("page", "delay", "1", 1));
  ASSERT_TRUE(service_->SetScenario("page", "drip", "20", 1));
  ASSERT_TRUE(manager_->LoadPictures({PageAddress("4", 1), PageAddress("4", 2)}));
  ASSERT_TRUE(RunUntil(loop_, [&] { return RequestsFor("/pic/page/4/2.png") == 1; }));
  manager_->RemovePictureFiles();
  EXPECT_EQ(DataFiles(), std::vector<std::string>{});
  EXPECT_TRUE(manager_->IsBusy());  // the load never ends, and nothing else starts
}

// A room that did not end cleanly (killed, its display lost) left page files behind: the
// next room's manager removes them before it downloads, and leaves everything else.
TEST_F(PptManagerTest, LeftoversOfAnEarlierRoomGoBeforeTheFirstDownload) {
  const std::string folder = data_->Sub("Data");
  fs::create_directories(folder);
  const std::vector<std::string> kept = {"deck-ppt-1.bmp", "page-1-deck-ppt-1.bmp",
                                         "picture-0123456789abcdef-page-9-9.png"};
  for (const std::string& name : kept)
    std::ofstream(folder + "/" + name) << name;
  for (const char* leftover : {"page-9-9.png", "page-250-x.png", "page-4-y.png.download"})
    std::ofstream(folder + "/" + leftover) << leftover;

  ASSERT_TRUE(manager_->LoadPictures({PageAddress("1", 1)}));
  ASSERT_TRUE(WaitForFinishes());
  std::vector<std::string> expected = kept;
  expected.push_back("page-1-1.png");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(DataFiles(), expected);
  // The manager going away takes its pages with it.
  manager_.reset();
  expected.erase(std::find(expected.begin(), expected.end(), "page-1-1.png"));
  EXPECT_EQ(DataFiles(), expected);
}

TEST_F(PptManagerTest, PresentationThatCannotStartIsRefused) {
  EXPECT_FALSE(manager_->LoadPresentation(""));
  EXPECT_FALSE(manager_->LoadPresentation(data_->Sub("missing.pptx")));
  EXPECT_TRUE(log_.events.empty());
  EXPECT_FALSE(manager_->IsBusy());
}

TEST_F(PptManagerTest, ConvertedFileInALessonWithPicturesRaisesNoShortfall) {
  const std::string deck = Deck();
  ASSERT_FALSE(deck.empty()) << "LibreOffice could not make the deck";
  std::vector<std::string> addresses;
  for (int page = 1; page <= 5; ++page)
    addresses.push_back(PageAddress("3", page));
  ASSERT_TRUE(manager_->LoadPictures(addresses));
  ASSERT_TRUE(WaitForFinishes());
  ASSERT_EQ(manager_->GetPageCount(), 5);
  manager_->NextPage();

  // The teacher opens a three-slide file: three pages, and no offer to reload the
  // lesson's five pictures over it.
  log_.events.clear();
  ASSERT_TRUE(manager_->LoadPresentation(deck));
  EXPECT_TRUE(manager_->IsBusy());
  EXPECT_EQ(manager_->presentationPath(), deck);
  ASSERT_TRUE(WaitForFinishes());
  EXPECT_EQ(log_.events, (std::vector<std::string>{"begin", "finish"}));
  const std::string folder = data_->Sub("Data");
  EXPECT_EQ(Pages(),
            (std::vector<std::string>{folder + "/deck-ppt-1.bmp", folder + "/deck-ppt-2.bmp",
                                      folder + "/deck-ppt-3.bmp"}));
  EXPECT_EQ(manager_->GetCurrentPage(), 1);
  platform::Picture page = platform::LoadPicture(Pages()[0]);
  ASSERT_TRUE(page);
  EXPECT_EQ(page.width(), 640);
  EXPECT_EQ(page.height(), 360);
}

// A data folder that is full (a one-page tmpfs over it) while a presentation converts:
// the teacher's reason comes before the load ends, and no page is offered.
TEST_F(PptManagerTest, AConversionIntoAFullDataFolderTellsWhyBeforeTheLoadEnds) {
  const std::string deck = Deck();
  ASSERT_FALSE(deck.empty()) << "LibreOffice could not make the deck";
  const std::string folder = data_->Sub("Data");
  fs::create_directories(folder);
  if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4k,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  log_.events.clear();
  ASSERT_TRUE(manager_->LoadPresentation(deck));
  const bool finished = WaitForFinishes();
  const int pages = manager_->GetPageCount();
  const bool empty = fs::is_empty(folder);
  umount2(folder.c_str(), MNT_DETACH);
  ASSERT_TRUE(finished);
  EXPECT_EQ(log_.events,
            (std::vector<std::string>{"begin", std::string("failed ") + kConvertMessagePageNotSaved,
                                      "finish"}));
  EXPECT_EQ(pages, 0);
  EXPECT_TRUE(empty);
}

// An office program that writes nothing: each conversion fails at once.
class PptManagerFailingOfficeTest : public PptManagerTest {
 protected:
  void SetUp() override {
    script_ = std::make_unique<TempDir>();
    conversion_.officeProgram = script_->Sub("office");
    std::ofstream(conversion_.officeProgram) << "#!/bin/sh\nexit 0\n";
    chmod(conversion_.officeProgram.c_str(), 0755);
    PptManagerTest::SetUp();
  }
  std::unique_ptr<TempDir> script_;
};

TEST_F(PptManagerFailingOfficeTest, FailedConversionCompletesWithoutPages) {
  const std::string file = data_->Sub("lesson.pptx");
  std::ofstream(file) << "not a presentation";
  ASSERT_TRUE(manager_->LoadPictures({PageAddress("1", 1)}));
  ASSERT_TRUE(WaitForFinishes());
  log_.events.clear();

  ASSERT_TRUE(manager_->LoadPresentation(file));
  ASSERT_TRUE(WaitForFinishes());
  EXPECT_EQ(log_.events, (std::vector<std::string>{"begin", "finish"}));
  EXPECT_EQ(manager_->GetPageCount(), 0);
  EXPECT_EQ(manager_->GetCurrentPage(), 0);
  EXPECT_FALSE(manager_->IsBusy());
}

TEST_F(PptManagerFailingOfficeTest, ANewConversionMayStartFromTheCompletionEvent) {
  const std::string file = data_->Sub("lesson.pptx");
  std::ofstream(file) << "not a presentation";
  int started = 0;
  log_.onFinish = [&](PptManager* manager) {
    // The conversion thread is still waiting for this event to be handled.
    if (started++ == 0) {
      EXPECT_TRUE(manager->LoadPresentation(file));
    }
  };
  ASSERT_TRUE(manager_->LoadPresentation(file));
  ASSERT_TRUE(WaitForFinishes(2));
  EXPECT_EQ(log_.events, (std::vector<std::string>{"begin", "finish", "begin", "finish"}));
}

TEST_F(PptManagerFailingOfficeTest, ConversionsMayStartInsideAModalLoopOfACompletion) {
  const std::string file = data_->Sub("lesson.pptx");
  std::ofstream(file) << "not a presentation";
  int finishes = 0;
  log_.onFinish = [&](PptManager* manager) {
    const int finish = ++finishes;
    if (finish == 1) {
      // As a message box shown from the event would: a nested loop, in which the next
      // conversion starts and ends, and then one more conversion.
      EXPECT_TRUE(manager->LoadPresentation(file));
      loop_.Run();
      EXPECT_TRUE(manager->LoadPresentation(file));
    } else if (finish == 2) {
      loop_.PostQuit(0);
    }
  };
  ASSERT_TRUE(manager_->LoadPresentation(file));
  ASSERT_TRUE(WaitForFinishes(3));
  EXPECT_EQ(log_.events,
            (std::vector<std::string>{"begin", "finish", "begin", "finish", "begin", "finish"}));
}

TEST_F(PptManagerFailingOfficeTest, ManagerGoingAwayEndsItsConversion) {
  // An office program that hangs far beyond any test's time: only the manager's going
  // away can end it, and the destructor must not wait for the time limit.
  std::ofstream(conversion_.officeProgram) << "#!/bin/sh\nsleep 3600\n";
  conversion_.timeLimit = std::chrono::hours(1);
  manager_ = std::make_unique<PptManager>(data_->Sub("Data"), conversion_);
  manager_->AddHandler("UIRoomMain", &log_);
  const std::string file = data_->Sub("lesson.pptx");
  std::ofstream(file) << "x";
  ASSERT_TRUE(manager_->LoadPresentation(file));
  manager_.reset();  // joins the conversion thread; its completion is not delivered
  EXPECT_EQ(log_.events, (std::vector<std::string>{"begin"}));
}

}  // namespace
