// The process's presentation manager, keeping its pages in the data folder.
#include "base/app_paths.h"
#include "presentation/ppt_manager.h"

PptManager& PptManager::Instance() {
  static PptManager instance(DataFolder());
  return instance;
}
