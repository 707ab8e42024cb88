/*
 * Checks that a listener list calls its listeners in the order of their registered names, turns
 * down unusable registrations and copes with a removal made from inside a callback. The listeners
 * append a line to a shared vector for the calls under test, and each test compares that vector
 * afterwards, so order, arguments and number of calls are checked together.
 */
#include "base/event_handler_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class IProgress {
 public:
  virtual ~IProgress() = default;
  virtual void OnStep(int step, const std::string& what) = 0;
  virtual void OnDone() = 0;
};

// Writes every call it gets into a shared journal, under its own name.
class Journal : public IProgress {
 public:
  // The vector is borrowed, so it has to outlive the listener; the tests declare it first.
  Journal(std::string name, std::vector<std::string>* lines)
      : name_(std::move(name)), lines_(lines) {}
  void OnStep(int step, const std::string& what) override {
    lines_->push_back(name_ + ":" + std::to_string(step) + ":" + what);
  }
  void OnDone() override { lines_->push_back(name_ + ":done"); }

 private:
  std::string name_;
  std::vector<std::string>* lines_;
};

class Progress : public EventHandlerList<IProgress> {};

TEST(EventHandlerList, NotifiesEveryListenerInNameOrderWithTheArguments) {
  std::vector<std::string> lines;
  // Registered as zulu, alpha, mike, so a list that kept registration order would fail the
  // comparison below.
  Journal zulu("zulu", &lines), alpha("alpha", &lines), mike("mike", &lines);
  Progress progress;
  ASSERT_TRUE(progress.AddHandler("zulu", &zulu));
  ASSERT_TRUE(progress.AddHandler("alpha", &alpha));
  ASSERT_TRUE(progress.AddHandler("mike", &mike));

  const std::string what = "page";
  progress.Notify(&IProgress::OnStep, 3, what);
  progress.Notify(&IProgress::OnDone);
  EXPECT_EQ(lines, (std::vector<std::string>{"alpha:3:page", "mike:3:page", "zulu:3:page",
                                             "alpha:done", "mike:done", "zulu:done"}));
}

TEST(EventHandlerList, RefusesEmptyNamesNullListenersAndASecondListenerUnderOneName) {
  std::vector<std::string> lines;
  Journal first("first", &lines), second("second", &lines);
  Progress progress;
  EXPECT_FALSE(progress.AddHandler("", &first));
  EXPECT_FALSE(progress.AddHandler("room", nullptr));
  EXPECT_TRUE(progress.AddHandler("room", &first));
  EXPECT_FALSE(progress.AddHandler("room", &second));  // the first one stays
  EXPECT_EQ(progress.HandlerCount(), 1u);

  progress.Notify(&IProgress::OnDone);
  EXPECT_EQ(lines, std::vector<std::string>{"first:done"});
  // Getting the first listener back shows that the refused second one did not replace it; once the
  // name is gone, the result is null.
  EXPECT_EQ(progress.RemoveHandler("room"), &first);
  EXPECT_EQ(progress.RemoveHandler("room"), nullptr);
  progress.Notify(&IProgress::OnDone);
  EXPECT_EQ(lines.size(), 1u);  // nobody left to hear it
}

// A listener that takes another one off the list while being notified: the round under
// way still reaches everyone registered when it began, the next one does not.
class Remover : public IProgress {
 public:
  Remover(Progress* progress, std::vector<std::string>* lines)
      : progress_(progress), lines_(lines) {}
  void OnStep(int, const std::string&) override {}
  void OnDone() override {
    lines_->push_back("remover:done");
    progress_->RemoveHandler("zulu");
  }

 private:
  Progress* progress_;
  std::vector<std::string>* lines_;
};

TEST(EventHandlerList, AListenerRemovedDuringANotificationMissesOnlyLaterOnes) {
  std::vector<std::string> lines;
  Progress progress;
  Remover remover(&progress, &lines);
  Journal zulu("zulu", &lines);
  // This name sorts before "zulu", so the removal happens while zulu is still waiting for its turn
  // in the same round.
  progress.AddHandler("alpha-remover", &remover);
  progress.AddHandler("zulu", &zulu);

  progress.Notify(&IProgress::OnDone);
  // Here the remover asks for "zulu" again although it is already gone, which must be harmless;
  // only "remover:done" is added.
  progress.Notify(&IProgress::OnDone);
  EXPECT_EQ(lines, (std::vector<std::string>{"remover:done", "zulu:done", "remover:done"}));
}

}  // namespace
