/*
 * Builds presentation files from text templates and, on request, has LibreOffice turn a finished
 * one into another format. Flat OpenDocument decks are a single XML text: a fixed head, generated
 * pages and a fixed tail. The .pptx is a set of XML parts tied together by relationships, packed
 * into a ZIP in memory and written in one go. Decks that need further namespaces or scripts splice
 * them into a copy of the head by searching for fixed text in it, so the head's wording matters to
 * them. No state is kept between calls; the one order needed is that a deck is written before its
 * path is converted.
 */
#include "office_decks.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace office_decks {
namespace {

// Two pieces of this text double as insertion points: "xmlns:fo=" and " <office:styles/>" with its
// leading space. The linked and macro decks look them up with find(), and if one were reworded,
// find() would return npos and replace() would throw std::out_of_range. The style names defined
// here are the ones the generated pages refer to.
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

// Closes exactly the elements the head leaves open, so pages go between the two and nothing else
// needs closing.
const char kTail[] = R"(  </office:presentation>
 </office:body>
</office:document>
)";

// Returns the markup of one page, counted from 1. The name follows the number while the look
// repeats every three: slide 4 is named "s4", and (4 - 1) % 3 = 0 gives it the blue rectangle of
// slide 1. Sizes are half of the 28 cm × 21 cm page, so a rectangle fills one quarter.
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
    // The background comes from the page's own drawing-page style, which the other two kinds do
    // not name; there is no shape here, so the element closes itself.
    default:
      return "   <draw:page draw:name=\"" + name +
             "\" draw:style-name=\"dpYellow\" draw:master-page-name=\"Plain\"/>\n";
  }
}

// CRC-32 of ZIP (and PNG): reflected polynomial 0xEDB88320.
std::uint32_t Crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  // Reading the bytes as unsigned char matters: a plain char of 0x80 or above may be negative and
  // would be widened with ones, disturbing the upper 24 bits of the sum.
  for (unsigned char byte : data) {
    crc ^= byte;
    // One step per bit, lowest first. 0u - (crc & 1u) is all ones when the bit shifted out is 1
    // and zero otherwise, so the polynomial is applied only in the first case, without a branch.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  // The final inversion undoes the all-ones start for empty data, whose checksum is therefore 0.
  return ~crc;
}

// Appends the low `bytes` bytes of `value`, lowest first: 0x04034b50 with 4 becomes 50 4B 03 04,
// the "PK" signature. Higher bytes are dropped silently, so a two-byte field holds at most 65535.
// `bytes` must not exceed 4, as a shift by 32 is undefined.
void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A ZIP archive of `entries` (name, contents), stored without compression, as office
// files are packed.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string archive;
  std::string directory;
  for (const auto& [name, contents] : entries) {
    const std::uint32_t crc = Crc32(contents);
    const auto size = static_cast<std::uint32_t>(contents.size());
    // Must be taken before the local header is appended, since the directory has to point at the
    // header's first byte. A header is 30 bytes plus the name, so after a first entry with a
    // 19-byte name and 100 bytes of contents the next offset is 149.
    const auto offset = static_cast<std::uint32_t>(archive.size());
    PutLittleEndian(archive, 0x04034b50, 4);  // local file header
    PutLittleEndian(archive, 20, 2);          // version needed
    PutLittleEndian(archive, 0, 2);           // flags
    PutLittleEndian(archive, 0, 2);           // stored
    PutLittleEndian(archive, 0, 2);           // time
    PutLittleEndian(archive, 0x21, 2);        // date: 1980-01-01
    PutLittleEndian(archive, crc, 4);
    // Compressed and uncompressed size, equal because the contents are stored as they are.
    PutLittleEndian(archive, size, 4);
    PutLittleEndian(archive, size, 4);
    PutLittleEndian(archive, static_cast<std::uint32_t>(name.size()), 2);
    PutLittleEndian(archive, 0, 2);
    archive += name;
    archive += contents;

    // The record repeats the checksum, sizes and name length of the local header; readers find
    // entries through this copy, so a change to one must be made to the other.
    PutLittleEndian(directory, 0x02014b50, 4);  // central directory entry
    PutLittleEndian(directory, 20, 2);          // made by
    PutLittleEndian(directory, 20, 2);          // needed
    PutLittleEndian(directory, 0, 2);
    PutLittleEndian(directory, 0, 2);
    PutLittleEndian(directory, 0, 2);
    PutLittleEndian(directory, 0x21, 2);
    PutLittleEndian(directory, crc, 4);
    PutLittleEndian(directory, size, 4);
    PutLittleEndian(directory, size, 4);
    PutLittleEndian(directory, static_cast<std::uint32_t>(name.size()), 2);
    PutLittleEndian(directory, 0, 2);  // extra
    PutLittleEndian(directory, 0, 2);  // comment
    PutLittleEndian(directory, 0, 2);  // disk
    PutLittleEndian(directory, 0, 2);  // internal attributes
    PutLittleEndian(directory, 0, 4);  // external attributes
    PutLittleEndian(directory, offset, 4);
    directory += name;
  }
  // Read before the directory is appended: it is where the last entry's contents end and the
  // directory begins.
  const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  PutLittleEndian(archive, 0x06054b50, 4);  // end of central directory
  PutLittleEndian(archive, 0, 2);
  PutLittleEndian(archive, 0, 2);
  // Entries on this disk, then entries in total; the same number, as the archive has one volume.
  PutLittleEndian(archive, static_cast<std::uint32_t>(entries.size()), 2);
  PutLittleEndian(archive, static_cast<std::uint32_t>(entries.size()), 2);
  PutLittleEndian(archive, static_cast<std::uint32_t>(directory.size()), 4);
  PutLittleEndian(archive, directoryOffset, 4);
  PutLittleEndian(archive, 0, 2);
  return archive;
}

