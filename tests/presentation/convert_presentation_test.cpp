// ConvertPresentation with the real office program, on presentations the suite makes.
#include "presentation/convert_presentation.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "office_decks.h"
#include "platform/image/picture.h"
#include "platform/office/office_converter.h"
#include "support/canned_http_server.h"
#include "support/child_process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;

struct Sample {
  int x, y;
  std::uint32_t rgb;
};

// Where each slide of the deck must show which colour once stretched to 640 × 360.
// Points near the quarter borders tell a stretched 4:3 slide from one with kept aspect
// (which would leave bars at the left and right).
const std::vector<Sample> kSlideSamples[office_decks::kSlideCount] = {
    {{8, 8, office_decks::kBlue},
     {312, 172, office_decks::kBlue},
     {330, 8, office_decks::kWhite},
     {8, 190, office_decks::kWhite},
     {632, 352, office_decks::kWhite}},
    {{8, 8, office_decks::kWhite},
     {330, 190, office_decks::kGreen},
     {632, 352, office_decks::kGreen},
     {632, 8, office_decks::kWhite}},
    {{8, 8, office_decks::kYellow},
     {320, 180, office_decks::kYellow},
     {632, 352, office_decks::kYellow}},
};

class ConvertPresentationTest : public ::testing::Test {
 protected:
  // One set of decks for the whole program: the office program takes seconds a run.
  static void SetUpTestSuite() {
    if (decks_)
      return;  // made for an earlier suite of this program; removed at exit
    decks_ = std::make_unique<TempDir>();
    // The office program keeps things under HOME; it gets a folder of the test's own.
    fs::create_directories(decks_->Sub("home"));
    setenv("HOME", decks_->Sub("home").c_str(), 1);
    const std::string flat = decks_->Sub("deck.fodp");
    ASSERT_TRUE(office_decks::WriteFlatDeck(flat));
    for (const char* format : {"pptx", "ppt", "odp"}) {
      const std::string path =
          office_decks::ConvertWithOffice(flat, format, decks_->Sub("decks"), decks_->path());
      ASSERT_FALSE(path.empty()) << "LibreOffice could not make the ." << format << " deck";
      deckPaths_[format] = path;
    }
  }

  void SetUp() override { data_ = std::make_unique<TempDir>(); }

  // A copy of the .`format` deck named `fileName`, in a folder of this test.
  std::string DeckCopy(const std::string& format, const std::string& fileName) {
    if (deckPaths_.count(format) == 0)
      return {};
    const std::string copy = data_->Sub("in/" + fileName);
    fs::create_directories(data_->Sub("in"));
    fs::copy_file(deckPaths_[format], copy, fs::copy_options::overwrite_existing);
    return copy;
  }

  std::string DataFolder() const { return data_->Sub("Data"); }

  int Convert(const std::string& path, std::vector<std::string>* pages) {
    ConvertPresentationOptions options;
    options.onMessage = [this](const std::string& message) { messages_.push_back(message); };
    return ConvertPresentation(path, DataFolder(), kWidth, kHeight, pages, options);
  }

  static std::uint32_t RgbAt(const platform::Picture& picture, int x, int y) {
    cairo_surface_flush(picture.surface());
    const unsigned char* row = cairo_image_surface_get_data(picture.surface()) +
                               y * cairo_image_surface_get_stride(picture.surface());
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  }

  static void ExpectColour(std::uint32_t actual, std::uint32_t expected) {
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(static_cast<int>((actual >> shift) & 0xFF),
                  static_cast<int>((expected >> shift) & 0xFF), 8)
          << std::hex << "0x" << actual << " instead of 0x" << expected;
  }

