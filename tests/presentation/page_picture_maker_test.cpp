// PagePictureMaker: downloaded pictures made into page files on its own thread, results
// in order on the creating thread, and a stop that leaves no file and reports nothing.
#include "presentation/page_picture_maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "devservice/png_writer.h"
#include "platform/image/picture.h"
#include "platform/message_loop.h"
#include "support/child_process.h"
#include "support/run_loop.h"

namespace fs = std::filesystem;

namespace {

class PagePictureMakerTest : public ::testing::Test {
 protected:
  struct Result {
    std::size_t index;
    bool ok;
    std::thread::id thread;
  };

  // Writes `bytes` as the download of picture `index` and returns its job.
  PagePictureMaker::Job Job(std::size_t index, const std::string& bytes) {
    PagePictureMaker::Job job;
    job.load = 7;
    job.index = index;
    job.download = folder_.Sub("page-" + std::to_string(index + 1) + "-p.png.download");
    job.page = folder_.Sub("page-" + std::to_string(index + 1) + "-p.png");
    job.width = 640;
    job.height = 360;
    std::ofstream(job.download, std::ios::binary) << bytes;
    return job;
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  platform::MessageLoop loop_;
  TempDir folder_;
  std::vector<Result> results_;
  PagePictureMaker maker_{[this](const PagePictureMaker::Job& job, bool ok) {
    EXPECT_EQ(job.load, 7u);
    results_.push_back({job.index, ok, std::this_thread::get_id()});
  }};
};

TEST_F(PagePictureMakerTest, MakesPagesOfThePageSizeAndReportsInOrderOnItsThread) {
  const std::string good = devservice::MakePng(1600, 900, "good");
  ASSERT_TRUE(maker_.Queue(Job(0, good)));
  ASSERT_TRUE(maker_.Queue(Job(1, "not a picture")));
  ASSERT_TRUE(maker_.Queue(Job(2, devservice::MakeDeclaredOnlyPng(60000, 60000))));
  ASSERT_TRUE(maker_.Queue(
      Job(3, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"360\"/>")));
  ASSERT_TRUE(maker_.Queue(Job(4, good)));
  ASSERT_TRUE(RunUntil(loop_, [&] { return results_.size() == 5; }));

  const bool expected[] = {true, false, false, false, true};
  for (std::size_t i = 0; i < results_.size(); ++i) {
    EXPECT_EQ(results_[i].index, i);
    EXPECT_EQ(results_[i].ok, expected[i]) << i;
    EXPECT_EQ(results_[i].thread, std::this_thread::get_id());
  }
  // The pages of the good ones, and no download any more.
  EXPECT_EQ(Files(), (std::vector<std::string>{"page-1-p.png", "page-5-p.png"}));
  for (const char* name : {"page-1-p.png", "page-5-p.png"}) {
    platform::Picture page = platform::LoadPicture(folder_.Sub(name));
    ASSERT_TRUE(page) << name;
    EXPECT_EQ(page.width(), 640);
    EXPECT_EQ(page.height(), 360);
  }
}

TEST_F(PagePictureMakerTest, StopDropsTheWaitingJobsRemovesTheirDownloadsAndReportsNothing) {
  // Pictures at the limit: each takes a while to decode, so most are still waiting.
  const std::string large = devservice::MakeBlackPng(4096, 4096);
  for (std::size_t i = 0; i < 4; ++i)
    ASSERT_TRUE(maker_.Queue(Job(i, large)));
  maker_.Stop();
  // Nothing is reported, not even a page made before the stop, and no page stays: the
  // one being decoded wrote none, the waiting ones' downloads went.
  RunFor(loop_, std::chrono::milliseconds(300));
  EXPECT_TRUE(results_.empty());
  EXPECT_TRUE(Files().empty());
  EXPECT_FALSE(maker_.Queue(Job(9, large)));
}

}  // namespace
