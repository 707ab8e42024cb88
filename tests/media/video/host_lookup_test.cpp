#include "media/publish/host_lookup.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A resolver that answers only when the test lets it (as a silent name server would
// not), then with one loopback address. Shared with the lookup's thread, which may
// outlive the call that started it.
struct HeldResolver {
  std::mutex lock;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> calls{0};
  std::atomic<int> answered{0};

  HostResolver Resolver(std::shared_ptr<HeldResolver> self) {
    return [self](const std::string&, int port) {
      self->calls.fetch_add(1);
      {
        std::unique_lock guard(self->lock);
        self->released.wait(guard, [&] { return self->release; });
      }
      HostAddress address;
      auto* ipv4 = reinterpret_cast<sockaddr_in*>(&address.address);
      ipv4->sin_family = AF_INET;
      ipv4->sin_port = htons(static_cast<std::uint16_t>(port));
      ipv4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.length = sizeof(sockaddr_in);
      address.family = AF_INET;
      self->answered.fetch_add(1);
      return std::vector<HostAddress>{address};
    };
  }
  void Release() {
    {
      std::lock_guard guard(lock);
      release = true;
    }
    released.notify_all();
  }
};

TEST(HostLookup, NumericAddressesAreTakenWithoutTheResolver) {
  auto held = std::make_shared<HeldResolver>();
  for (const char* host : {"127.0.0.1", "::1"}) {
    std::vector<HostAddress> found = LookUpHost(host, 1935, 1s, {}, held->Resolver(held));
    ASSERT_EQ(found.size(), 1u) << host;
    EXPECT_EQ(found[0].family, host[0] == ':' ? AF_INET6 : AF_INET) << host;
  }
  EXPECT_EQ(held->calls.load(), 0);
}

TEST(HostLookup, AnAnsweringResolverGivesItsAddresses) {
  auto held = std::make_shared<HeldResolver>();
  held->Release();
  std::vector<HostAddress> found = LookUpHost("push.example", 1935, 5s, {}, held->Resolver(held));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(&found[0].address)->sin_port), 1935);
}

// A name server that never answers holds the caller for the bound only, or not even
// that once the caller is told to give up; the lookup left behind finishes on its own.
TEST(HostLookup, ASilentResolverHoldsTheCallerOnlyUntilTheBoundOrTheAbandon) {
  auto held = std::make_shared<HeldResolver>();
  auto started = Clock::now();
  EXPECT_TRUE(LookUpHost("silent.example", 1935, 300ms, {}, held->Resolver(held)).empty());
  const auto tookBound = Clock::now() - started;
  EXPECT_GE(tookBound, 300ms);
  EXPECT_LT(tookBound, 3s);

  std::atomic<bool> abandon{false};
  std::thread stopper([&] {
    while (held->calls.load() < 2)
      std::this_thread::yield();
    abandon.store(true);
  });
  started = Clock::now();
  EXPECT_TRUE(LookUpHost(
                  "silent.example", 1935, 60s, [&] { return abandon.load(); }, held->Resolver(held))
                  .empty());
  const auto tookAbandon = Clock::now() - started;
  stopper.join();
  EXPECT_LT(tookAbandon, 5s) << "the lookup was not abandoned";

  held->Release();
  for (int i = 0; i < 500 && held->answered.load() < 2; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(held->answered.load(), 2) << "the lookups left behind end once answered";
}

}  // namespace
