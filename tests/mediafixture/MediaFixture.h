// Recordings for media tests, made from lavfi by the ffmpeg tool in the recorder's format, and
// what a decoder finds in them: the pictures' times and brightness, the sound's samples.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mediafixture {

struct ClipSpec {
  double seconds = 4;
  int fps = 25;  // the camera; 5 for the screen
  int width = 320, height = 240;
  bool sound = true;
  // A white picture and a 40 ms tone at each whole second, over a moving test picture and
  // silence; otherwise a moving test picture and a steady 440 Hz tone.
  bool syncMarks = true;
  // The encoder and its settings; the default is the recorder's camera.
  std::string videoCodec = "libx264";
  std::vector<std::string> videoOptions = RecorderCamera();

  static std::vector<std::string> RecorderCamera();
  static std::vector<std::string> RecorderScreen();
};

// Writes `path` with the ffmpeg tool (fast start, as the recorder leaves its files). The
// tool's error output on failure, empty on success.
std::string MakeClip(const std::string& path, const ClipSpec& spec);

// A course's two recordings as the recorder leaves them: "<dataFolder>/video.mp4" (the camera,
// with sound) and "<dataFolder>/screen.mp4" (5 fps, silent), `seconds` long. The first error,
// empty on success.
std::string MakeCourseRecordings(const std::string& dataFolder, double seconds);

struct Picture {
  double time;  // seconds, as presented
  double luma;  // mean of the Y plane, 0-255
};

// A decoded piece of sound: its first sample in Decoded::sound and that sample's time.
struct SoundPiece {
  size_t first;
  double time;  // seconds, as presented
};

struct Decoded {
  bool opened = false;
  int decodeErrors = 0;
  std::vector<Picture> pictures;  // in presentation order
  int sampleRate = 0;
  double soundStart = 0;          // seconds of the first sample played
  std::vector<float> sound;       // the first channel
  // In decoding order, one for each decoded frame: a file's sound may jump in time (a copied
  // cut), so a sample's time is its frame's, not its count's.
  std::vector<SoundPiece> soundPieces;
};

// Decodes the whole file as a player would (edit lists applied).
Decoded DecodeAll(const std::string& path);

// Times of the white pictures (the first of a run), and of the tones' onsets (first sample louder than `level`
// after at least 0.3 s of quiet), each sample timed by its piece.
std::vector<double> Flashes(const Decoded& d);
std::vector<double> ToneOnsets(const Decoded& d, float level = 0.05f);

// Each flash with its nearest tone onset's offset (tone - flash), for the flashes that have a
// tone within 0.3 s. A recorder's camera and microphone start apart, so the offset of a
// recording is its own, not 0.
std::vector<std::pair<double, double>> FlashToneOffsets(const Decoded& d);

// The largest step between neighbouring samples; a click shows as a step far above a steady
// tone's.
float LargestStep(const Decoded& d);

}  // namespace mediafixture
