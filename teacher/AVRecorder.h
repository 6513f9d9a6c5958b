// The station's screen streamer: the desktop through a scale graph into libx264, each picture at
// its capture time's slot of the frame rate, each encoded frame sent to the console's stream port
// behind the 34-byte parameter sets. The console's own CAVRecorder is another class; the two
// share nothing but the media library.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/CaptureInput.h"
#include "media/FfmpegHandles.h"
#include "media/InputStream.h"
#include "media/RecorderFilter.h"
#include "SendProgressWatch.h"
#include "teacherlink/Sockets.h"

namespace tutorstation {

struct StreamSettings {
  int fps = 5;
  int minRate = 200000;
  int maxRate = 2000000;
  int bitRate = 600000;
  int sendTimeoutMs = 10000;  // each message, and a console that stopped reading
  int connectTimeoutMs = teacherlink::kConnectTimeoutMs;
};

// The output size for a screen of W x H and a capture of cw x ch: the capture's shape within
// the screen, each side even (a capture size of 0 gives the screen).
void FitOutputSize(int screenW, int screenH, int cw, int ch, int* width, int* height);

class CAVRecorder {
 public:
  enum State { kIdle = 0, kStopped = 1, kStreaming = 3 };
  // Why the stream ended on its own: the connection could not be made, or a send failed.
  enum class End { kConnectFailed, kLinkError };

  CAVRecorder();
  ~CAVRecorder();
  CAVRecorder(const CAVRecorder&) = delete;
  CAVRecorder& operator=(const CAVRecorder&) = delete;

  // Opens `input`, fits the output to the screen, opens the encoder and the graph, and starts
  // the capture thread, which connects to console:port. 0 or a recorder error code (20003 also
  // when the parameter sets cannot take 34 bytes). A start while streaming is refused (90002).
  // `onEnd` runs on the capture thread, once, when the stream ends by itself.
  int StartStream(const recording::CaptureInput& input, int screenW, int screenH,
                  const std::string& console, std::uint16_t port, const StreamSettings& settings,
                  std::function<void(End)> onEnd);
  // Ends the capture thread (waiting for it) and frees the encoder and the graph.
  int Stop();
  // Stop, then the input is closed too.
  int Close();

  State state() const { return state_; }
  int outputWidth() const { return width_; }
  int outputHeight() const { return height_; }
  std::int64_t framesSent() const { return framesSent_; }
  // errno of the stream connection's last failure, for the teacher's message.
  int lastLinkError() const { return linkError_; }

 private:
  int OpenEncoder(const StreamSettings& settings);
  void CaptureThread(std::string console, std::uint16_t port, StreamSettings settings,
                     std::function<void(End)> onEnd);
  // False when a send failed or the console stopped reading.
  bool EncodeAndSend(AVFrame* frame);
  bool SendMessage(const std::vector<std::uint8_t>& message);

  std::atomic<State> state_{kIdle};
  std::atomic<bool> stopRequested_{false};
  recording::InputStream input_;
  recording::CodecContextPtr encoder_;
  recording::RecorderFilter filter_;
  std::vector<std::uint8_t> parameterSets_;
  int width_ = 0, height_ = 0, fps_ = 5;
  std::optional<std::int64_t> lastPts_;  // of the last picture encoded, in the encoder's time base
  std::atomic<std::int64_t> framesSent_{0};
  std::atomic<int> linkError_{0};
  teacherlink::CTimeOutSocket socket_;
  std::optional<SendProgressWatch> progress_;  // for the stream under way: its send limit too
  std::thread thread_;
};

}  // namespace tutorstation