  // Checks the page files of the three-slide deck converted from a file called
  // `baseName` + extension.
  void ExpectDeckPages(const std::vector<std::string>& pages, const std::string& baseName) {
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(office_decks::kSlideCount));
    for (int slide = 1; slide <= office_decks::kSlideCount; ++slide) {
      SCOPED_TRACE("slide " + std::to_string(slide));
      const std::string& page = pages[slide - 1];
      EXPECT_EQ(page,
                (fs::path(DataFolder()) / (baseName + "-ppt-" + std::to_string(slide) + ".bmp"))
                    .string());
      const std::string bytes = ReadFile(page);
      ASSERT_GE(bytes.size(), 54u);
      EXPECT_EQ(bytes.substr(0, 2), "BM");
      EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 24);  // bits per pixel
      EXPECT_EQ(bytes.size(), 54u + kWidth * 3 * kHeight);
      platform::Picture picture = platform::LoadPicture(page);
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture.width(), kWidth);
      EXPECT_EQ(picture.height(), kHeight);
      for (const Sample& sample : kSlideSamples[slide - 1]) {
        SCOPED_TRACE("at " + std::to_string(sample.x) + "," + std::to_string(sample.y));
        ExpectColour(RgbAt(picture, sample.x, sample.y), sample.rgb);
      }
    }
  }

  static std::unique_ptr<TempDir> decks_;
  static std::map<std::string, std::string> deckPaths_;
  std::unique_ptr<TempDir> data_;
  std::vector<std::string> messages_;
};

std::unique_ptr<TempDir> ConvertPresentationTest::decks_;
std::map<std::string, std::string> ConvertPresentationTest::deckPaths_;

struct FormatCase {
  const char* format;
  const char* fileName;  // odd names: blanks, Chinese, a leading dash, several dots
  const char* baseName;
};

