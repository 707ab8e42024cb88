// The bodies of the RTMP messages the publisher sends, in FLV tag form: the
// "@setDataFrame"/"onMetaData" metadata, the AVC and AAC sequence headers and the
// video and audio frame bodies. Pure functions, any thread; results are owned by the
// caller (bodies are appended to the given vector, which is cleared first).
#pragma once

#include <cstdint>
#include <vector>

using FlvBody = std::vector<std::uint8_t>;

// Message types of the RTMP messages that carry them.
inline constexpr std::uint8_t kRtmpTypeAudio = 8;
inline constexpr std::uint8_t kRtmpTypeVideo = 9;
inline constexpr std::uint8_t kRtmpTypeData = 18;

// AMF0: "@setDataFrame", "onMetaData", {width, height, framerate 10.0, videocodecid
// "avc1"}; 107 bytes.
void BuildMetadata(std::uint32_t width, std::uint32_t height, FlvBody& body);

// AVCDecoderConfigurationRecord with one SPS and one PPS (each with its NAL header
// byte). False (body empty) when the SPS is shorter than 4 bytes or a set does not fit
// a 16-bit length.
bool BuildAvcSequenceHeader(const std::uint8_t* sps,
                            std::size_t spsSize,
                            const std::uint8_t* pps,
                            std::size_t ppsSize,
                            FlvBody& body);

// AF 00 and the AudioSpecificConfig of AAC-LC at that rate and channel count.
void BuildAacSequenceHeader(std::uint32_t sampleRate, std::uint32_t channels, FlvBody& body);
// The sampling-frequency index of a rate (0 for a rate not in the table).
std::uint8_t AacSampleRateIndex(std::uint32_t sampleRate);

// 17 (key) or 27, 01, composition time 0, then the length-prefixed NAL units.
void BuildVideoFrame(const std::uint8_t* units, std::size_t size, bool keyFrame, FlvBody& body);
// AF 01, then the raw AAC frame.
void BuildAudioFrame(const std::uint8_t* frame, std::size_t size, FlvBody& body);
