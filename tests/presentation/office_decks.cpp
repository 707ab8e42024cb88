#include "office_decks.h"

#include <filesystem>
#include <fstream>

#include "support/child_process.h"

namespace office_decks {
namespace {

const char kHead[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:styles/>
 <office:automatic-styles>
  <style:page-layout style:name="PM1">
   <style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm"
    fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="28cm" fo:page-height="21cm"
    style:print-orientation="landscape"/>
  </style:page-layout>
  <style:style style:name="dpYellow" style:family="drawing-page">
   <style:drawing-page-properties draw:fill="solid" draw:fill-color="#ffff00"
    presentation:background-visible="true" presentation:background-objects-visible="true"/>
  </style:style>
  <style:style style:name="grBlue" style:family="graphic">
   <style:graphic-properties draw:fill="solid" draw:fill-color="#0000ff" draw:stroke="none"/>
  </style:style>
  <style:style style:name="grGreen" style:family="graphic">
   <style:graphic-properties draw:fill="solid" draw:fill-color="#00ff00" draw:stroke="none"/>
  </style:style>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Plain" style:page-layout-name="PM1"/>
 </office:master-styles>
 <office:body>
  <office:presentation>
)";

const char kTail[] = R"(  </office:presentation>
 </office:body>
</office:document>
)";

std::string Slide(int number) {
  const std::string name = "s" + std::to_string(number);
  switch ((number - 1) % 3) {
    case 0:
      return "   <draw:page draw:name=\"" + name +
             "\" draw:master-page-name=\"Plain\">\n"
             "    <draw:rect draw:style-name=\"grBlue\" svg:x=\"0cm\" svg:y=\"0cm\" "
             "svg:width=\"14cm\" svg:height=\"10.5cm\"/>\n   </draw:page>\n";
    case 1:
      return "   <draw:page draw:name=\"" + name +
             "\" draw:master-page-name=\"Plain\">\n"
             "    <draw:rect draw:style-name=\"grGreen\" svg:x=\"14cm\" svg:y=\"10.5cm\" "
             "svg:width=\"14cm\" svg:height=\"10.5cm\"/>\n   </draw:page>\n";
    default:
      return "   <draw:page draw:name=\"" + name +
             "\" draw:style-name=\"dpYellow\" draw:master-page-name=\"Plain\"/>\n";
  }
}

}  // namespace

bool WriteFlatDeck(const std::string& path, int slides) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kHead;
  for (int i = 1; i <= slides; ++i)
    out << Slide(i);
  out << kTail;
  return static_cast<bool>(out);
}

std::string ConvertWithOffice(const std::string& source,
                              const std::string& format,
                              const std::string& outputFolder,
                              const std::string& workFolder) {
  auto office = ChildProcess::Start(
      {"soffice", "-env:UserInstallation=file://" + workFolder + "/profile", "--headless",
       "--norestore", "--nolockcheck", "--convert-to", format, "--outdir", outputFolder, source},
      {"HOME=" + workFolder}, workFolder + "/office-" + format + ".log");
  if (!office || office->WaitFor(std::chrono::minutes(2)) != 0)
    return {};
  const std::string converted =
      outputFolder + "/" + std::filesystem::path(source).stem().string() + "." + format;
  std::error_code error;
  return std::filesystem::file_size(converted, error) > 0 && !error ? converted : std::string();
}

}  // namespace office_decks