TEST_F(ConvertPresentationTest, EveryFormatGivesOneStretchedPagePerSlideInOrder) {
  const FormatCase cases[] = {
      {"pptx", "lesson.pptx", "lesson"},
      {"ppt", "第一课 课件.ppt", "第一课 课件"},
      {"odp", "-v.2.final.odp", "-v.2.final"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<std::string> pages;
    messages_.clear();
    EXPECT_EQ(Convert(DeckCopy(c.format, c.fileName), &pages), 1);
    EXPECT_TRUE(messages_.empty());
    ExpectDeckPages(pages, c.baseName);
  }
}

TEST_F(ConvertPresentationTest, ASecondConversionReplacesPagesOfTheSameName) {
  fs::create_directories(DataFolder());
  // Left from an earlier lesson: an unreadable page 2 and a read-only page 3.
  std::ofstream(DataFolder() + "/lesson-ppt-2.bmp") << "old page";
  std::ofstream(DataFolder() + "/lesson-ppt-3.bmp") << "old page";
  chmod((DataFolder() + "/lesson-ppt-3.bmp").c_str(), 0444);

  std::vector<std::string> pages;
  ASSERT_EQ(Convert(DeckCopy("pptx", "lesson.pptx"), &pages), 1);
  ExpectDeckPages(pages, "lesson");
}

// A data folder that fills up (a one-page tmpfs: not even one page picture fits) or is
// read-only: the conversion fails with its message, and nothing half-written is left.
TEST_F(ConvertPresentationTest, AFullOrReadOnlyDataFolderFailsWithItsMessageAndNoBrokenPage) {
  struct Case {
    const char* what;
    unsigned long flags;
    const char* mountOptions;
  };
  for (const Case c :
       {Case{"full", 0, "size=4k,mode=0700"}, Case{"read-only", MS_RDONLY, "size=64k,mode=0700"}}) {
    SCOPED_TRACE(c.what);
    fs::create_directories(DataFolder());
    if (mount("tmpfs", DataFolder().c_str(), "tmpfs", MS_NOSUID | MS_NODEV | c.flags,
              c.mountOptions) != 0) {
      std::printf("skipped the %s folder: %s\n", c.what, std::strerror(errno));
      continue;
    }
    std::vector<std::string> pages;
    messages_.clear();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Convert(DeckCopy("odp", "lesson.odp"), &pages), 0);
    std::printf("the %s folder failed the conversion in %.2f s\n", c.what,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(messages_, std::vector<std::string>{kConvertMessagePageNotSaved});
    EXPECT_TRUE(fs::is_empty(DataFolder()));
    umount2(DataFolder().c_str(), MNT_DETACH);
  }
}

TEST_F(ConvertPresentationTest, MissingFileFailsWithItsMessage) {
  std::vector<std::string> pages;
  EXPECT_EQ(Convert(data_->Sub("nowhere.pptx"), &pages), 0);
  EXPECT_EQ(Convert("", &pages), 0);
  EXPECT_EQ(messages_, (std::vector<std::string>{kConvertMessageNoFile, kConvertMessageNoFile}));
  EXPECT_TRUE(pages.empty());
  EXPECT_FALSE(fs::exists(DataFolder()));
}

TEST_F(ConvertPresentationTest, EarlyFailuresBeforeTheOfficeProgramRuns) {
  const std::string deck = DeckCopy("pptx", "lesson.pptx");
  std::vector<std::string> pages;
  ConvertPresentationOptions options;
  options.onMessage = [this](const std::string& message) { messages_.push_back(message); };

  // The output folder cannot be made below a plain file.
  std::ofstream(data_->Sub("file")) << "x";
  EXPECT_EQ(ConvertPresentation(deck, data_->Sub("file/Data"), kWidth, kHeight, &pages, options),
            0);
  // A path ending in a separator names no file.
  EXPECT_EQ(ConvertPresentation(data_->Sub("in/"), DataFolder(), kWidth, kHeight, &pages, options),
            0);
  // No office program installed.
  options.officeProgram = data_->Sub("no-such-office/soffice");
  EXPECT_EQ(ConvertPresentation(deck, DataFolder(), kWidth, kHeight, &pages, options), 0);

  EXPECT_EQ(messages_, (std::vector<std::string>{kConvertMessageNoFolder, kConvertMessageNoName,
                                                 kConvertMessageNoOffice}));
  EXPECT_TRUE(pages.empty());
}

TEST_F(ConvertPresentationTest, FileTheOfficeProgramCannotReadFailsWithoutMessage) {
  fs::create_directories(data_->Sub("in/folder.pptx"));
  std::ofstream(data_->Sub("in/broken.pptx")) << "PK\x03\x04 this is not a presentation";
  for (const char* name : {"broken", "folder"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> pages;
    EXPECT_EQ(Convert(data_->Sub("in/" + std::string(name) + ".pptx"), &pages), 0);
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(pages.empty());
    EXPECT_FALSE(fs::exists(DataFolder() + "/" + name + "-ppt-1.bmp"));
  }
}

// The names (with sizes) of everything below `folder`, sorted; empty for a missing one.
std::vector<std::string> TreeOf(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::string name = it->path().string();
    if (it->is_regular_file(error))
      name += " " + std::to_string(it->file_size(error));
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The peak resident memory, in MiB, of this process (VmHWM) and of the largest child
// process reaped so far (the office program's, its launcher having reaped it).
long OwnPeakMb() {
  std::istringstream status(ReadFile("/proc/self/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0)
      return std::atol(line.c_str() + 6) / 1024;
  return -1;
}
long ChildrenPeakMb() {
  rusage usage{};
  return getrusage(RUSAGE_CHILDREN, &usage) == 0 ? usage.ru_maxrss / 1024 : -1;
}

// Processes whose command line names `text` (the office program started for a
// conversion names its work folder).
std::vector<std::string> ProcessesNaming(const std::string& text) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::string commandLine = ReadFile(entry.path().string() + "/cmdline");
    std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
    if (commandLine.find(text) != std::string::npos)
      found.push_back(name + ": " + commandLine);
  }
  return found;
}

// A PNG file of a `size` × `size` picture in one colour.
std::string SolidPng(int size, double r, double g, double b) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
  cairo_t* dc = cairo_create(surface);
  cairo_set_source_rgb(dc, r, g, b);
  cairo_paint(dc);
  cairo_destroy(dc);
  std::string png;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  return png;
}

// Presentation files that try to reach beyond themselves, converted by the real office
// program: pictures the file only links to (at a web address, which a stranger's server
// would see fetched, and on the teacher's own disk, which would be drawn into a page
// that is published), a macro that runs when the file is opened, and an empty file.
// Each case is bounded in time and memory, writes nothing but its pages into the data
// folder (nothing under HOME, nothing left in the temporary folder) and leaves no
// process of the office program running.
TEST_F(ConvertPresentationTest, HostileFilesReachNothingOutsideTheirPagesAndRunNothing) {
  const std::string red = SolidPng(64, 1, 0, 0);
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                            std::to_string(red.size()) + "\r\nConnection: close\r\n\r\n" + red;
  // Enough answers for every request a fetching office program would make.
  CannedHttpServer server(std::vector<std::string>(16, reply));
  fs::create_directories(data_->Sub("teacher"));
  const std::string privatePicture = data_->Sub("teacher/private picture.png");
  std::ofstream(privatePicture, std::ios::binary) << red;
  const std::string privateUrl = "file://" + data_->Sub("teacher/private%20picture.png");
  const std::string marker = data_->Sub("teacher/macro-ran");
  fs::create_directories(data_->Sub("in"));

  struct Case {
    const char* what;
    std::string file;
    int result;
    int pages;  // 1: one white page; 3: the usual deck
  };
  const std::string linkedPptx = data_->Sub("in/linked.pptx");
  const std::string linkedOdp = data_->Sub("in/linked.fodp");
  const std::string macro = data_->Sub("in/macro.fodp");
  const std::string empty = data_->Sub("in/empty.pptx");
  ASSERT_TRUE(
      office_decks::WriteLinkedPicturePptx(linkedPptx, server.Url("/beacon.png?pptx"), privateUrl));
  ASSERT_TRUE(office_decks::WriteLinkedPictureFlatDeck(linkedOdp, server.Url("/beacon.png?odp"),
                                                       privateUrl));
  ASSERT_TRUE(office_decks::WriteMacroFlatDeck(macro, marker));
  std::ofstream(empty, std::ios::binary).flush();
  const Case cases[] = {
      {"a .pptx with pictures linked over http and from file://", linkedPptx, 1, 1},
      {"an .odp with pictures linked over http and from file://", linkedOdp, 1, 1},
      {"a presentation with a macro run when it is opened", macro, 1, office_decks::kSlideCount},
      {"an empty .pptx", empty, 0, 0},
  };
  // The user's session as a desktop has it: a home with its usual folders and a
  // runtime folder (where the desktop's settings service keeps its per-session cache
  // for every program, the office program included).
  const std::string home = std::getenv("HOME");
  fs::create_directories(home + "/.cache");
  fs::create_directories(home + "/.config");
  fs::create_directories(data_->Sub("runtime"));
  fs::permissions(data_->Sub("runtime"), fs::perms::owner_all);
  const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = oldRuntime ? oldRuntime : "";
  setenv("XDG_RUNTIME_DIR", data_->Sub("runtime").c_str(), 1);
  const char* oldTemporary = std::getenv("TMPDIR");
  const std::string savedTemporary = oldTemporary ? oldTemporary : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(DataFolder());
    messages_.clear();
    const std::string temporary = data_->Sub("tmp");
    fs::remove_all(temporary);
    fs::create_directories(temporary);
    setenv("TMPDIR", temporary.c_str(), 1);
    const std::vector<std::string> homeBefore = TreeOf(home);

    std::vector<std::string> pages;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Convert(c.file, &pages), c.result);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "%s: result %d, %zu pages in %.1f s; peak memory %ld MB here, %ld MB the "
        "largest office process so far\n",
        c.what, c.result, pages.size(), seconds, OwnPeakMb(), ChildrenPeakMb());
    EXPECT_LT(seconds, Scaled(std::chrono::minutes(2)).count() / 1000.0);
    EXPECT_LT(OwnPeakMb(), 512);
    EXPECT_LT(ChildrenPeakMb(), 1536);

    EXPECT_TRUE(messages_.empty());
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(c.pages));
    if (c.pages == office_decks::kSlideCount) {
      ExpectDeckPages(pages, "macro");
    } else if (c.pages == 1) {
      // Neither linked picture is drawn: the slide is white all over.
      platform::Picture picture = platform::LoadPicture(pages[0]);
      ASSERT_TRUE(picture);
      int notWhite = 0;
      for (int y = 0; y < kHeight; y += 4) {
        for (int x = 0; x < kWidth; x += 4) {
          const std::uint32_t rgb = RgbAt(picture, x, y);
          notWhite +=
              ((rgb >> 16) & 0xFF) < 0xF0 || ((rgb >> 8) & 0xFF) < 0xF0 || (rgb & 0xFF) < 0xF0;
        }
      }
      EXPECT_EQ(notWhite, 0);
    }
    EXPECT_EQ(server.Connections(), 0) << "a linked picture was fetched";
    EXPECT_FALSE(fs::exists(marker)) << "the macro ran";
    // Only the pages were written, and only into the data folder.
    std::vector<std::string> written;
    for (const std::string& entry : TreeOf(DataFolder()))
      written.push_back(entry.substr(0, entry.rfind(' ')));
    std::vector<std::string> expected = pages;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(TreeOf(temporary).empty());
    EXPECT_EQ(TreeOf(home), homeBefore);
    EXPECT_TRUE(ProcessesNaming(temporary).empty());
  }
  if (oldTemporary)
    setenv("TMPDIR", savedTemporary.c_str(), 1);
  else
    unsetenv("TMPDIR");
  if (oldRuntime)
    setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

