// Pixel-format names of camera formats: the Windows compression codes the recorder was made
// for, and v4l2's own four-character codes.
#include <cstdint>
#include <string>

#include "CaptureDevices.h"

namespace {

// The first character lands in the lowest byte, so "YUY2" becomes 0x32595559. The cast to uint8_t
// keeps a negative char from spreading its sign into the higher bytes.
constexpr uint32_t Fcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
         (uint32_t(uint8_t(d)) << 24);
}
// Accepts only literals of four characters plus the NUL; another length does not compile. That is
// why a short code is padded with spaces, as in "Y8  ".
constexpr uint32_t Fcc(const char (&t)[5]) { return Fcc(t[0], t[1], t[2], t[3]); }

struct Entry {
  const char* name;
  uint32_t code;
};

// Several codes may share a name, but a code should stand here once, because Lookup stops at the
// first match. Matching is by exact value, so upper and lower case need rows of their own, as
// "yv12" and "YV12" have. Some codes end or begin with a plain number instead of a character.
constexpr Entry kWindowsCodes[] = {
    {"rgb555le", Fcc('R', 'G', 'B', 15)}, {"rgb555le", Fcc("L555")}, {"rgb555le", Fcc("RV15")},
    {"rgb555be", Fcc(15, 'B', 'G', 'R')},
    {"rgb565le", Fcc('R', 'G', 'B', 16)}, {"rgb565le", Fcc("L565")}, {"rgb565le", Fcc("RV16")},
    {"rgb565le", 3},
    {"rgb565be", Fcc(16, 'B', 'G', 'R')}, {"rgb565be", Fcc("B565")},
    {"monow", Fcc("B1W0")},
    {"monob", Fcc("B0W1")},
    {"yuv420p", Fcc("I420")}, {"yuv420p", Fcc("IYUV")}, {"yuv420p", Fcc("yv12")},
    {"yuv420p", Fcc("YV12")}, {"yuv420p", Fcc("R420")},
    {"yuyv422", Fcc("YUY2")}, {"yuyv422", Fcc("Y422")}, {"yuyv422", Fcc("V422")},
    {"yuyv422", Fcc("VYUY")}, {"yuyv422", Fcc("YUNV")}, {"yuyv422", Fcc("YUYV")},
    {"yuyv422", Fcc("yuv2")}, {"yuyv422", Fcc("yuvs")}, {"yuyv422", Fcc("DVOO")},
    {"nv12", Fcc("NV12")},
    {"uyvy422", Fcc("UYVY")}, {"uyvy422", Fcc("HDYC")}, {"uyvy422", Fcc("UYNV")},
    {"uyvy422", Fcc("UYNY")}, {"uyvy422", Fcc("uyv1")}, {"uyvy422", Fcc("2Vu1")},
    {"uyvy422", Fcc("AVRn")}, {"uyvy422", Fcc("AV1x")}, {"uyvy422", Fcc("AVup")},
    {"uyvy422", Fcc("VDTZ")}, {"uyvy422", Fcc("auv2")}, {"uyvy422", Fcc("cyuv")},
    {"uyvy422", Fcc("2vuy")}, {"uyvy422", Fcc("2Vuy")}, {"uyvy422", Fcc("AVUI")},
    {"uyvy422", Fcc("bxyv")},
    {"yuva444p", Fcc('Y', '4', 0, 8)}, {"yuva444p", Fcc("YUVA")},
    {"yuva444p16le", Fcc('Y', '4', 0, 16)},
    {"yuv444p", Fcc("444P")}, {"yuv444p", Fcc("I444")}, {"yuv444p", Fcc("YV24")},
    {"bgr24", Fcc('B', 'G', 'R', 24)}, {"bgr24", Fcc("24BG")}, {"bgr24", Fcc("bxbg")},
    {"bgr24", Fcc("RV24")},
    {"rgb24", Fcc('R', 'G', 'B', 24)}, {"rgb24", Fcc("bxrg")},
    {"gray", Fcc("Y800")}, {"gray", Fcc("Y8  ")}, {"gray", Fcc("GREY")},
    {"0rgb", Fcc(0, 'R', 'G', 'B')},
    {"0bgr", Fcc(0, 'B', 'G', 'R')},
    {"rgb0", Fcc('R', 'G', 'B', 0)},
    {"bgr48be", Fcc("0BGR")},
};
// Adding or removing a row breaks the build until this count is changed with it, so a row cannot
// get lost unnoticed.
static_assert(std::size(kWindowsCodes) == 62);

