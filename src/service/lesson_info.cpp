/*
 * Copies the fields of a lesson object from a reply into a LessonInfo. LessonFromListEntry fills a
 * fresh record and makes its key, while UpdateLessonFromEntrance refreshes part of a record the
 * caller already has. Both read through ReplyObject::Text, so a missing or null field becomes an
 * empty text and, passed on to ReplyTimeSeconds, a time of 0.
 */
#include "service/lesson_info.h"

bool LessonInfo::IsEmpty() const {
  // One field that differs from its default, even just localPicturePath or a time, makes the
  // record count as non-empty.
  return *this == LessonInfo{};
}

LessonInfo LessonFromListEntry(const ReplyObject& entry) {
  LessonInfo lesson;
  lesson.lessonId = entry.Text("lessonId");
  lesson.coursePictureUrl = entry.Text("coursePicture");
  lesson.startTime = ReplyTimeSeconds(entry.Text("lessonStartTimeNum"));
  lesson.startTimeText = entry.Text("lessonStartTimeStr");
  lesson.endTime = ReplyTimeSeconds(entry.Text("lessonEndTimeNum"));
  lesson.endTimeText = entry.Text("lessonEndTimeStr");
  lesson.startDate = entry.Text("lessonStartDate");
  lesson.lessonTitle = entry.Text("lessonTitle");
  lesson.courseTitle = entry.Text("courseTitle");
  lesson.courseCode = entry.Text("courseCode");
  lesson.courseId = entry.Text("courseId");
  lesson.onlineText = entry.Text("lessonOnLine");
  lesson.pptName = entry.Text("pptFlagName");
  lesson.pptUrl = entry.Text("pptFlagUrl");
  lesson.key = lesson.lessonId + lesson.courseId;
  return lesson;
}

void UpdateLessonFromEntrance(const ReplyObject& info, LessonInfo& lesson) {
  lesson.lessonId = info.Text("lessonId");
  lesson.startTime = ReplyTimeSeconds(info.Text("lessonStartTimeNum"));
  lesson.startTimeText = info.Text("lessonStartTimeStr");
  lesson.endTime = ReplyTimeSeconds(info.Text("lessonEndTimeNum"));
  lesson.endTimeText = info.Text("lessonEndTimeStr");
  lesson.startDate = info.Text("lessonStartDate");
  lesson.lessonTitle = info.Text("lessonTitle");
  lesson.courseId = info.Text("courseId");
  lesson.onlineText = info.Text("lessonOnLine");
}
