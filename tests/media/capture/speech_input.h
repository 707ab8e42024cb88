// The sound the capture end-to-end tests play into the test microphone: espeak-ng's
// speech (22050 Hz mono), made quieter, after a lead-in of steady hiss and with the hiss
// under all of it. `clean` receives the speech alone on the same timeline.
#pragma once

#include <gtest/gtest.h>

#include <random>

#include "audio_analysis.h"
#include "support/child_process.h"

inline std::string MakeSpeechWithHiss(const TempDir& folder,
                                      const std::string& text,
                                      double leadSeconds,
                                      double hissRms,
                                      PcmSound& clean) {
  const std::string speechFile = folder.Sub("speech.wav");
  auto espeak = ChildProcess::Start({"espeak-ng", "-v", "en", "-s", "150", "-w", speechFile, text});
  EXPECT_TRUE(espeak && espeak->WaitFor(std::chrono::seconds(30)) == 0);
  PcmSound speech = ReadWav(speechFile);
  EXPECT_EQ(speech.channels, 1);
  EXPECT_GT(speech.samples.size(), static_cast<std::size_t>(speech.rate));
  const std::size_t lead = static_cast<std::size_t>(leadSeconds * speech.rate);
  const std::size_t tail = static_cast<std::size_t>(speech.rate / 2);
  clean = PcmSound{speech.rate, 1, std::vector<std::int16_t>(lead, 0)};
  for (std::int16_t s : speech.samples)
    clean.samples.push_back(static_cast<std::int16_t>(s / 4));
  clean.samples.resize(clean.samples.size() + tail, 0);
  PcmSound mixed = clean;
  std::mt19937 random(11);
  std::normal_distribution<double> hiss(0.0, hissRms);
  for (std::int16_t& s : mixed.samples)
    s = static_cast<std::int16_t>(std::clamp(s + hiss(random), -32768.0, 32767.0));
  const std::string mixedFile = folder.Sub("mixed.wav");
  EXPECT_TRUE(WriteWav(mixedFile, mixed));
  return mixedFile;
}
