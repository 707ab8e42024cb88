// The microphone level the meters show: over signed 16-bit samples, m = the integer
// mean of the absolute values; the level is -96 when m is 0, else 20 * log10(m / 65535)
// truncated (so between about -96 and -6). Screens add 100 and draw a bar that long.
// Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

int MicrophoneLevel(const std::int16_t* samples, std::size_t count);

// The bytes of a 16-bit PCM buffer (an odd last byte is ignored).
int MicrophoneLevelOfBytes(const std::uint8_t* bytes, std::size_t size);
