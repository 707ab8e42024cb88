// PptManager: loads, completion and page turning.
#include "presentation/ppt_manager.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/debug_log.h"
#include "platform/thread_name.h"

PptManager::PptManager(std::string dataFolder, ConvertPresentationOptions conversion)
    : dataFolder_(std::move(dataFolder)),
      conversionOptions_(std::move(conversion)),
      window_(std::make_unique<platform::MessageWindow>(
          [this](std::uint32_t id, platform::WParam, platform::LParam) -> platform::LResult {
            if (id == kWmLoadFinished) {
              // The conversion thread waits in SendMessage until this returns.
              ++conversionEndsInProgress_;
              OnLoadFinished();
              --conversionEndsInProgress_;
            }
            return 0;
          })),
      maker_([this](const PagePictureMaker::Job& job, bool ok) { OnPageMade(job, ok); }) {
  runner_.SetCallback(this);
}

PptManager::~PptManager() {
  RemovePictureFiles();
  runner_.SetCallback(nullptr);
  // Without the window the conversion thread's completion is not delivered, so the
  // thread never waits for this one and can be joined.
  window_.reset();
  cancel_.Cancel();
  if (conversionThread_.joinable())
    conversionThread_.join();
  for (std::thread& thread : retired_)
    thread.join();
}

platform::WindowHandle PptManager::window() const {
  return window_->handle();
}

void PptManager::SetPageSize(int width, int height) {
  pageWidth_ = width;
  pageHeight_ = height;
}

bool PptManager::LoadPresentation(const std::string& filePath) {
  std::error_code error;
  if (busy_ || filePath.empty() || !std::filesystem::exists(filePath, error))
    return false;
  RetireConversionThread();
  presentationPath_ = filePath;
  busy_ = true;
  loadKind_ = LoadKind::kPresentation;
  Notify(&IPptManagerEvent::OnPptBeginLoad, this);

  const platform::WindowHandle target = window_->handle();
  conversionThread_ =
      std::thread([this, filePath, target, width = pageWidth_, height = pageHeight_] {
        platform::SetCurrentThreadName("PptConvert");
        ConvertPresentationOptions options = conversionOptions_;
        options.cancel = &cancel_;
        options.onMessage = [this, tell = conversionOptions_.onMessage](const std::string& text) {
          if (text == kConvertMessagePageNotSaved) {
            std::lock_guard guard(lock_);
            conversionMessage_ = text;
          }
          if (tell)
            tell(text);
        };
        std::vector<std::string> pages;
        // A failed conversion still completes, with the pages it produced (maybe none).
        ConvertPresentation(filePath, dataFolder_, width, height, &pages, options);
        {
          std::lock_guard guard(lock_);
          pages_ = std::move(pages);
          currentPage_ = pages_.empty() ? 0 : 1;
        }
        platform::SendMessage(target, kWmLoadFinished);
      });
  return true;
}

void PptManager::RetireConversionThread() {
  if (!conversionThread_.joinable())
    return;
  // A listener (or a modal loop inside one) may start the next conversion while the
  // previous thread still waits for its completion to be handled: joining it then
  // would never return.
  if (conversionEndsInProgress_ > 0) {
    retired_.push_back(std::move(conversionThread_));
    return;
  }
  conversionThread_.join();
  for (std::thread& thread : retired_)
    thread.join();
  retired_.clear();
}

bool PptManager::LoadPictures(const std::vector<std::string>& addresses) {
  if (busy_ || picturesEnded_)
    return false;
  if (!leftoversRemoved_) {
    leftoversRemoved_ = true;
    RemoveLeftoverPictureFiles();
  }
  addresses_.assign(addresses.begin(), addresses.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                               addresses.size(), kMaxPictures)));
  if (addresses.size() > kMaxPictures) {
    platform::DebugLog("presentation", "PptManager: %zu pictures listed, the first %zu taken",
                       addresses.size(), kMaxPictures);
  }
  busy_ = true;
  loadKind_ = LoadKind::kPictures;
  Notify(&IPptManagerEvent::OnPptBeginLoad, this);
  StartPictureDownloads();
  return true;
}

void PptManager::StartPictureDownloads() {
  // The load works on its own copy: Clear() empties the addresses, not a load under way.
  loadAddresses_ = addresses_;
  downloaded_.clear();
  ++pictureLoad_;
  if (loadAddresses_.empty()) {
    // Nothing to download: the load ends at once, without pages.
    FinishPictureDownloads();
    return;
  }
  retriesLeft_ = kPictureRetries;
  DownloadPicture(0);
}