// Stand-ins for a hung office program: the launcher starts a helper and both wait for
// ever. Ending the conversion must end both.
class HungOfficeTest : public ConvertPresentationTest {
 protected:
  void SetUp() override {
    ConvertPresentationTest::SetUp();
    script_ = data_->Sub("hung-office");
    helperPid_ = data_->Sub("helper.pid");
    std::ofstream(script_) << "#!/bin/sh\nsleep 600 &\necho $! > " << helperPid_ << ".part\nmv "
                           << helperPid_ << ".part " << helperPid_ << "\nwait\n";
    chmod(script_.c_str(), 0755);
    fs::create_directories(data_->Sub("work"));
  }

  // The helper is gone, or at most a zombie waiting for its new parent to reap it. The
  // kill that ended it is delivered by the kernel on its own time, so this waits for it
  // (a helper that was never sent the signal sleeps on past the bound).
  void ExpectHelperEnded() {
    const std::string pid = ReadFile(helperPid_);
    ASSERT_FALSE(pid.empty());
    const std::string statFile = "/proc/" + std::to_string(std::stoi(pid)) + "/stat";
    std::string stat;
    EXPECT_TRUE(WaitUntil(
        [&] {
          stat = ReadFile(statFile);
          return stat.empty() || stat[stat.rfind(')') + 2] == 'Z';
        },
        std::chrono::seconds(10)))
        << stat;
  }

