// Small PNG pictures for the local course service: a plain truecolour PNG made in
// memory with zlib, so the service ships no picture files.
#pragma once

#include <cstdint>
#include <string>

namespace devservice {

// A `width` x `height` picture: a colour derived from `seed` with a lighter band
// across the middle. Returns the PNG file bytes.
std::string MakePng(int width, int height, const std::string& seed);

// A `width` x `height` picture that looks like a presentation slide: a white page with
// a title band in a colour of the lesson, grey text lines, a picture box and page
// number marks (`page` small squares at the bottom right), so pages differ visibly.
std::string MakeSlidePng(int width, int height, const std::string& lesson, int page);

// Hostile pictures, for tests of what the program does with them.
// A PNG that declares `width` x `height` but holds the pixels of one row only: a
// hundred bytes that a careless decoder answers with width x height x 4 bytes.
std::string MakeDeclaredOnlyPng(int width, int height);
// A complete, valid all-black PNG of `width` x `height` (any size a PNG may have), made in
// a few milliseconds whatever its size: a real picture of any size to decode.
std::string MakeBlackPng(int width, int height);

}  // namespace devservice