void PptManager::DownloadPicture(std::size_t index) {
  if (index != pictureIndex_) {
    retriesLeft_ = kPictureRetries;
    pictureIndex_ = index;
  }
  const std::string& address = loadAddresses_[index];
  const std::string localPath = PagePath(index) + ".download";
  // The address is fetched as the lesson gives it, query included.
  if (!runner_.Download(address, localPath, DownloadTag{pictureLoad_, index})) {
    // The runner is stopping (the manager is going away): nothing more will arrive.
    platform::DebugLog("presentation", "PptManager: download of %s not queued", address.c_str());
  }
}

void PptManager::OnDownloadFinish(int status,
                                  const std::string& localPath,
                                  const std::any& context) {
  const DownloadTag* tag = std::any_cast<DownloadTag>(&context);
  if (loadKind_ != LoadKind::kPictures || !busy_ || !tag || tag->load != pictureLoad_ ||
      tag->index != pictureIndex_) {
    return;
  }
  if (status == HttpStatusOk) {
    // The page is made off this thread; the load goes on once it is done.
    PagePictureMaker::Job job;
    job.load = tag->load;
    job.index = tag->index;
    job.download = localPath;
    job.page = PagePath(tag->index);
    job.width = pageWidth_;
    job.height = pageHeight_;
    if (maker_.Queue(std::move(job)))
      return;
  } else if (retriesLeft_ > 0) {
    --retriesLeft_;
    DownloadPicture(pictureIndex_);
    return;
  } else {
    platform::DebugLog("presentation", "PptManager::OnRequstFillFinish,not succ url=%s",
                       loadAddresses_[pictureIndex_].c_str());
  }
  PictureDone();
}

std::string PptManager::PagePath(std::size_t index) const {
  return (std::filesystem::path(dataFolder_) / PictureFileName(loadAddresses_[index], index + 1))
      .string();
}

void PptManager::OnPageMade(const PagePictureMaker::Job& job, bool ok) {
  if (ok && std::find(pictureFiles_.begin(), pictureFiles_.end(), job.page) == pictureFiles_.end())
    pictureFiles_.push_back(job.page);
  if (loadKind_ != LoadKind::kPictures || !busy_ || job.load != pictureLoad_ ||
      job.index != pictureIndex_) {
    return;
  }
  // A picture the loader refused is not downloaded again: it would be refused again.
  if (ok)
    downloaded_.push_back(job.page);
  else
    platform::DebugLog("presentation", "PptManager: picture %zu is no page, url=%s", job.index + 1,
                       loadAddresses_[job.index].c_str());
  PictureDone();
}

void PptManager::PictureDone() {
  if (pictureIndex_ + 1 < loadAddresses_.size())
    DownloadPicture(pictureIndex_ + 1);
  else
    FinishPictureDownloads();
}

void PptManager::FinishPictureDownloads() {
  {
    std::lock_guard guard(lock_);
    pages_ = std::move(downloaded_);
    currentPage_ = pages_.empty() ? 0 : 1;
  }
  downloaded_.clear();
  OnLoadFinished();
}

void PptManager::OnLoadFinished() {
  busy_ = false;
  int pages = 0;
  {
    std::lock_guard guard(lock_);
    pages = static_cast<int>(pages_.size());
    currentPage_ = pages > 0 ? 1 : 0;
  }
  // Only a picture download can fall short of the lesson's pictures; a converted file
  // has as many pages as it has slides, whatever the lesson lists.
  const int requested = static_cast<int>(loadAddresses_.size());
  if (loadKind_ == LoadKind::kPictures && pages < requested)
    Notify(&IPptManagerEvent::OnPptPreLoadFinish, this, requested, pages);
  std::string conversionMessage;
  {
    std::lock_guard guard(lock_);
    conversionMessage.swap(conversionMessage_);
  }
  RemoveUnusedPictureFiles();
  if (loadKind_ == LoadKind::kPresentation && !conversionMessage.empty())
    Notify(&IPptManagerEvent::OnPptConvertFailed, this, conversionMessage);

  if (reloadPending_) {
    reloadPending_ = false;
    {
      std::lock_guard guard(lock_);
      pages_.clear();
      currentPage_ = 0;
    }
    RemoveUnusedPictureFiles();
    // The new download is a load like any other: nothing else may start until it ends.
    busy_ = true;
    loadKind_ = LoadKind::kPictures;
    StartPictureDownloads();
    return;
  }
  Notify(&IPptManagerEvent::OnPptLoadFinish, this);
}

