#include "report/charts/PngWriter.h"

#include <png.h>

#include <csetjmp>
#include <ctime>
#include <string>

namespace qvx {
namespace {

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
  const auto* write = static_cast<const PngByteSink*>(png_get_io_ptr(png));
  if (!(*write)(data, length)) png_error(png, "write error");
}

// libpng's default handlers print every error and warning on standard error; these keep the
// first error's text for the caller and drop the warnings.
void KeepError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error != nullptr && error->empty()) *error = message != nullptr ? message : "libpng error";
  png_longjmp(png, 1);
}

void DropWarning(png_structp, png_const_charp) {}

void FlushNothing(png_structp) {}

// Turns row y's pixel words into red, green, blue bytes.
void ToRgbRow(const PngWriteParams& params, int y, unsigned char* target) {
  const auto* source = reinterpret_cast<const uint32_t*>(
      params.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(params.stride));
  for (int x = 0; x < params.width; ++x) {
    const uint32_t word = source[x];
    target[3 * x] = static_cast<unsigned char>(word >> 16);
    target[3 * x + 1] = static_cast<unsigned char>(word >> 8);
    target[3 * x + 2] = static_cast<unsigned char>(word);
  }
}

// Runs the libpng calls; kept apart from the buffers so nothing with a destructor lives in the
// frame that longjmp leaves.
bool Encode(png_structp png, png_infop info, const PngWriteParams& params, const PngByteSink* write,
            png_bytep row, png_textp texts, int textCount) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, const_cast<PngByteSink*>(write), WriteBytes, FlushNothing);
  // Chart pictures are mostly runs of flat colour, which deflate finds without row filters:
  // unfiltered rows at a low level come out smaller than libpng's adaptive filters, and faster.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, static_cast<png_uint_32>(params.width),
               static_cast<png_uint_32>(params.height), 8, PNG_COLOR_TYPE_RGB,
               params.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (params.gamma > 0) png_set_gAMA(png, info, params.gamma);
  if (textCount > 0) png_set_text(png, info, texts, textCount);
  if (params.writeTime) {
    // gmtime_r, not libpng's own conversion through gmtime, whose shared buffer other threads
    // drawing charts at the same time would overwrite.
    const std::time_t seconds = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    png_time now;
    png_convert_from_struct_tm(&now, &utc);
    png_set_tIME(png, info, &now);
  }
  png_write_info(png, info);
  const int passes = params.interlace ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < params.height; ++y) {
      ToRgbRow(params, y, row);
      png_write_row(png, row);
    }
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

bool DibToPngWriter(const PngWriteParams& params, std::FILE* file, std::string* error) {
  if (file == nullptr) return false;
  const PngByteSink write = [file](const unsigned char* data, std::size_t size) {
    return std::fwrite(data, 1, size, file) == size;
  };
  return DibToPngWriter(params, write, error);
}

bool DibToPngWriter(const PngWriteParams& params, const PngByteSink& write, std::string* error) {
  if (!write || params.pixels == nullptr || params.width <= 0 || params.height <= 0 ||
      params.stride < params.width * 4 || params.width > 0x7FFFFFF / 4) {
    return false;
  }
  // Each row becomes red, green, blue bytes just before libpng takes it (libpng copies every
  // row it is given), so no converted copy of the whole picture is made.
  std::vector<unsigned char> row(static_cast<std::size_t>(params.width) * 3);
  std::vector<png_text> texts(params.texts.size());
  for (std::size_t i = 0; i < params.texts.size(); ++i) {
    texts[i] = png_text{};
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = const_cast<char*>(params.texts[i].first.c_str());
    texts[i].text = const_cast<char*>(params.texts[i].second.c_str());
    texts[i].text_length = params.texts[i].second.size();
  }
  // The handlers write into a text of this frame, which outlives every libpng call.
  std::string text;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &text, KeepError, DropWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  const bool ok =
      Encode(png, info, params, &write, row.data(), texts.data(), static_cast<int>(texts.size()));
  png_destroy_write_struct(&png, &info);
  if (!ok && error != nullptr) *error = text.empty() ? "libpng error" : text;
  return ok;
}

}  // namespace qvx
