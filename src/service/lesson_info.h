// LessonInfo: one scheduled lesson as the course list, the room reports, the room
// controller and the course list window exchange it. A plain value (copies are deep);
// an empty record (all texts empty, both times 0) stands for "no such lesson".
#pragma once

#include <string>

#include "service/service_reply.h"

struct LessonInfo {
  std::string key;  // lesson id followed directly by course id
  std::string lessonId;
  std::string coursePictureUrl;
  std::string localPicturePath;  // set when the course picture has been downloaded
  long long startTime = 0;       // seconds since 1970 (ReplyTimeSeconds)
  std::string startTimeText;
  long long endTime = 0;
  std::string endTimeText;
  std::string startDate;
  std::string lessonTitle;
  std::string courseTitle;
  std::string courseCode;
  std::string courseId;
  std::string onlineText;  // "2": class in progress, "3": class over
  std::string pptName;
  std::string pptUrl;

  bool IsEmpty() const;
  bool operator==(const LessonInfo&) const = default;
};

// A lesson object of the course list: every field that has a reply key; the key is
// made from lesson id and course id.
LessonInfo LessonFromListEntry(const ReplyObject& entry);

// The "lessonInfo" of an entrance reply: lesson id, times, start date, title, course
// id and online text (each overwritten, a missing key empties it); the other fields
// stay as they are.
void UpdateLessonFromEntrance(const ReplyObject& info, LessonInfo& lesson);