void PptManager::SetReloadPending() {
  reloadPending_ = true;
}

void PptManager::Clear() {
  {
    std::lock_guard guard(lock_);
    pages_.clear();
    currentPage_ = 0;
  }
  addresses_.clear();
  reloadPending_ = false;
  RemoveUnusedPictureFiles();
  Notify(&IPptManagerEvent::OnPptLoadFinish, this);
}

void PptManager::RemovePictureFiles() {
  picturesEnded_ = true;
  // Nothing may write a page or a download after this: the runner and the maker stop
  // first (the maker after one picture's decode at most).
  runner_.Stop();
  maker_.Stop();
  downloaded_.clear();
  {
    std::lock_guard guard(lock_);
    pages_.erase(std::remove_if(pages_.begin(), pages_.end(),
                                [this](const std::string& page) {
                                  return std::find(pictureFiles_.begin(), pictureFiles_.end(),
                                                   page) != pictureFiles_.end();
                                }),
                 pages_.end());
    if (currentPage_ > static_cast<int>(pages_.size()))
      currentPage_ = pages_.empty() ? 0 : 1;
  }
  RemoveUnusedPictureFiles();
  // And what no list knew of: a page made while the maker stopped.
  RemoveLeftoverPictureFiles();
}

void PptManager::RemoveUnusedPictureFiles() {
  std::vector<std::string> pages;
  {
    std::lock_guard guard(lock_);
    pages = pages_;
  }
  std::vector<std::string> kept;
  for (const std::string& file : pictureFiles_) {
    const bool inUse = std::find(pages.begin(), pages.end(), file) != pages.end() ||
                       std::find(downloaded_.begin(), downloaded_.end(), file) != downloaded_.end();
    if (inUse) {
      kept.push_back(file);
      continue;
    }
    std::error_code error;
    std::filesystem::remove(file, error);
  }
  pictureFiles_ = std::move(kept);
}

void PptManager::RemoveLeftoverPictureFiles() {
  std::vector<std::string> pages;
  {
    std::lock_guard guard(lock_);
    pages = pages_;
  }
  std::error_code error;
  std::filesystem::directory_iterator entries(dataFolder_, error);
  if (error)
    return;
  for (const auto& entry : entries) {
    const std::string path = entry.path().string();
    if (!IsPictureFileName(entry.path().filename().string()) ||
        std::find(pages.begin(), pages.end(), path) != pages.end() ||
        !entry.is_regular_file(error)) {
      continue;
    }
    std::filesystem::remove(path, error);
  }
}

int PptManager::GetPageCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(pages_.size());
}

int PptManager::GetCurrentPage(std::string* path) const {
  std::lock_guard guard(lock_);
  if (path) {
    *path = currentPage_ >= 1 && currentPage_ <= static_cast<int>(pages_.size())
                ? pages_[currentPage_ - 1]
                : std::string();
  }
  return currentPage_;
}

int PptManager::NextPage() {
  std::lock_guard guard(lock_);
  if (pages_.empty())
    return 0;
  if (currentPage_ < static_cast<int>(pages_.size()))
    ++currentPage_;
  return currentPage_;
}

int PptManager::PrevPage() {
  std::lock_guard guard(lock_);
  if (pages_.empty())
    return 0;
  if (currentPage_ > 1)
    --currentPage_;
  return currentPage_;
}

std::string PptManager::PictureFileName(const std::string& address, std::size_t position) {
  std::string name = address.substr(0, address.find('?'));
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos)
    name.erase(0, slash + 1);
  // A reply must never make the manager write outside the data folder, nor into a
  // name the file system refuses.
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos ||
      name.size() > 200)
    name = "picture";
  // Whatever the picture was, the page is a PNG file.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0)
    name.erase(dot);
  return "page-" + std::to_string(position) + "-" + name + ".png";
}

bool PptManager::IsPictureFileName(const std::string& name) {
  // "page-<position>-<name>.png" or its ".download"; the pages of converted
  // presentations end in ".bmp" and course pictures start with "picture-".
  constexpr std::string_view kPrefix = "page-";
  if (name.compare(0, kPrefix.size(), kPrefix) != 0)
    return false;
  std::size_t at = kPrefix.size();
  const std::size_t digits = name.find_first_not_of("0123456789", at);
  if (digits == std::string::npos || digits == at || name[digits] != '-')
    return false;
  auto endsWith = [&](std::string_view tail) {
    return name.size() > digits + tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  return endsWith(".png") || endsWith(".png.download");
}
