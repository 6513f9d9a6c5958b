/*
 * Encodes a text as a QR code and saves it as an uncompressed 24-bit BMP. The whole picture is
 * built in one string: both headers, a white pixel area, then a coloured square for each dark
 * module. The finished string is written in one atomic step. Each failure goes through Refuse,
 * which prints and logs the reason and gives the -1 to return.
 */
#include "foundation/QRCode.h"

#include <glog/logging.h>
#include <qrencode.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "platform/files.h"

namespace {

// Low byte first, as BMP requires: 0x4D42 is stored as 42 4D, which reads "BM".
void Put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The file header plus the information header; the pixels start at this offset.
constexpr std::uint32_t kHeadersSize = 14 + 40;
// Larger pictures are no share link's QR code; it keeps the sizes far from overflowing.
constexpr std::uint64_t kMaxSide = 16384;

int Refuse(const char* message) {
  std::printf("%s\n", message);
  LOG(ERROR) << "QRCodeToBmp: " << message;
  return -1;
}

}  // namespace

int QRCodeToBmp(const char* text, const char* path, unsigned pixelsPerModule,
                std::uint32_t colour) {
  if (!text || !path) return Refuse("NULL returned");
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(text, 0, QR_ECLEVEL_H, QR_MODE_8, 1), QRcode_free);
  if (!code) return Refuse("NULL returned");

  // Widened before multiplying, so a huge pixelsPerModule cannot wrap round and slip under the
  // limit.
  const std::uint64_t side = static_cast<std::uint64_t>(code->width) * pixelsPerModule;
  if (side == 0 || side > kMaxSide) return Refuse("Out of memory");
  // BMP rows are padded to a multiple of four bytes: a side of 29 pixels needs 87 bytes and takes
  // 88.
  const std::uint64_t rowBytes = (side * 3 + 3) / 4 * 4;
  const std::uint64_t pixelBytes = rowBytes * side;

  std::string file;
  try {
    file.reserve(kHeadersSize + pixelBytes);
  } catch (const std::bad_alloc&) {
    return Refuse("Out of memory");
  }
  // File header.
  Put16(file, 0x4D42);  // "BM"
  // At the largest side, 16384, the pixels take 49152 * 16384 = 805306368 bytes, so the total fits
  // 32 bits.
  Put32(file, static_cast<std::uint32_t>(kHeadersSize + pixelBytes));
  Put16(file, 0);
  Put16(file, 0);
  Put32(file, kHeadersSize);
  // Information header; a negative height stores the rows top-down.
  Put32(file, 40);
  Put32(file, static_cast<std::uint32_t>(side));
  Put32(file, static_cast<std::uint32_t>(-static_cast<std::int32_t>(side)));
  Put16(file, 1);   // planes
  Put16(file, 24);  // bits per pixel
  Put32(file, 0);   // no compression
  Put32(file, 0);   // image size
  Put32(file, 0);   // horizontal resolution
  Put32(file, 0);   // vertical resolution
  Put32(file, 0);   // colours used
  Put32(file, 0);   // important colours

  // Makes the background white, so the loops below paint just the dark modules.
  file.append(pixelBytes, static_cast<char>(0xFF));
  // The colour holds red in its lowest byte, while BMP stores blue first: 0x0000FF is red and is
  // written as 00 00 FF.
  const char blue = static_cast<char>((colour >> 16) & 0xFF);
  const char green = static_cast<char>((colour >> 8) & 0xFF);
  const char red = static_cast<char>(colour & 0xFF);
  const auto width = static_cast<std::uint64_t>(code->width);
  for (std::uint64_t y = 0; y < width; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      // libqrencode keeps the module's colour in the lowest bit, 1 for dark; the other bits
      // describe its role.
      if (!(code->data[y * width + x] & 1)) continue;
      for (std::uint64_t py = y * pixelsPerModule; py < (y + 1) * pixelsPerModule; ++py) {
        char* row = file.data() + kHeadersSize + py * rowBytes;
        for (std::uint64_t px = x * pixelsPerModule; px < (x + 1) * pixelsPerModule; ++px) {
          row[px * 3] = blue;
          row[px * 3 + 1] = green;
          row[px * 3 + 2] = red;
        }
      }
    }
  }
  if (!platform::WriteFileAtomic(path, file, 0644)) return Refuse("Unable to open file");
  return 0;
}
