// PptManager: the presentation of the room, an ordered list of page picture files and
// the number of the page on show. Pages come either from a presentation file the
// teacher opens (converted on a thread of its own, ConvertPresentation) or from the
// lesson's pictures, downloaded one after another into the data folder and each made
// into a page-sized PNG page file on a thread of its own (PagePictureMaker). Listeners
// (IPptManagerEvent) are borrowed and hear "OnPptBeginLoad", "OnPptPreLoadFinish" and
// "OnPptLoadFinish".
//
// The page files made from pictures belong to the manager: those a new load no longer
// uses are removed when it ends, all of them when the room ends (RemovePictureFiles),
// and those a room that did not end cleanly left are removed before the next download.
//
// Threads: create, load, clear and destroy on the UI thread (it needs a MessageLoop);
// events fire there. The page queries and page turning are safe from any thread (the
// presentation render source reads pages); they take the page lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/event_handler_list.h"
#include "platform/message.h"
#include "platform/message_window.h"
#include "presentation/convert_presentation.h"
#include "presentation/page_picture_maker.h"
#include "service/request_runner.h"

class PptManager;

// Slots run on the UI thread.
class IPptManagerEvent {
 public:
  virtual ~IPptManagerEvent() = default;
  // Fewer pictures than requested could be downloaded.
  virtual void OnPptPreLoadFinish(PptManager* manager, int requested, int loaded) = 0;
  // A load has ended (or the pages were cleared).
  virtual void OnPptLoadFinish(PptManager* manager) = 0;
  // A load has started.
  virtual void OnPptBeginLoad(PptManager* manager) = 0;
  // A presentation's conversion failed for a reason the teacher can act on (its pages
  // could not be saved: the data folder is full or read-only); before the load ends.
  virtual void OnPptConvertFailed(PptManager*, const std::string& /*message*/) {}
};

class DefaultPptManagerEvent : public IPptManagerEvent {
 public:
  void OnPptPreLoadFinish(PptManager*, int, int) override {}
  void OnPptLoadFinish(PptManager*) override {}
  void OnPptBeginLoad(PptManager*) override {}
};

class PptManager : public EventHandlerList<IPptManagerEvent>, public DefaultRequestRunnerCallback {
 public:
  // Sent (not posted) by the conversion thread to the manager's window when it is done.
  static constexpr std::uint32_t kWmLoadFinished = platform::kWmUser + 100;  // 1124
  // Downloads of one picture: the first try and this many more.
  static constexpr int kPictureRetries = 2;
  // The most pictures a load takes from a lesson's list; the rest are left out. A
  // lesson of a few hundred pages is already a long one, and each picture is a
  // download of up to 32 MB.
  static constexpr std::size_t kMaxPictures = 300;

  // The process's manager, keeping its pages in DataFolder(). Created on first use,
  // on the UI thread.
  static PptManager& Instance();

  // Pages are written to and downloaded into `dataFolder`. `conversion` tunes the
  // office program's runs (which program, time limit).
  explicit PptManager(std::string dataFolder, ConvertPresentationOptions conversion = {});
  // Stops the downloads, ends a conversion in progress and waits for its thread, and
  // removes the page files made from pictures.
  ~PptManager() override;

  // The size of the pages of later conversions; 800 × 600 until set.
  void SetPageSize(int width, int height);

  // Starts converting `filePath` into pages. False (nothing starts) while a load is
  // in progress, for an empty path or a file that does not exist.
  bool LoadPresentation(const std::string& filePath);

  // Starts downloading the pictures at `addresses` (the first kMaxPictures of them) one
  // after another, each tried up to three times, and makes each into a page of the page
  // size. A picture that fails every try, or is no picture the loader takes (damaged,
  // of another format, too large), is left out and counts as a failed page. False
  // while a load is in progress or after RemovePictureFiles. An empty list completes at
  // once with no pages ("OnPptLoadFinish").
  bool LoadPictures(const std::vector<std::string>& addresses);

