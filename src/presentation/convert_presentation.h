// ConvertPresentation: turns a presentation file (.ppt, .pptx, .odp) into one 24-bit
// BMP page picture per slide, named "<name>-ppt-<n>.bmp" in the output folder, by the
// office program (run headless in a private profile) and a PDF renderer.
//
// Threads: runs on the presentation manager's conversion thread and blocks it until
// the whole file is done (seconds); any thread may call it. The caller owns the list.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/office/office_converter.h"

struct ConvertPresentationOptions {
  // The office program; empty: the one installed ("soffice" on PATH).
  std::string officeProgram;
  // A conversion still running after this long is ended and fails.
  std::chrono::milliseconds timeLimit = std::chrono::minutes(3);
  // Receives the failure messages meant for the user; empty: the debug output (there
  // is no system message box to show them in).
  std::function<void(const std::string& message)> onMessage;
  // Borrowed, may be null: raised by an owner that goes away, it ends the conversion
  // early (result 0, the pages written so far kept).
  const platform::ConversionCancel* cancel = nullptr;
};

// Messages of the early failures, as the user would read them.
inline constexpr char kConvertMessageNoFile[] = "需要转化的文件不存在";
inline constexpr char kConvertMessageNoFolder[] = "创建目录失败";
inline constexpr char kConvertMessageNoName[] = "获取文件名称错误";
inline constexpr char kConvertMessageNoOffice[] = "创建PowerPoint服务失败!";
// A page picture could not be written (the data folder is full or read-only).
inline constexpr char kConvertMessagePageNotSaved[] = "课件页面无法保存，请检查磁盘空间";

// Converts `filePath` into `width` × `height` page pictures (each slide stretched to the
// full page, transparent parts white) in `outputFolder` (created when missing),
// replacing files of the same names, and appends their paths to `*outputPaths` in slide
// order. Returns 1 when every slide was handled, 0 on failure: an early failure (with
// its message; the list stays empty), an office program that is missing, cannot read
// the file or takes too long, a slide that cannot be rendered, or a page that cannot be
// written (with its message); the pages written before the failure are kept. A page
// is written whole or not at all (a temporary file renamed into place).
int ConvertPresentation(const std::string& filePath,
                        const std::string& outputFolder,
                        int width,
                        int height,
                        std::vector<std::string>* outputPaths,
                        const ConvertPresentationOptions& options = {});

// The page file name of slide `slide` (from 1) of a presentation whose file name
// without extension is `baseName`.
std::string PresentationPageFileName(const std::string& baseName, int slide);
