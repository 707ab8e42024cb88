/*
 * Checks how SourceProducer registers observers by name and passes a delivered buffer to them, and
 * how long a shared DataBuffer lives. Recording observers note the name that comes with each
 * delivery and can hold on to the buffer; a buffer that sets a flag in its destructor shows when
 * the last reference went. The last test looks at the DataBuffer constructors alone.
 */
#include "media/stage/source_producer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts deliveries and keeps (or drops) the buffers it receives.
class RecordingObserver : public ISourceObserver {
 public:
  // With keep false the reference passed to OnNewSource ends with the call, so the observer does
  // not prolong the buffer's life.
  explicit RecordingObserver(bool keep = false) : keep_(keep) {}
  void OnNewSource(const std::string& name, DataBufferRef buffer) override {
    names.push_back(name);
    if (keep_)
      kept.push_back(std::move(buffer));
  }
  std::vector<std::string> names;
  std::vector<DataBufferRef> kept;

 private:
  bool keep_;
};

// Tells when a buffer is deleted.
class WatchedBuffer : public DataBuffer {
 public:
  explicit WatchedBuffer(bool* deleted) : DataBuffer(16), deleted_(deleted) {}
  ~WatchedBuffer() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

TEST(SourceProducerTest, DuplicateOrEmptyNamesAreRefusedAndTheFirstObserverStays) {
  SourceProducer producer;
  RecordingObserver first, second;
  // The result is 1 for a new registration and 0 for a refused one: a taken name, an empty name or
  // a null observer.
  EXPECT_EQ(producer.AddObserver("x264", &first), 1);
  EXPECT_EQ(producer.AddObserver("x264", &second), 0);
  EXPECT_EQ(producer.AddObserver("", &second), 0);
  EXPECT_EQ(producer.AddObserver("rtmp", nullptr), 0);
  producer.Deliver(MakeRef<DataBuffer>(4));
  EXPECT_EQ(first.names, std::vector<std::string>{"x264"});
  EXPECT_TRUE(second.names.empty());
}

TEST(SourceProducerTest, RemoveObserverReturnsWhatWasRegistered) {
  SourceProducer producer;
  RecordingObserver observer;
  producer.AddObserver("cam", &observer);
  EXPECT_EQ(producer.RemoveObserver("nothere"), nullptr);
  EXPECT_EQ(producer.RemoveObserver("cam"), &observer);
  EXPECT_EQ(producer.RemoveObserver("cam"), nullptr);
  producer.Deliver(MakeRef<DataBuffer>(4));
  EXPECT_TRUE(observer.names.empty());
}

TEST(SourceProducerTest, DeliversInNameOrderWithTheRegisteredName) {
  SourceProducer producer;
  RecordingObserver observer;
  // Added out of alphabetical order, so the expected sequence cannot come from the order of
  // registration.
  producer.AddObserver("preview", &observer);
  producer.AddObserver("camshow", &observer);
  producer.AddObserver("other", &observer);
  producer.Deliver(MakeRef<DataBuffer>(4));
  EXPECT_EQ(observer.names, (std::vector<std::string>{"camshow", "other", "preview"}));
}

TEST(SourceProducerTest, DeliveryWithoutObserversFreesTheBuffer) {
  SourceProducer producer;
  bool deleted = false;
  // The temporary holds the only reference, so with nobody registered the buffer is gone when this
  // statement ends.
  producer.Deliver(DataBufferRef(new WatchedBuffer(&deleted)));
  EXPECT_TRUE(deleted);
}

TEST(SourceProducerTest, BufferSharedByTwoObserversIsFreedAfterBothReleased) {
  SourceProducer producer;
  RecordingObserver a(true), b(true);
  producer.AddObserver("a", &a);
  producer.AddObserver("b", &b);
  bool deleted = false;
  producer.Deliver(DataBufferRef(new WatchedBuffer(&deleted)));
  ASSERT_EQ(a.kept.size(), 1u);
  EXPECT_EQ(a.kept[0].get(), b.kept[0].get());
  // One reference for each observer; the producer keeps none once Deliver has returned.
  EXPECT_EQ(a.kept[0]->RefCount(), 2);
  a.kept.clear();
  EXPECT_FALSE(deleted);
  b.kept.clear();
  EXPECT_TRUE(deleted);
}

TEST(DataBufferTest, ConstructionRules) {
  auto empty = MakeRef<DataBuffer>();
  EXPECT_EQ(empty->data(), nullptr);
  EXPECT_EQ(empty->length, 0u);

  // An explicit size of zero still gives one zeroed byte, unlike the default constructor, which
  // has no block at all.
  auto zero = MakeRef<DataBuffer>(std::size_t{0});
  EXPECT_EQ(zero->length, 1u);
  EXPECT_EQ(zero->data()[0], 0);

  const char bytes[] = {1, 2, 3};
  auto copy = MakeRef<DataBuffer>(bytes, sizeof bytes);
  EXPECT_EQ(copy->length, 3u);
  EXPECT_EQ(copy->data()[2], 3);

  // A null source overrides the stated length of 10 and leaves the buffer empty.
  auto missing = MakeRef<DataBuffer>(nullptr, 10);
  EXPECT_EQ(missing->data(), nullptr);
  EXPECT_EQ(missing->length, 0u);
}

}  // namespace
