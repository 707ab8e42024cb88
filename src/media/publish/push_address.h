// Which push addresses the RTMP connection accepts. librtmp would take many: the HTTP
// tunnels (rtmpt, rtmpte, ...), whose read loop never gives up on a host that accepts
// and stays silent; rtmfp, which it cannot speak; unknown schemes, which it quietly reads
// as rtmp; and words after the address, which it reads as connection options ("socks=",
// "tcUrl=", ...). The address comes from the course service, so only rtmp:// is
// accepted (the scheme in any case, as URL schemes are), without white space or
// control characters: every wait of that connection is ours to bound.
//
// rtmps:// is refused too. It could be bounded the same way, but librtmp's TLS (the
// GnuTLS build every distribution ships) checks no certificate and fails the RTMP
// handshake against a server that speaks TLS 1.3, as most do: the TLS handshake
// completes, then its first read fails. Pure, any thread.
#pragma once

#include <string>

bool IsAcceptedPushAddress(const std::string& url);
