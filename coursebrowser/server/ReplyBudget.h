// The bytes of replies the server makes in memory (a rewritten media list may reach 16 MiB),
// held against one budget for all connections: a reply that does not fit in what is left is
// not made, so peers that ask and read nothing hold no more than the budget together.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace webserver {

class ReplyBudget {
 public:
  // Bytes of the budget, given back when the share goes.
  class Share {
   public:
    Share() = default;
    Share(Share&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
    Share& operator=(Share&& other) noexcept {
      std::swap(budget_, other.budget_);
      std::swap(bytes_, other.bytes_);
      return *this;
    }
    ~Share() { Shrink(0); }
    explicit operator bool() const { return budget_ != nullptr; }
    // Gives back what is held beyond `bytes`.
    void Shrink(std::uint64_t bytes);

   private:
    friend class ReplyBudget;
    Share(ReplyBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    ReplyBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  explicit ReplyBudget(std::uint64_t bytes) : bytes_(bytes) {}
  ReplyBudget(const ReplyBudget&) = delete;
  ReplyBudget& operator=(const ReplyBudget&) = delete;

  // A share of `bytes`, or an empty one when fewer are left; `*first` tells whether this
  // refusal is the first since the last share was taken (so a run of them is logged once).
  Share Take(std::uint64_t bytes, bool* first = nullptr);
  std::uint64_t Bytes() const { return bytes_; }
  std::uint64_t Held() const { return held_.load(); }

 private:
  const std::uint64_t bytes_;
  std::atomic<std::uint64_t> held_{0};
  std::atomic<bool> short_{false};  // the last Take was refused
};

}  // namespace webserver