// v4l2's codes, as FFmpeg's v4l2 input maps them. Compressed formats (MJPG, H264) have no
// pixel format and stay "none".
constexpr Entry kV4l2Codes[] = {
    {"yuv420p", Fcc("YU12")}, {"yuv422p", Fcc("422P")}, {"yuyv422", Fcc("YUYV")},
    {"uyvy422", Fcc("UYVY")}, {"yuv411p", Fcc("411P")}, {"yuv410p", Fcc("YUV9")},
    {"yuv410p", Fcc("YVU9")}, {"rgb555le", Fcc("RGBO")}, {"rgb555be", Fcc("RGBQ")},
    {"rgb565le", Fcc("RGBP")}, {"rgb565be", Fcc("RGBR")}, {"bgr24", Fcc("BGR3")},
    {"rgb24", Fcc("RGB3")}, {"bgr0", Fcc("XR24")}, {"0rgb", Fcc("BX24")},
    {"bgra", Fcc("AR24")}, {"argb", Fcc("BA24")}, {"bgr0", Fcc("BGR4")},
    {"0rgb", Fcc("RGB4")}, {"gray", Fcc("GREY")}, {"gray16le", Fcc("Y16 ")},
    {"nv12", Fcc("NV12")}, {"nv21", Fcc("NV21")}, {"nv16", Fcc("NV16")},
    {"yuyv422", Fcc("YUY2")},
};

// Linear search over a half-open range. An unknown code and code 0 both give "none", which
// AddParam takes as having no known pixel format.
std::string Lookup(const Entry* begin, const Entry* end, uint32_t code) {
  if (code == 0) return "none";
  for (const Entry* e = begin; e != end; ++e) {
    if (e->code == code) return e->name;
  }
  return "none";
}

}  // namespace

// Looks at the code alone, without a bit count: code 3 gives "rgb565le" here, while
// PixelFormatName with 3 and 16 bits gives "rgb555le".
std::string RawPixelFormatName(uint32_t code) {
  return Lookup(std::begin(kWindowsCodes), std::end(kWindowsCodes), code);
}

std::string PixelFormatName(uint32_t compression, int bitCount) {
  // 0 and 3 are Windows' BI_RGB and BI_BITFIELDS, which name no layout, so the bit count chooses.
  // A count not listed falls through to the table: 12 bits give "none" with 0 and "rgb565le" with
  // 3.
  if (compression == 0 || compression == 3) {
    switch (bitCount) {
      case 1: return "monow";
      case 4: return "rgb4";
      case 8: return "rgb8";
      case 16: return "rgb555le";
      case 24: return "bgr24";
      case 32: return "bgr0";
      default: break;
    }
  }
  return RawPixelFormatName(compression);
}

// Kept apart from the Windows table because the two sets of codes differ: "YU12" is found only
// here, "I420" only there.
std::string V4l2PixelFormatName(uint32_t fourcc) {
  return Lookup(std::begin(kV4l2Codes), std::end(kV4l2Codes), fourcc);
}

// Returns 0 whether the format was added or was already known, so the result does not tell the two
// apart.
int DeviceInfo::AddParam(int width, int height, uint32_t averageFrameTime, const std::string& name) {
  const DeviceParam param{width, height, averageFrameTime, name};
  for (const DeviceParam& p : params) {
    // A duplicate must agree in all four fields; the same size and pixel format at another frame
    // time is kept as a separate entry.
    if (p == param) return 0;
  }
  params.push_back(param);
  // The first usable format wins and is not replaced by a larger one. After 1920x1080 "none" and
  // then 640x480 "yuyv422", both are in params and best is the 640x480 one.
  if (best.width <= 0 && name != "none") best = param;
  return 0;
}
