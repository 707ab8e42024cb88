/*
 * Keeps the named observer table and fans buffers out to it, calling observers on the delivering
 * thread from a copy taken under the lock.
 */
#include "media/stage/source_producer.h"

int SourceProducer::AddObserver(const std::string& name, ISourceObserver* observer) {
  if (name.empty() || !observer)
    return 0;
  std::lock_guard guard(lock_);
  return observers_.emplace(name, observer).second ? 1 : 0;
}

ISourceObserver* SourceProducer::RemoveObserver(const std::string& name) {
  std::lock_guard guard(lock_);
  auto found = observers_.find(name);
  if (found == observers_.end())
    return nullptr;
  // A delivery that copied the table earlier may still call this observer after the return, so its
  // owner must let such deliveries finish before destroying it.
  ISourceObserver* observer = found->second;
  observers_.erase(found);
  return observer;
}

void SourceProducer::Deliver(DataBufferRef buffer) {
  std::map<std::string, ISourceObserver*> copy;
  {
    std::lock_guard guard(lock_);
    // Calling out unlocked lets an observer change the table without deadlocking.
    copy = observers_;
  }
  for (const auto& [name, observer] : copy)
    observer->OnNewSource(name, buffer);
  // The caller's reference goes with `buffer` here.
}

void SourceProducer::ClearObservers() {
  std::lock_guard guard(lock_);
  observers_.clear();
}

bool SourceProducer::HasObservers() const {
  std::lock_guard guard(lock_);
  return !observers_.empty();
}

bool SourceProducer::HasObserver(const std::string& name) const {
  std::lock_guard guard(lock_);
  return observers_.count(name) != 0;
}