// Text with the five characters XML gives a meaning escaped, for attribute values.
std::string XmlEscaped(const std::string& text) {
  std::string escaped;
  // A single pass over the input, so the ampersands of inserted entities are not escaped again:
  // a&"b becomes a&amp;&quot;b. Other bytes, UTF-8 sequences included, pass through unchanged.
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps newline translation away from ZIP data, where one added byte would shift the
  // offsets. If the file cannot be opened, the stream is already in a failed state, the write does
  // nothing and the result is false.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

constexpr char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// The namespace of the .rels files themselves; the next constant is instead the prefix of the
// relationship types listed in them.
constexpr char kRelationships[] = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr char kOfficeRelationship[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kPresentationNamespaces[] =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// The group properties a shape tree must start with. They use shape id 1, so shapes added to a
// slide count from 2.
constexpr char kEmptyTree[] =
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr/>";

// `type` is only the last segment, such as "slide", joined to the common prefix. The target is
// escaped because a web address may contain an ampersand; `id` and `type` are inserted as they are
// and must be plain text. An external target is an address, not a path inside the package.
std::string Relationship(const std::string& id,
                         const std::string& type,
                         const std::string& target,
                         bool external = false) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kOfficeRelationship + "/" + type +
         "\" Target=\"" + XmlEscaped(target) + "\"" + (external ? " TargetMode=\"External\"" : "") +
         "/>";
}

std::string Relationships(const std::string& items) {
  return std::string(kXmlHead) + "<Relationships xmlns=\"" + kRelationships + "\">" + items +
         "</Relationships>";
}

// A picture shape whose picture is the relationship `id` (a link, not a part of the
// file), `x` EMU from the left, half the 28 cm × 21 cm slide wide.
std::string LinkedPicture(int shapeId, const std::string& id, int x) {
  const std::string number = std::to_string(shapeId);
  return "<p:pic><p:nvPicPr><p:cNvPr id=\"" + number + "\" name=\"picture " + number +
         "\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:link=\"" + id +
         "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"" +
         std::to_string(x) +
         "\" y=\"0\"/><a:ext cx=\"5040000\" cy=\"7560000\"/></a:xfrm><a:prstGeom "
         "prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
}

std::string Theme() {
  std::string colours;
  for (const char* name : {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4",
                           "accent5", "accent6", "hlink", "folHlink"}) {
    // Of the twelve names only lt1 and lt2 begin with an l, so those become white and the rest,
    // accents and links included, black.
    const bool light = name[0] == 'l';
    colours += std::string("<a:") + name + "><a:srgbClr val=\"" + (light ? "FFFFFF" : "000000") +
               "\"/></a:" + name + ">";
  }
  const std::string font =
      "<a:latin typeface=\"DejaVu Sans\"/><a:ea typeface=\"\"/>"
      "<a:cs typeface=\"\"/>";
  // phClr stands for the colour of whichever shape uses the style. Fill, line and effect are each
  // repeated below because the format scheme requires at least three entries per list.
  const std::string fill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  const std::string line = "<a:ln><a:noFill/></a:ln>";
  const std::string effect = "<a:effectStyle><a:effectLst/></a:effectStyle>";
  return std::string(kXmlHead) +
         "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "name=\"plain\"><a:themeElements><a:clrScheme name=\"plain\">" +
         colours + "</a:clrScheme><a:fontScheme name=\"plain\"><a:majorFont>" + font +
         "</a:majorFont><a:minorFont>" + font +
         "</a:minorFont></a:fontScheme><a:fmtScheme name=\"plain\"><a:fillStyleLst>" + fill + fill +
         fill + "</a:fillStyleLst><a:lnStyleLst>" + line + line + line +
         "</a:lnStyleLst><a:effectStyleLst>" + effect + effect + effect +
         "</a:effectStyleLst><a:bgFillStyleLst>" + fill + fill + fill +
         "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
}

}  // namespace

