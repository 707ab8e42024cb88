// SourceProducer: the producing side of a stage. It keeps a table of named observers
// (ordered by name, not owned) and hands every buffer it delivers to all of them.
// Thread-safe: the table lock is held only to copy or change the table, never while
// an observer runs, so observers may be added or removed during a delivery.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "media/stage/source_observer.h"

class SourceProducer {
 public:
  SourceProducer() = default;
  virtual ~SourceProducer() = default;
  SourceProducer(const SourceProducer&) = delete;
  SourceProducer& operator=(const SourceProducer&) = delete;

  // 1 when added; 0 for an empty name, a missing observer or a name already present
  // (the first observer stays).
  virtual int AddObserver(const std::string& name, ISourceObserver* observer);
  // The observer that was registered under `name` (now removed), or null.
  virtual ISourceObserver* RemoveObserver(const std::string& name);
  // Hands `buffer` to every observer in name order, each with its own reference; the
  // table is copied first, so that copy decides who receives this buffer.
  virtual void Deliver(DataBufferRef buffer);
  virtual void ClearObservers();

  bool HasObservers() const;
  bool HasObserver(const std::string& name) const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, ISourceObserver*> observers_;
};
