// The office program (LibreOffice) run headless to turn a presentation file into a PDF
// file, one page per slide. Each run has a private, throw-away user profile, so it
// neither waits for nor disturbs an office program the user has open, and it never
// touches the clipboard. The profile keeps what a file only links to out of the pages
// (a picture at a web address is not fetched, one on the user's disk is not drawn) and
// lets no macro run. A run that takes longer than its time limit is killed with every
// process it started.
//
// Threads: any thread; the call blocks until the office program has ended. Runs may
// happen at the same time (each has its own profile).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace platform {

// The office program's path: "soffice" or "libreoffice" found on PATH. Empty when the
// office program is not installed.
std::optional<std::string> FindOfficeProgram();

enum class OfficeConversionStatus {
  kDone,            // the PDF file exists and is not empty
  kProgramMissing,  // the office program could not be started
  kFailed,          // it ran but wrote no PDF (a file it cannot open, or an empty one)
  kTimedOut,        // killed after the time limit, or cancelled
};

// Lets another thread end conversions early (the owner is going away). Cancel() is
// thread-safe and final: every conversion that waits on it ends at once, and later
// ones do not start.
class ConversionCancel {
 public:
  ConversionCancel();
  ~ConversionCancel();
  ConversionCancel(const ConversionCancel&) = delete;
  ConversionCancel& operator=(const ConversionCancel&) = delete;

  void Cancel();
  bool cancelled() const;
  // Readable once cancelled (for poll).
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

struct OfficeConversionOptions {
  // The office program to run; empty: FindOfficeProgram().
  std::string program;
  std::chrono::milliseconds timeLimit = std::chrono::minutes(3);
  // Borrowed, may be null. A cancelled conversion ends like a timed-out one.
  const ConversionCancel* cancel = nullptr;
};

// Converts the presentation file `input` to PDF. `workFolder` must exist and belong to
// the caller alone: the profile, the office program's temporary files and the PDF are
// made inside it (the caller removes it).
// On kDone `*pdfPath` names the PDF file inside `workFolder`.
OfficeConversionStatus ConvertToPdf(const std::string& input,
                                    const std::string& workFolder,
                                    const OfficeConversionOptions& options,
                                    std::string* pdfPath);

}  // namespace platform