bool WriteLinkedPicturePptx(const std::string& path,
                            const std::string& left,
                            const std::string& right) {
  // A part is typed by its override, or else by its extension. Another slide would need an
  // override here, an archive entry, a relationship and a line in the slide list.
  const std::string types =
      std::string(kXmlHead) +
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>"
      "<Override PartName=\"/ppt/slides/slide1.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>"
      "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.presentationml.slideMaster+xml\"/>"
      "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.presentationml.slideLayout+xml\"/>"
      "<Override PartName=\"/ppt/theme/theme1.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.theme+xml\"/></Types>";
  // Master and layout ids share one range starting at 2147483648 and must differ, hence 2147483649
  // for the layout further down. Slide ids start at 256. The slide size of 10080000 × 7560000 EMU
  // is 28 cm × 21 cm.
  const std::string presentation =
      std::string(kXmlHead) + "<p:presentation " + kPresentationNamespaces +
      "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
      "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/></p:sldIdLst>"
      "<p:sldSz cx=\"10080000\" cy=\"7560000\"/><p:notesSz cx=\"7560000\" cy=\"10692000\"/>"
      "</p:presentation>";
  // The second picture starts at 5040000, exactly where the first ends, so they meet in the middle
  // without overlapping.
  const std::string slide = std::string(kXmlHead) + "<p:sld " + kPresentationNamespaces +
                            "><p:cSld><p:spTree>" + kEmptyTree + LinkedPicture(2, "rId2", 0) +
                            LinkedPicture(3, "rId3", 5040000) + "</p:spTree></p:cSld></p:sld>";
  const std::string master =
      std::string(kXmlHead) + "<p:sldMaster " + kPresentationNamespaces + "><p:cSld><p:spTree>" +
      kEmptyTree +
      "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" "
      "accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" "
      "accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>"
      "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>"
      "</p:sldMaster>";
  const std::string layout = std::string(kXmlHead) + "<p:sldLayout " + kPresentationNamespaces +
                             "><p:cSld><p:spTree>" + kEmptyTree +
                             "</p:spTree></p:cSld></p:sldLayout>";
  // Relationship ids count only within their own .rels file: rId2 is the slide for the
  // presentation, but the left picture for the slide. Targets are relative to the folder of the
  // part that owns the file, which is why the presentation uses "slides/slide1.xml" while the
  // slide goes up with "../".
  return WriteBytes(
      path,
      StoredZip({
          {"[Content_Types].xml", types},
          {"_rels/.rels",
           Relationships(Relationship("rId1", "officeDocument", "ppt/presentation.xml"))},
          {"ppt/presentation.xml", presentation},
          {"ppt/_rels/presentation.xml.rels",
           Relationships(Relationship("rId1", "slideMaster", "slideMasters/slideMaster1.xml") +
                         Relationship("rId2", "slide", "slides/slide1.xml") +
                         Relationship("rId3", "theme", "theme/theme1.xml"))},
          {"ppt/slides/slide1.xml", slide},
          {"ppt/slides/_rels/slide1.xml.rels",
           Relationships(Relationship("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
                         Relationship("rId2", "image", left, true) +
                         Relationship("rId3", "image", right, true))},
          {"ppt/slideMasters/slideMaster1.xml", master},
          {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
           Relationships(Relationship("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
                         Relationship("rId2", "theme", "../theme/theme1.xml"))},
          {"ppt/slideLayouts/slideLayout1.xml", layout},
          {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
           Relationships(Relationship("rId1", "slideMaster", "../slideMasters/slideMaster1.xml"))},
          {"ppt/theme/theme1.xml", Theme()},
      }));
}

bool WriteLinkedPictureFlatDeck(const std::string& path,
                                const std::string& left,
                                const std::string& right) {
  auto frame = [](const char* x, const std::string& address) {
    return std::string("    <draw:frame svg:x=\"") + x +
           "\" svg:y=\"0cm\" svg:width=\"14cm\" svg:height=\"21cm\"><draw:image xlink:href=\"" +
           XmlEscaped(address) +
           "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>"
           "</draw:frame>\n";
  };
  std::string head = kHead;
  // The head does not declare the xlink prefix the images use. The inserted text ends in a line
  // break and a space, so the attribute it displaces stays separate.
  head.replace(head.find("xmlns:fo="), 0, "xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n ");
  return WriteBytes(path,
                    head + "   <draw:page draw:name=\"s1\" draw:master-page-name=\"Plain\">\n" +
                        frame("0cm", left) + frame("14cm", right) + "   </draw:page>\n" + kTail);
}

bool WriteMacroFlatDeck(const std::string& path, const std::string& markerPath) {
  std::string head = kHead;
  head.replace(head.find("xmlns:fo="), 0,
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n"
               " xmlns:script=\"urn:oasis:names:tc:opendocument:xmlns:script:1.0\"\n"
               " xmlns:ooo=\"http://openoffice.org/2004/office\"\n"
               " xmlns:dom=\"http://www.w3.org/2001/xml-events\"\n ");
  // Basic strings double their quotes; the file name goes into XML text.
  std::string quoted;
  // Doubling has to precede XML escaping. A path a"b becomes a""b and then a&quot;&quot;b, which
  // the XML parser turns back into a""b for Basic. The other way round, no quote would be left to
  // double and the Basic string would end early.
  for (char c : markerPath)
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  // The listener's address names library, module and procedure as Standard.Lesson.Opened, so
  // renaming any of them means changing both places. Line breaks inside the source are
  // significant, because they end Basic statements.
  const std::string scripts =
      " <office:scripts>\n"
      "  <office:script script:language=\"ooo:Basic\">\n"
      "   <ooo:libraries>\n"
      "    <ooo:library-embedded ooo:name=\"Standard\">\n"
      "     <ooo:module ooo:name=\"Lesson\">\n"
      "      <ooo:source-code>Sub Opened\n"
      "  Dim n As Integer\n"
      "  n = FreeFile\n"
      "  Open \"" +
      XmlEscaped(quoted) +
      "\" For Output As #n\n"
      "  Print #n, \"ran\"\n"
      "  Close #n\n"
      "End Sub\n"
      "</ooo:source-code>\n"
      "     </ooo:module>\n"
      "    </ooo:library-embedded>\n"
      "   </ooo:libraries>\n"
      "  </office:script>\n"
      "  <office:event-listeners>\n"
      "   <script:event-listener script:language=\"ooo:script\" script:event-name=\"dom:load\" "
      "xlink:href=\"vnd.sun.star.script:Standard.Lesson.Opened?language=Basic&amp;"
      "location=document\"/>\n"
      "  </office:event-listeners>\n"
      " </office:scripts>\n";
  // Scripts come before styles in the document's element order. The position is searched for after
  // the namespaces went in, as that insertion moved the text behind it.
  head.replace(head.find(" <office:styles/>"), 0, scripts);
  std::string body;
  for (int i = 1; i <= kSlideCount; ++i)
    body += Slide(i);
  return WriteBytes(path, head + body + kTail);
}

// Streams page by page instead of assembling the text first. Seven slides run from s1 to s7 and
// end on blue again; zero or fewer give a deck without pages. Stream errors persist, so the one
// check at the end also covers a failed open.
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
  // A profile of its own keeps the run apart from an office the user may have open, which could
  // otherwise take over the command. `workFolder` has to be absolute, since it is pasted into a
  // file URL. Each format gets its own log.
  auto office = ChildProcess::Start(
      {"soffice", "-env:UserInstallation=file://" + workFolder + "/profile", "--headless",
       "--norestore", "--nolockcheck", "--convert-to", format, "--outdir", outputFolder, source},
      {"HOME=" + workFolder}, workFolder + "/office-" + format + ".log");
  // A process that did not start is tested first, so the wait is never made on an empty handle; a
  // result other than 0 counts as failure.
  if (!office || office->WaitFor(std::chrono::minutes(2)) != 0)
    return {};
  // LibreOffice names its output after the source: deck.fodp converted to pptx becomes deck.pptx
  // in the output folder. `format` therefore has to be a bare extension, with no filter name
  // added.
  const std::string converted =
      outputFolder + "/" + std::filesystem::path(source).stem().string() + "." + format;
  std::error_code error;
  // The exit status alone does not prove a file was written. Both conditions are needed: on error
  // file_size returns the largest possible value, which would pass the test for being above 0.
  return std::filesystem::file_size(converted, error) > 0 && !error ? converted : std::string();
}

}  // namespace office_decks
