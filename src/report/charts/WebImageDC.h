// CWebImageDC: the off-screen picture an HTML report chart is drawn into (a cairo RGB24 image of
// the chart's size) and saved from as a PNG file. One thread.
#pragma once

#include <cairo.h>

#include <cstdio>
#include <string>

#include "report/charts/PngWriter.h"

namespace qvx {

class CWebImageDC {
 public:
  CWebImageDC() = default;
  CWebImageDC(const CWebImageDC&) = delete;
  CWebImageDC& operator=(const CWebImageDC&) = delete;
  ~CWebImageDC();

  // Makes the picture; false (and no context) when the size is not positive or the surface
  // cannot be made, so nothing is drawn into it. The picture is not cleared: the chart paints
  // its own background.
  bool Create(int width, int height);
  // The drawing context between a successful Create and the destructor; null otherwise. Owned.
  cairo_t* Context() const { return m_context; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // Creates (or overwrites) the file, never through a link (platform::OpenOutputFile), and
  // writes the picture into it; false when nothing was created, the file cannot be opened or
  // writing fails (a partial file may stay). Prints nothing.
  bool SaveAsPng(const std::string& path);
  // Writes the picture as PNG: 8-bit RGB, not interlaced, tEXt "Software" = "Quorvex" and a
  // tIME chunk; into file, or through write. False on any error; prints nothing.
  bool WritePng(std::FILE* file);
  bool WritePng(const PngByteSink& write);

 private:
  int m_width = 0;
  int m_height = 0;
  cairo_surface_t* m_surface = nullptr;
  cairo_t* m_context = nullptr;
};

}  // namespace qvx
