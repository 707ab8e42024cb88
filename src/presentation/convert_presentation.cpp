// ConvertPresentation: checks, then the office program to PDF, then one BMP per page.
#include "presentation/convert_presentation.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/debug_log.h"
#include "platform/image/picture.h"
#include "platform/office/office_converter.h"
#include "platform/office/pdf_pages.h"

namespace fs = std::filesystem;

namespace {

void Tell(const ConvertPresentationOptions& options, const char* message) {
  if (options.onMessage)
    options.onMessage(message);
  else
    platform::DebugLog("presentation", "ConvertPresentation: %s", message);
}

// A private folder for the office program's profile and its PDF, removed afterwards.
class WorkFolder {
 public:
  WorkFolder() {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "veltrano-office-XXXXXX").string();
    if (!error && mkdtemp(pattern.data()))
      path_ = pattern;
  }
  ~WorkFolder() {
    if (!path_.empty()) {
      std::error_code error;
      fs::remove_all(path_, error);
    }
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The file name without its extension: everything before the last dot (a name that
// starts with its only dot, such as ".pptx", has no name part left).
std::string BaseName(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

}  // namespace

std::string PresentationPageFileName(const std::string& baseName, int slide) {
  return baseName + "-ppt-" + std::to_string(slide) + ".bmp";
}

int ConvertPresentation(const std::string& filePath,
                        const std::string& outputFolder,
                        int width,
                        int height,
                        std::vector<std::string>* outputPaths,
                        const ConvertPresentationOptions& options) {
  std::error_code error;
  if (filePath.empty() || !fs::exists(filePath, error)) {
    Tell(options, kConvertMessageNoFile);
    return 0;
  }
  if (!fs::is_directory(outputFolder, error)) {
    fs::create_directories(outputFolder, error);
    if (outputFolder.empty() || !fs::is_directory(outputFolder, error)) {
      Tell(options, kConvertMessageNoFolder);
      return 0;
    }
  }
  const std::size_t separator = filePath.rfind('/');
  const std::string fileName =
      separator == std::string::npos ? filePath : filePath.substr(separator + 1);
  if (fileName.empty()) {
    Tell(options, kConvertMessageNoName);
    return 0;
  }
  const std::string baseName = BaseName(fileName);
  if (width <= 0 || height <= 0)
    return 0;

  platform::OfficeConversionOptions office;
  office.program = options.officeProgram.empty()
                       ? platform::FindOfficeProgram().value_or(std::string())
                       : options.officeProgram;
  office.timeLimit = options.timeLimit;
  office.cancel = options.cancel;
  if (office.program.empty()) {
    Tell(options, kConvertMessageNoOffice);
    return 0;
  }
  WorkFolder work;
  if (work.path().empty())
    return 0;
  std::string pdfPath;
  switch (platform::ConvertToPdf(filePath, work.path(), office, &pdfPath)) {
    case platform::OfficeConversionStatus::kDone:
      break;
    case platform::OfficeConversionStatus::kProgramMissing:
      Tell(options, kConvertMessageNoOffice);
      return 0;
    case platform::OfficeConversionStatus::kFailed:
    case platform::OfficeConversionStatus::kTimedOut:
      // A file the office program cannot open fails without a message of its own.
      return 0;
  }
  std::unique_ptr<platform::PdfPages> pages = platform::PdfPages::Open(pdfPath);
  if (!pages)
    return 0;

  const fs::path folder(outputFolder);
  std::vector<std::uint8_t> bgr;
  for (int slide = 1; slide <= pages->pageCount(); ++slide) {
    if (options.cancel && options.cancel->cancelled())
      return 0;
    const std::string pagePath = (folder / PresentationPageFileName(baseName, slide)).string();
    unlink(pagePath.c_str());
    // A slide that cannot be drawn ends the conversion; the pages before it stay.
    if (!pages->RenderPage(slide - 1, width, height, &bgr))
      return 0;
    // A full or read-only data folder: the pages after this one would fail the same way.
    if (!platform::WriteBmp24(pagePath, width, height, bgr.data(),
                              static_cast<std::size_t>(width) * 3)) {
      platform::DebugLog("presentation", "ConvertPresentation: cannot write %s", pagePath.c_str());
      Tell(options, kConvertMessagePageNotSaved);
      return 0;
    }
    if (outputPaths)
      outputPaths->push_back(pagePath);
  }
  return 1;
}
