// ComBase: the intrusive reference count shared by controls and event handlers, and
// ComPtr, a holder of one such reference. Counts change atomically; everything else
// about a control belongs to the UI thread.
// An object starts at count 0; whoever takes a reference releases it (or hands it on).
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace UIControl {

class ComBase {
 public:
  virtual ~ComBase() = default;
  // Returns the new count.
  virtual std::int32_t AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Returns the new count; at 0 the object deletes itself.
  virtual std::int32_t Release() {
    std::int32_t now = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (now == 0)
      delete this;
    return now;
  }

 protected:
  ComBase() = default;
  ComBase(const ComBase&) = delete;
  ComBase& operator=(const ComBase&) = delete;

 private:
  std::atomic<std::int32_t> refs_{0};
};

// Holds one reference. Adopt() takes over a reference the caller already owns (as the
// factory hands out); the constructor from a raw pointer takes a new one.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  explicit ComPtr(T* object) : object_(object) {
    if (object_)
      object_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.get())) {}
  ~ComPtr() { reset(); }
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  static ComPtr Adopt(T* object) {
    ComPtr result;
    result.object_ = object;
    return result;
  }

  void reset() {
    if (T* old = std::exchange(object_, nullptr))
      old->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(const ComPtr& other) const { return object_ == other.object_; }

 private:
  T* object_ = nullptr;
};

// Constructs a counted object and holds the first reference to it.
template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace UIControl
