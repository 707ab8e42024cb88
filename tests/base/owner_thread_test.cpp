/*
 * Checks that an OwnerThread is bound to the first thread that calls IsOwner, not to the one that
 * constructed it.
 */
#include "base/owner_thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Call this only after the owner has asked once, or the new thread becomes the owner itself.
bool IsOwnerOnAnotherThread(const OwnerThread& checker) {
  bool owner = true;
  std::thread([&] { owner = checker.IsOwner(); }).join();
  return owner;
}

TEST(OwnerThread, TheFirstThreadToAskOwnsItAndNoOtherDoes) {
  OwnerThread checker("list");
  EXPECT_TRUE(checker.IsOwner());
  EXPECT_TRUE(checker.IsOwner());
  EXPECT_FALSE(IsOwnerOnAnotherThread(checker));
  EXPECT_TRUE(checker.IsOwner());
}

TEST(OwnerThread, AnObjectMadeOnOneThreadBelongsToTheThreadThatUsesItFirst) {
  OwnerThread checker("client");  // made here, first used over there
  bool ownerThere = false;
  bool ownerAgainThere = false;
  std::thread([&] {
    ownerThere = checker.IsOwner();
    ownerAgainThere = checker.IsOwner();
  }).join();
  EXPECT_TRUE(ownerThere);
  EXPECT_TRUE(ownerAgainThere);
  EXPECT_FALSE(checker.IsOwner());
}

}  // namespace
