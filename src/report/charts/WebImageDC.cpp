/*
 * Makes an in-memory cairo image, lends out its drawing context and encodes the finished pixels as
 * PNG. Create has to succeed first, since saving without a surface returns false. SaveAsPng and
 * the FILE overload each wrap their target in a byte sink, and both end in the sink overload of
 * WritePng, which reads the pixels.
 */
#include "report/charts/WebImageDC.h"

#include <string_view>
#include <system_error>

#include "platform/OutputFile.h"
#include "report/charts/PngWriter.h"

namespace qvx {

CWebImageDC::~CWebImageDC() {
  // The context holds its own reference to the surface, so the pixels are freed once both have
  // been released.
  if (m_context != nullptr) cairo_destroy(m_context);
  if (m_surface != nullptr) cairo_surface_destroy(m_surface);
}

bool CWebImageDC::Create(int width, int height) {
  // A second Create is refused and leaves the first picture as it was.
  if (m_context != nullptr || width <= 0 || height <= 0) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // Cairo reports failure through an error object, not a null pointer, so the status has to be
  // asked, and the object is still destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* context = cairo_create(surface);
  if (cairo_status(context) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    return false;
  }
  // Members are set only once both objects are good, so a failed Create changes nothing and can be
  // tried again.
  m_width = width;
  m_height = height;
  m_surface = surface;
  m_context = context;
  return true;
}

bool CWebImageDC::SaveAsPng(const std::string& path) {
  if (m_surface == nullptr) return false;
  platform::COutputFile file;
  std::error_code ec;
  if (!file.Create(path, ec)) return false;
  const PngByteSink write = [&file](const unsigned char* data, std::size_t size) {
    return file.Write(std::string_view(reinterpret_cast<const char*>(data), size));
  };
  bool ok = WritePng(write);
  // The file is closed even after a failed write, and a failed close alone makes the result false.
  if (!file.Close()) ok = false;
  return ok;
}

bool CWebImageDC::WritePng(std::FILE* file) {
  if (file == nullptr) return false;
  return WritePng([file](const unsigned char* data, std::size_t size) {
    return std::fwrite(data, 1, size, file) == size;
  });
}

bool CWebImageDC::WritePng(const PngByteSink& write) {
  if (m_surface == nullptr) return false;
  // Finishes pending drawing before the pixels are read directly; without it the PNG could miss
  // the last strokes.
  cairo_surface_flush(m_surface);
  PngWriteParams params;
  params.width = m_width;
  params.height = m_height;
  params.pixels = cairo_image_surface_get_data(m_surface);
  // Rows are stepped by cairo's stride, which may be larger than the bytes the pixels of a row
  // need.
  params.stride = cairo_image_surface_get_stride(m_surface);
  params.texts.emplace_back("Software", "Quorvex");
  params.writeTime = true;
  return DibToPngWriter(params, write);
}

}  // namespace qvx
