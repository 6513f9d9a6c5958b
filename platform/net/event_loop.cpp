/*
 * Wraps an epoll instance together with an eventfd that lets another thread interrupt the wait.
 * Each watched descriptor carries its token in the epoll data pointer, and Wait hands it back with
 * the readiness flags. A null pointer there marks the eventfd, so a token given to Add or Change
 * must not be null.
 */
#include "platform/net/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

std::uint32_t Mask(Interest interest) {
  switch (interest) {
    case Interest::kRead: return EPOLLIN;
    case Interest::kWrite: return EPOLLOUT;
    case Interest::kPeerEnd: return EPOLLRDHUP;
  }
  return 0;
}

// Bounds one Wait, not the number of descriptors: what does not fit stays ready and is reported by
// a later call.
constexpr int kMaxEvents = 256;

}  // namespace

EventLoop::EventLoop()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (IsValid()) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = nullptr;  // the wake descriptor is the one without a token
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event) != 0) {
      ::close(wake_);
      // Makes IsValid() false, since a loop that cannot be woken is not usable.
      wake_ = -1;
    }
  }
}

EventLoop::~EventLoop() {
  if (wake_ >= 0) ::close(wake_);
  if (epoll_ >= 0) ::close(epoll_);
}

bool EventLoop::Add(int descriptor, Interest interest, void* token, bool exclusive) {
  epoll_event event{};
  // The kernel takes EPOLLEXCLUSIVE only when adding and not together with EPOLLRDHUP, so an
  // exclusive kPeerEnd fails here, as does a later Change of an exclusive descriptor.
  event.events = Mask(interest) | (exclusive ? std::uint32_t{EPOLLEXCLUSIVE} : 0u);
  event.data.ptr = token;
  return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor, &event) == 0;
}

bool EventLoop::Change(int descriptor, Interest interest, void* token) {
  epoll_event event{};
  event.events = Mask(interest);
  event.data.ptr = token;
  return ::epoll_ctl(epoll_, EPOLL_CTL_MOD, descriptor, &event) == 0;
}

void EventLoop::Remove(int descriptor) { ::epoll_ctl(epoll_, EPOLL_CTL_DEL, descriptor, nullptr); }

void EventLoop::Wait(int timeoutMs, std::vector<LoopEvent>& events) {
  events.clear();
  epoll_event ready[kMaxEvents];
  const int n = ::epoll_wait(epoll_, ready, kMaxEvents, timeoutMs);
  // On a timeout n is 0 and on an error, such as an interrupting signal, -1; either way `events`
  // stays empty.
  for (int i = 0; i < n; ++i) {
    LoopEvent event;
    if (ready[i].data.ptr == nullptr) {
      std::uint64_t count = 0;
      // Reading resets the counter: three Wake() calls leave 3, and one read takes them all as a
      // single event. Unread, it would make every later Wait return at once.
      [[maybe_unused]] ssize_t got = ::read(wake_, &count, sizeof count);
      event.wake = true;
    } else {
      const std::uint32_t flags = ready[i].events;
      event.token = ready[i].data.ptr;
      event.readable = flags & EPOLLIN;
      event.writable = flags & EPOLLOUT;
      event.hangup = flags & (EPOLLHUP | EPOLLERR | EPOLLRDHUP);
    }
    events.push_back(event);
  }
}

void EventLoop::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

}  // namespace platform
