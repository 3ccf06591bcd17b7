/*
 * Owns a cairo image surface with its drawing context and writes the picture as a PNG; Create must
 * succeed before either save call can.
 */
#include "report/WebImageDC.h"

#include "report/PngWriter.h"

namespace qvx {

CWebImageDC::~CWebImageDC() {
  if (m_context != nullptr) cairo_destroy(m_context);
  if (m_surface != nullptr) cairo_surface_destroy(m_surface);
}

bool CWebImageDC::Create(int width, int height) {
  if (m_context != nullptr || width <= 0 || height <= 0) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // Cairo reports failure through the status of the object it returns, not by null, and that
  // object must still be destroyed.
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
  // The members are set only once both objects are good, so a failed Create leaves the image empty
  // and can be repeated.
  m_width = width;
  m_height = height;
  m_surface = surface;
  m_context = context;
  return true;
}

bool CWebImageDC::SaveAsPng(const std::string& path) {
  if (m_surface == nullptr) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = WritePng(file);
  // Buffered bytes may reach the disk only on closing, so a full disk can show up first here.
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

bool CWebImageDC::WritePng(std::FILE* file) {
  if (m_surface == nullptr || file == nullptr) return false;
  // Pending drawing must be finished before the pixels are read directly.
  cairo_surface_flush(m_surface);
  PngWriteParams params;
  params.width = m_width;
  params.height = m_height;
  params.pixels = cairo_image_surface_get_data(m_surface);
  params.stride = cairo_image_surface_get_stride(m_surface);
  params.texts.emplace_back("Software", "Quorvex");
  params.writeTime = true;
  return DibToPngWriter(params, file);
}

}  // namespace qvx
