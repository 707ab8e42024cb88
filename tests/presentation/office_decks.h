// Presentation files made by the test suite itself: a flat-XML presentation written
// here and turned into .pptx, .ppt and .odp by LibreOffice once per test program.
#pragma once

#include <cstdint>
#include <string>

namespace office_decks {

// The deck has three 4:3 slides (28 cm × 21 cm):
//   1: no background (transparent), a blue rectangle over the top-left quarter;
//   2: no background, a green rectangle over the bottom-right quarter;
//   3: a yellow background and nothing on it.
inline constexpr int kSlideCount = 3;
inline constexpr std::uint32_t kBlue = 0x0000FF;
inline constexpr std::uint32_t kGreen = 0x00FF00;
inline constexpr std::uint32_t kYellow = 0xFFFF00;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;

// Writes the deck as a flat-XML presentation (.fodp) to `path`. `slides` > 3 repeats
// the three slides' pattern (for the benchmark).
bool WriteFlatDeck(const std::string& path, int slides = kSlideCount);

// Decks that reach out of their file. Each has one 4:3 slide, white, with two pictures
// the file only links to (by the addresses given, such as "http://127.0.0.1:8000/a.png"
// or "file:///home/teacher/b.png"): `left` over the left half and `right` over the
// right half.
bool WriteLinkedPicturePptx(const std::string& path,
                            const std::string& left,
                            const std::string& right);
bool WriteLinkedPictureFlatDeck(const std::string& path,
                                const std::string& left,
                                const std::string& right);

// A flat-XML presentation of the three slides whose Basic macro runs when the document
// is opened (where macros may run) and writes "ran" into the file `markerPath`.
bool WriteMacroFlatDeck(const std::string& path, const std::string& markerPath);

// Converts `source` with LibreOffice (run without a shell in a private profile inside
// `workFolder`) to `format` ("pptx", "ppt", "odp"), writing into `outputFolder`.
// Returns the path of the new file, empty on failure.
std::string ConvertWithOffice(const std::string& source,
                              const std::string& format,
                              const std::string& outputFolder,
                              const std::string& workFolder);

}  // namespace office_decks
