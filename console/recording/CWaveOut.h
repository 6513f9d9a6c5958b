// Plays 16-bit PCM through SDL2 audio: the microphone monitor of the recorders. A write never
// blocks the capture thread: at most `blockCount` blocks are queued, and when the queue is full
// the newest block replaces the oldest one still waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

class CWaveOut {
 public:
  CWaveOut(int blockSize, int blockCount);
  ~CWaveOut();
  CWaveOut(const CWaveOut&) = delete;
  CWaveOut& operator=(const CWaveOut&) = delete;

  // Opens the default output device. 0, or -1 when there is none.
  int Open(int samplesPerSec, int bitsPerSample, int channels);
  // Queues the data, split over blocks of at most the block size.
  void Write(const uint8_t* data, int size);
  // Returns when everything queued has been played, or after the time that takes plus `slack`.
  void WaitDone(std::chrono::milliseconds slack = std::chrono::milliseconds(500));
  void Close();

  int64_t DroppedBlocks() const { return dropped_; }
  uint32_t QueuedBytes() const;

 private:
  void QueueBlock(const uint8_t* data, int size);

  int blockSize_;
  int blockCount_;
  uint32_t device_ = 0;
  int bytesPerSecond_ = 0;
  std::deque<std::vector<uint8_t>> recent_;  // the last blocks written, oldest first
  int64_t dropped_ = 0;
};
