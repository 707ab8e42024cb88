// RefCounted: the one intrusive reference count of the program's shared objects (media
// buffers, controls and their event handlers), and RefPtr, the holder of one reference.
// The rule: a new object has count 0; MakeRef, or a RefPtr made from a raw pointer,
// takes a reference; the last holder to let go deletes the object. RefPtr::Adopt takes
// over a reference the caller already owns (as the control factory hands one out) and
// Detach hands the held reference to the caller. Counts change atomically on any
// thread; which thread may do anything else with an object is that object's own rule.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>

class RefCounted {
 public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  // Each returns the new count; at 0 Release deletes the object.
  std::int32_t AddRef() const { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::int32_t Release() const {
    const std::int32_t now = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (now == 0)
      delete this;
    return now;
  }
  std::int32_t RefCount() const { return refs_.load(std::memory_order_acquire); }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

 private:
  mutable std::atomic<std::int32_t> refs_{0};
};

template <typename T>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(std::nullptr_t) {}
  // Takes a new reference to `object`.
  explicit RefPtr(T* object) : object_(object) {
    if (object_)
      object_->AddRef();
  }
  RefPtr(const RefPtr& other) : RefPtr(other.object_) {}
  RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <typename U>
  requires std::convertible_to<U*, T*> RefPtr(const RefPtr<U>& other) : RefPtr(other.get()) {}
  template <typename U>
  requires std::convertible_to<U*, T*> RefPtr(RefPtr<U>&& other)
  noexcept : object_(other.Detach()) {}
  ~RefPtr() { reset(); }

  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  // Holds a reference the caller already owns, without taking another.
  static RefPtr Adopt(T* object) {
    RefPtr result;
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
  bool operator==(const RefPtr& other) const { return object_ == other.object_; }

  // Hands the held reference to the caller.
  T* Detach() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

// Constructs a counted object and holds the first reference to it.
template <typename T, typename... Args>
RefPtr<T> MakeRef(Args&&... args) {
  return RefPtr<T>(new T(std::forward<Args>(args)...));
}
