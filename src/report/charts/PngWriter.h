// DibToPngWriter: writes a 32-bit image (cairo's RGB24 layout: one native-endian 0x00RRGGBB
// word per pixel, rows top first) as an 8-bit RGB PNG with libpng. Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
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

// Takes the encoded bytes in order; false when they cannot be written.
using PngByteSink = std::function<bool(const unsigned char* data, std::size_t size)>;

// Writes the picture through write. False when the parameters do not describe an image, or on
// any libpng or write error; what was written may then be a partial picture. libpng's error and
// warning texts are never printed: the error's text goes to *error when given ("write error"
// when write failed), so the caller reports the failure once, its own way.
bool DibToPngWriter(const PngWriteParams& params, const PngByteSink& write,
                    std::string* error = nullptr);
// The same into file (open for writing; not closed).
bool DibToPngWriter(const PngWriteParams& params, std::FILE* file, std::string* error = nullptr);

}  // namespace qvx
