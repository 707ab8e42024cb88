// CourseManager: the teacher's scheduled lessons as the service lists them, in reply
// order, with each course picture downloaded into the data folder; lookups by position
// and by lesson key. Listeners (ICourseManagerEvent) are borrowed.
//
// Threads: the UI thread only; events fire there.
#pragma once

#include <string>
#include <vector>

#include "base/event_handler_list.h"
#include "service/lesson_info.h"
#include "service/request_runner.h"
#include "service/service_setup.h"

class CourseManager;
class UserManager;

class ICourseManagerEvent {
 public:
  virtual ~ICourseManagerEvent() = default;
  // A list request ended.
  virtual void OnCursorLoaded(CourseManager* manager, bool ok) = 0;
  // A course picture download ended; `localPath` is null when it failed. Both texts
  // live for the call only.
  virtual void OnPicLoaded(CourseManager* manager,
                           bool ok,
                           const std::string& lessonKey,
                           const std::string* localPath) = 0;
};

class DefaultCourseManagerEvent : public ICourseManagerEvent {
 public:
  void OnCursorLoaded(CourseManager*, bool) override {}
  void OnPicLoaded(CourseManager*, bool, const std::string&, const std::string*) override {}
};

class CourseManager : public EventHandlerList<ICourseManagerEvent>,
                      public DefaultRequestRunnerCallback {
 public:
  static CourseManager& Instance();

  // `user` (borrowed, outlives this) supplies the token.
  CourseManager(ServiceSetup setup, UserManager& user);
  ~CourseManager() override;

  // Queues the list request with the current token; ends in "OnCursorLoaded".
  bool RequestList();

  int GetCount() const { return static_cast<int>(lessons_.size()); }
  // Empty for an index outside the list.
  std::string GetLessonKeyAt(int index) const;
  LessonInfo GetLessonAt(int index) const;
  // The first lesson with exactly this key, or an empty record.
  LessonInfo GetLesson(const std::string& key) const;

  RequestRunner& runner() { return runner_; }

 protected:
  void OnRequestFinish(int status, const std::string& reply, const std::any& context) override;
  void OnDownloadFinish(int status, const std::string& localPath, const std::any& context) override;

 private:
  ServiceSetup setup_;
  UserManager& user_;
  std::vector<LessonInfo> lessons_;
  RequestRunner runner_;
};
