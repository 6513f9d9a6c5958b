// The QR code of a text as an uncompressed 24-bit BMP picture.
#pragma once

#include <cstdint>

// Writes the symbol (smallest version that fits, error correction H, no quiet zone) with
// `pixelsPerModule` pixels per module in `colour` (0x00BBGGRR) on white. 0 on success, -1 when
// the text cannot be encoded or the file cannot be written.
int QRCodeToBmp(const char* text, const char* path, unsigned pixelsPerModule,
                std::uint32_t colour);