  std::string script_;
  std::string helperPid_;
};

TEST_F(HungOfficeTest, TimeLimitEndsTheOfficeProgram) {
  platform::OfficeConversionOptions options;
  options.program = script_;
  options.timeLimit = std::chrono::milliseconds(300);
  std::string pdf;
  EXPECT_EQ(
      platform::ConvertToPdf(DeckCopy("pptx", "lesson.pptx"), data_->Sub("work"), options, &pdf),
      platform::OfficeConversionStatus::kTimedOut);
  EXPECT_TRUE(pdf.empty());
  // Whether the helper had started by then depends on the machine's load; if it had,
  // it was ended with the launcher.
  if (fs::exists(helperPid_))
    ExpectHelperEnded();
}

TEST_F(HungOfficeTest, CancelEndsTheOfficeProgramWithEveryProcessItStarted) {
  platform::ConversionCancel cancel;
  platform::OfficeConversionOptions options;
  options.program = script_;
  options.timeLimit = std::chrono::hours(1);
  options.cancel = &cancel;
  platform::OfficeConversionStatus status = platform::OfficeConversionStatus::kDone;
  const std::string deck = DeckCopy("pptx", "lesson.pptx");
  std::thread conversion([&] {
    std::string pdf;
    status = platform::ConvertToPdf(deck, data_->Sub("work"), options, &pdf);
  });
  // Once the launcher has started its helper, the owner goes away.
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(helperPid_); }, std::chrono::minutes(1)));
  cancel.Cancel();
  conversion.join();
  EXPECT_EQ(status, platform::OfficeConversionStatus::kTimedOut);
  ExpectHelperEnded();
}

