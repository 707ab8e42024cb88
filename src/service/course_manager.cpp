/*
 * Holds the lessons of the last list received and answers lookups from memory. RequestList hands
 * the request to the runner, whose answer arrives in OnRequestFinish; that rebuilds the list and
 * queues a download for each lesson with a picture address. The lesson key travels as the
 * download's context, so OnDownloadFinish can find the lesson the file belongs to.
 */
#include "service/course_manager.h"

#include "service/service_reply.h"
#include "service/user_manager.h"

CourseManager& CourseManager::Instance() {
  static CourseManager instance(LoadServiceSetup(), UserManager::Instance());
  return instance;
}

CourseManager::CourseManager(ServiceSetup setup, UserManager& user)
    : setup_(std::move(setup)), user_(user) {
  runner_.SetCallback(this);
}

CourseManager::~CourseManager() {
  // Detached before Stop, so the runner no longer points at this object while it winds down.
  runner_.SetCallback(nullptr);
  runner_.Stop();
}

bool CourseManager::RequestList() {
  return runner_.Request(setup_.addresses.CourseList(user_.GetToken()));
}

std::string CourseManager::GetLessonKeyAt(int index) const {
  if (index < 0 || index >= GetCount())
    return {};
  return lessons_[static_cast<std::size_t>(index)].key;
}

LessonInfo CourseManager::GetLessonAt(int index) const {
  if (index < 0 || index >= GetCount())
    return {};
  return lessons_[static_cast<std::size_t>(index)];
}

LessonInfo CourseManager::GetLesson(const std::string& key) const {
  for (const LessonInfo& lesson : lessons_) {
    if (lesson.key == key)
      return lesson;
  }
  return {};
}

void CourseManager::OnRequestFinish(int status, const std::string& reply, const std::any&) {
  std::optional<ReplyObject> root;
  if (status == HttpStatusOk && !reply.empty())
    root = DecodeReply(reply);
  if (!root || !IsSuccessCode(root->Text("retCode", "1"))) {
    Notify(&ICourseManagerEvent::OnCursorLoaded, this, false);
    return;
  }
  std::optional<std::vector<Json::Value>> list = root->Array("lessonList");
  if (!list) {
    Notify(&ICourseManagerEvent::OnCursorLoaded, this, true);
    return;
  }
  // Both early returns above keep the earlier lessons; an empty list that did arrive clears them.
  lessons_.clear();
  for (const Json::Value& element : *list) {
    LessonInfo lesson = LessonFromListEntry(ReplyObject(element));
    if (!lesson.coursePictureUrl.empty()) {
      // Must come before the move below, which takes the key and address out of `lesson`.
      runner_.Download(lesson.coursePictureUrl,
                       LocalPicturePath(setup_.dataFolder, lesson.coursePictureUrl), lesson.key);
    }
    lessons_.push_back(std::move(lesson));
  }
  Notify(&ICourseManagerEvent::OnCursorLoaded, this, true);
}

void CourseManager::OnDownloadFinish(int status,
                                     const std::string& localPath,
                                     const std::any& context) {
  // The pointer form of any_cast yields null for a context of another type instead of throwing.
  const std::string* key = std::any_cast<std::string>(&context);
  if (!key)
    return;
  if (status != HttpStatusOk) {
    const std::string* noPath = nullptr;
    Notify(&ICourseManagerEvent::OnPicLoaded, this, false, *key, noPath);
    return;
  }
  // Searched by key because the list may have been rebuilt since the download was queued; a
  // picture whose lesson is gone raises no event.
  for (LessonInfo& lesson : lessons_) {
    if (lesson.key == *key) {
      lesson.localPicturePath = localPath;
      const std::string* path = &localPath;
      Notify(&ICourseManagerEvent::OnPicLoaded, this, true, *key, path);
      return;
    }
  }
}
