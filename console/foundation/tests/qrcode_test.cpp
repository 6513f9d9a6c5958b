#include "foundation/QRCode.h"

#include <gtest/gtest.h>
#include <qrencode.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "LittleMemory.h"
#include "TempFolder.h"

namespace {

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t U32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

int Modules(const std::string& text) {
  QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1);
  const int width = code ? code->width : 0;
  QRcode_free(code);
  return width;
}

TEST(QRCodeToBmp, HeaderBytes21Modules5Pixels) {
  TempFolder dir;
  const std::string path = dir / "qrcode.bmp";
  ASSERT_EQ(Modules("abc"), 21);
  ASSERT_EQ(QRCodeToBmp("abc", path.c_str(), 5, 0x00112233), 0);
  const std::string b = Content(path);
  // 105 x 105 pixels; rows of 315 bytes padded to 316.
  const std::size_t expectedSize = 54 + 316 * 105;
  ASSERT_EQ(b.size(), expectedSize);
  const unsigned char header[54] = {
      'B', 'M', 0xD2, 0x81, 0x00, 0x00, 0, 0, 0, 0, 54, 0, 0, 0,        // file header
      40, 0, 0, 0, 105, 0, 0, 0, 0x97, 0xFF, 0xFF, 0xFF,                // size, width, -height
      1, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0,                              // planes, bits, none
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};                  // resolutions, colours
  for (std::size_t i = 0; i < 54; ++i) {
    EXPECT_EQ(static_cast<unsigned char>(b[i]), header[i]) << "byte " << i;
  }
  EXPECT_EQ(U32(b, 2), expectedSize);
  // Top-left module belongs to a finder pattern: dark, as blue, green, red.
  EXPECT_EQ(static_cast<unsigned char>(b[54]), 0x11);
  EXPECT_EQ(static_cast<unsigned char>(b[55]), 0x22);
  EXPECT_EQ(static_cast<unsigned char>(b[56]), 0x33);
  // Module 7 of the top row is the light separator, and the padding byte stays white.
  EXPECT_EQ(static_cast<unsigned char>(b[54 + 7 * 5 * 3]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(b[54 + 315]), 0xFF);
  // No quiet zone: the last pixel of the first row is the top-right finder, dark again.
  EXPECT_EQ(static_cast<unsigned char>(b[54 + 312]), 0x11);
}

TEST(QRCodeToBmp, EveryPixelShowsItsModuleTopRowFirst) {
  TempFolder dir;
  const std::string path = dir / "qrcode.bmp";
  const char* text = "https://example.invalid/s/42";
  const unsigned s = 3;
  ASSERT_EQ(QRCodeToBmp(text, path.c_str(), s, 0x00A0B0C0), 0);
  QRcode* code = QRcode_encodeString(text, 0, QR_ECLEVEL_H, QR_MODE_8, 1);
  ASSERT_NE(code, nullptr);
  const std::size_t w = static_cast<std::size_t>(code->width);
  const std::size_t side = w * s, row = (side * 3 + 3) / 4 * 4;
  const std::string b = Content(path);
  ASSERT_EQ(b.size(), 54 + row * side);
  std::size_t wrong = 0;
  for (std::size_t py = 0; py < side; ++py) {
    for (std::size_t px = 0; px < row; ++px) {
      const std::size_t at = 54 + py * row + px;
      unsigned char want = 0xFF;  // white, and the padding of each row
      if (px < side * 3 && (code->data[(py / s) * w + px / 3 / s] & 1)) {
        want = "\xA0\xB0\xC0"[px % 3];  // blue, green, red
      }
      wrong += static_cast<unsigned char>(b[at]) != want;
    }
  }
  QRcode_free(code);
  EXPECT_EQ(wrong, 0u);
}

TEST(QRCodeToBmp, PictureGrowsWithTheText) {
  TempFolder dir;
  const std::string path = dir / "qrcode.bmp";
  const std::string link = "https://example.invalid/share/course?id=0123456789abcdefghijklmn";
  ASSERT_EQ(link.size(), 64u);
  ASSERT_EQ(Modules(link), 45);
  ASSERT_EQ(QRCodeToBmp(link.c_str(), path.c_str(), 4, 0), 0);
  const std::string b = Content(path);
  EXPECT_EQ(b.size(), 54u + 97200u);  // 180 rows of 540 bytes
  EXPECT_EQ(U32(b, 18), 180u);
  EXPECT_EQ(static_cast<std::int32_t>(U32(b, 22)), -180);
  EXPECT_EQ(static_cast<unsigned char>(b[54]), 0x00);  // black
}

TEST(QRCodeToBmp, NoMemoryForThePictureFails) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator ends the process";
  TempFolder dir;
  const std::string path = dir / "qrcode.bmp";
  // In a child whose address space has 16 MiB left, for a picture of 300 MiB.
  const int status = RunWithLittleMemory(
      16u << 20, [&] { return QRCodeToBmp("abc", path.c_str(), 480, 0) == -1; });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::ifstream(path).good());
}

TEST(QRCodeToBmp, Failures) {
  TempFolder dir;
  EXPECT_EQ(QRCodeToBmp("abc", (dir / "missing/qrcode.bmp").c_str(), 4, 0), -1);
  const std::string tooLong(4000, 'x');  // more than any version holds at level H
  EXPECT_EQ(QRCodeToBmp(tooLong.c_str(), (dir / "q.bmp").c_str(), 4, 0), -1);
  EXPECT_EQ(QRCodeToBmp(nullptr, (dir / "q.bmp").c_str(), 4, 0), -1);
  EXPECT_EQ(QRCodeToBmp("abc", (dir / "q.bmp").c_str(), 0, 0), -1);
}

}  // namespace
