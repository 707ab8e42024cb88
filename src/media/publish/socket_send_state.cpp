/*
 * Combines three kernel queries on one socket into a single reading, and gives none if any query
 * fails.
 */
#include "media/publish/socket_send_state.h"

// The kernel's own tcp_info: the C library's copy lacks the byte counts.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>

std::optional<SocketSendState> ReadSocketSendState(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  // An older kernel fills in a shorter structure; without the length check its absent count would
  // pass as zero.
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
      length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
    return std::nullopt;
  int queued = 0;
  int unsent = 0;
  if (ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0 || ioctl(fd, SIOCOUTQNSD, &unsent) != 0 ||
      unsent < 0)
    return std::nullopt;
  SocketSendState state;
  state.acknowledged = info.tcpi_bytes_acked;
  state.queued = static_cast<std::uint64_t>(queued);
  // The two counts are read at different moments, so unsent is capped: 700 queued and 900 unsent
  // gives 700.
  state.unsent = static_cast<std::uint64_t>(std::min(unsent, queued));
  return state;
}