// The office program ended in the middle of its work (the room went away, or the time
// limit passed) leaves none of its temporary files in the temporary folder, and no
// process.
TEST_F(ConvertPresentationTest, AnOfficeProgramEndedMidWayLeavesNothingBehind) {
  const char* oldTemporary = std::getenv("TMPDIR");
  const std::string savedTemporary = oldTemporary ? oldTemporary : "";
  const std::string temporary = data_->Sub("tmp");
  fs::create_directories(temporary);
  setenv("TMPDIR", temporary.c_str(), 1);
  platform::ConversionCancel cancel;
  ConvertPresentationOptions options;
  options.cancel = &cancel;
  int result = -1;
  std::vector<std::string> pages;
  const std::string deck = DeckCopy("pptx", "lesson.pptx");
  std::thread conversion(
      [&] { result = ConvertPresentation(deck, DataFolder(), kWidth, kHeight, &pages, options); });
  // Once the office program has made its first temporary file ("lu….tmp"), it is ended.
  auto madeTemporaryFile = [&] {
    for (const std::string& entry : TreeOf(temporary))
      if (fs::path(entry).filename().string().rfind("lu", 0) == 0)
        return true;
    return false;
  };
  EXPECT_TRUE(WaitUntil(madeTemporaryFile, std::chrono::minutes(2)));
  cancel.Cancel();
  conversion.join();
  if (oldTemporary)
    setenv("TMPDIR", savedTemporary.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(pages.empty());
  EXPECT_TRUE(TreeOf(temporary).empty()) << ::testing::PrintToString(TreeOf(temporary));
  // Killed with its launcher; the kernel delivers that in its own time.
  EXPECT_TRUE(
      WaitUntil([&] { return ProcessesNaming(temporary).empty(); }, std::chrono::seconds(10)))
      << ::testing::PrintToString(ProcessesNaming(temporary));
}

TEST_F(ConvertPresentationTest, CancelledConversionDoesNotStartTheOfficeProgram) {
  const std::string script = data_->Sub("office");
  const std::string marker = data_->Sub("started");
  std::ofstream(script) << "#!/bin/sh\ntouch " << marker << "\n";
  chmod(script.c_str(), 0755);
  platform::ConversionCancel cancel;
  EXPECT_FALSE(cancel.cancelled());
  cancel.Cancel();
  EXPECT_TRUE(cancel.cancelled());

  ConvertPresentationOptions options;
  options.officeProgram = script;
  options.cancel = &cancel;
  std::vector<std::string> pages;
  EXPECT_EQ(ConvertPresentation(DeckCopy("pptx", "lesson.pptx"), DataFolder(), kWidth, kHeight,
                                &pages, options),
            0);
  EXPECT_TRUE(pages.empty());
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