  // Asks the next completion to start the picture download over (offered to the
  // teacher after a shortfall).
  void SetReloadPending();

  // No pages, no picture addresses, no pending reload; fires "OnPptLoadFinish".
  void Clear();

  // The room is over: stops the picture downloads and their page making and removes
  // every page file made from pictures from the data folder (the next room downloads
  // them again). The manager takes no more picture loads. UI thread.
  void RemovePictureFiles();

  int GetPageCount() const;
  // The number of the page on show (from 1; 0 without pages) and, when `path` is
  // given, its file (empty without pages).
  int GetCurrentPage(std::string* path = nullptr) const;
  // Turn to the next (previous) page, never beyond the last (before the first). Return
  // the page now on show, 0 without pages.
  int NextPage();
  int PrevPage();

  // UI thread.
  bool IsBusy() const { return busy_; }
  const std::string& presentationPath() const { return presentationPath_; }
  const std::string& dataFolder() const { return dataFolder_; }
  platform::WindowHandle window() const;

  // The name of the page file made from a picture: "page-", the picture's position
  // (from 1) so that pictures of one load never share a file, "-", the last path
  // segment of the address without the query and without its extension, and ".png".
  // The picture itself is downloaded beside it under that name and ".download".
  static std::string PictureFileName(const std::string& address, std::size_t position);
  // Whether a file name in the data folder is one of those (or its download).
  static bool IsPictureFileName(const std::string& name);

 protected:
  void OnDownloadFinish(int status, const std::string& localPath, const std::any& context) override;

 private:
  enum class LoadKind { kNone, kPresentation, kPictures };

  // Which picture of which load a download is for.
  struct DownloadTag {
    std::uint64_t load = 0;
    std::size_t index = 0;
  };

  void StartPictureDownloads();
  void DownloadPicture(std::size_t index);
  // The page file of picture `index` of the load in progress.
  std::string PagePath(std::size_t index) const;
  void OnPageMade(const PagePictureMaker::Job& job, bool ok);
  void PictureDone();
  void FinishPictureDownloads();
  // The end of every load, on the UI thread.
  void OnLoadFinished();
  // Joins the thread of the previous conversion, or keeps it for later while a
  // completion is being handled (its thread waits for that).
  void RetireConversionThread();
  // Removes the page files made from pictures that are no longer pages.
  void RemoveUnusedPictureFiles();
  // Removes every page file made from pictures, or their downloads, found in the data
  // folder except the pages on show: what a room that did not end cleanly left.
  void RemoveLeftoverPictureFiles();

  const std::string dataFolder_;
  const ConvertPresentationOptions conversionOptions_;

  // UI thread only.
  bool busy_ = false;
  LoadKind loadKind_ = LoadKind::kNone;
  bool reloadPending_ = false;
  int conversionEndsInProgress_ = 0;  // completions being handled (nested when modal)
  std::string presentationPath_;
  int pageWidth_ = 800;
  int pageHeight_ = 600;
  std::vector<std::string> addresses_;      // given to the last LoadPictures
  std::vector<std::string> loadAddresses_;  // of the download in progress
  std::size_t pictureIndex_ = 0;
  std::uint64_t pictureLoad_ = 0;  // counts the picture loads started
  int retriesLeft_ = kPictureRetries;
  std::vector<std::string> downloaded_;
  std::vector<std::string> pictureFiles_;  // page files made from pictures, on disk
  bool leftoversRemoved_ = false;
  bool picturesEnded_ = false;  // RemovePictureFiles was called

  mutable std::mutex lock_;  // guards pages_, currentPage_ and conversionMessage_
  // Set by the conversion thread when the pages could not be saved.
  std::string conversionMessage_;
  std::vector<std::string> pages_;
  int currentPage_ = 0;

  std::unique_ptr<platform::MessageWindow> window_;
  RequestRunner runner_;
  PagePictureMaker maker_;
  platform::ConversionCancel cancel_;  // raised when the manager goes away
  std::thread conversionThread_;
  std::vector<std::thread> retired_;
};
