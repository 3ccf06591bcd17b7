// DibToPngWriter: writes a 32-bit image (cairo's RGB24 layout: one native-endian 0x00RRGGBB
// word per pixel, rows top first) as an 8-bit RGB PNG with libpng. Stateless; any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace qvx {

struct PngWriteParams {
  int width = 0;
  int height = 0;
  // First byte of the top row, and the distance between rows in bytes.
  const unsigned char* pixels = nullptr;
  int stride = 0;
  bool interlace = false;
  // Written as a gAMA chunk when greater than 0.
  double gamma = -1.0;
  // tEXt chunks: key and text.
  std::vector<std::pair<std::string, std::string>> texts;
  // A tIME chunk with the moment of writing (UTC).
  bool writeTime = true;
};

// Writes the picture to file (open for writing; not closed). False when the parameters do not
// describe an image, or on any libpng or write error; the file may then hold a partial picture.
bool DibToPngWriter(const PngWriteParams& params, std::FILE* file);

}  // namespace qvx
