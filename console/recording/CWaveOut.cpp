/*
 * Keeps played sound close to live by limiting what may wait in SDL's queue. Write cuts the data
 * into blocks, and QueueBlock keeps copies of the latest ones so that an overfull queue can be
 * emptied and refilled without its oldest part. A failed device open and Close both give back the
 * audio subsystem that Open took.
 */
#include "CWaveOut.h"

#include <SDL.h>
#include <glog/logging.h>

#include <algorithm>
#include <thread>

#include "SdlSubsystem.h"

// A block size of 0 would keep Write's loop from advancing, and a count of 0 would pop from an
// empty deque, so both are at least 1.
CWaveOut::CWaveOut(int blockSize, int blockCount)
    : blockSize_(std::max(1, blockSize)), blockCount_(std::max(1, blockCount)) {}

CWaveOut::~CWaveOut() { Close(); }

int CWaveOut::Open(int samplesPerSec, int bitsPerSample, int channels) {
  Close();
  if (samplesPerSec <= 0 || channels <= 0 || (bitsPerSample != 16 && bitsPerSample != 8)) return -1;
  if (!recording::SdlInit(SDL_INIT_AUDIO)) {
    LOG(INFO) << "CWaveOut::Open - Failed " << SDL_GetError();
    return -1;
  }
  SDL_AudioSpec want{};
  want.freq = samplesPerSec;
  want.format = bitsPerSample == 16 ? AUDIO_S16SYS : AUDIO_U8;
  want.channels = uint8_t(channels);
  want.samples = 1024;
  {
    std::lock_guard lock(recording::SdlMutex());
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  }
  if (device_ == 0) {
    LOG(INFO) << "CWaveOut::Open - Failed " << SDL_GetError();
    recording::SdlQuit(SDL_INIT_AUDIO);
    return -1;
  }
  bytesPerSecond_ = samplesPerSec * channels * bitsPerSample / 8;
  // SDL opens a device paused; nothing would play without this.
  SDL_PauseAudioDevice(device_, 0);
  return 0;
}

void CWaveOut::Write(const uint8_t* data, int size) {
  if (device_ == 0 || !data) return;
  for (int at = 0; at < size; at += blockSize_) QueueBlock(data + at, std::min(blockSize_, size - at));
}

void CWaveOut::QueueBlock(const uint8_t* data, int size) {
  if (int(recent_.size()) == blockCount_) recent_.pop_front();
  size_t olderBytes = 0;  // the blocks that may stay queued in front of the new one
  for (const auto& b : recent_) olderBytes += b.size();
  recent_.emplace_back(data, data + size);
  // The queue only ever holds the last blocks written. When more than the blocks kept here
  // still wait, the oldest would make one too many: it goes, the kept ones are queued again
  // and the new one follows.
  if (SDL_GetQueuedAudioSize(device_) > olderBytes) {
    SDL_ClearQueuedAudio(device_);
    for (const auto& b : recent_) SDL_QueueAudio(device_, b.data(), uint32_t(b.size()));
    ++dropped_;
  } else {
    SDL_QueueAudio(device_, data, uint32_t(size));
  }
}

uint32_t CWaveOut::QueuedBytes() const { return device_ ? SDL_GetQueuedAudioSize(device_) : 0; }

void CWaveOut::WaitDone(std::chrono::milliseconds slack) {
  if (device_ == 0) return;
  const uint32_t queued = SDL_GetQueuedAudioSize(device_);
  // At 176400 bytes per second, 17640 queued bytes give 100 ms plus the slack. The limit ends the
  // wait even if the device stops taking data.
  const auto limit = std::chrono::steady_clock::now() + slack +
                     std::chrono::milliseconds(int64_t(queued) * 1000 / std::max(1, bytesPerSecond_));
  while (SDL_GetQueuedAudioSize(device_) > 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void CWaveOut::Close() {
  // Makes a repeated Close do nothing, so SdlQuit matches one successful Open. Sound still queued
  // is dropped; WaitDone has to come first to hear it.
  if (device_ == 0) return;
  {
    std::lock_guard lock(recording::SdlMutex());
    SDL_CloseAudioDevice(device_);
  }
  device_ = 0;
  recent_.clear();
  recording::SdlQuit(SDL_INIT_AUDIO);
}
