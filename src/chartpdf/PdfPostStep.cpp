#include "chartpdf/PdfPostStep.h"

// The qpdf headers ask which of their pointer forms we use: only the current ones.
#define POINTERHOLDER_TRANSITION 4
#include <exception>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace qvx::chartpdf {

bool RewritePdfCatalog(std::FILE* from, std::FILE* to, bool showOutline, std::string& error) {
  if (from == nullptr || to == nullptr) {
    if (from != nullptr) std::fclose(from);
    if (to != nullptr) std::fclose(to);
    error = "cannot open the temporary files";
    return false;
  }
  // qpdf closes each stream once it has taken it; the writer takes its stream at write().
  bool toTaken = false;
  try {
    QPDF pdf;
    pdf.processFile("PDF report pages", from, true);
    QPDFObjectHandle root = pdf.getRoot();
    if (showOutline) {
      root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    } else {
      root.removeKey("/PageMode");
    }
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
      info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
      trailer.replaceKey("/Info", info);
    }
    info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(kPdfProducer));
    QPDFWriter writer(pdf, "PDF report", to, true);
    toTaken = true;
    writer.setStaticID(false);
    writer.write();
    return true;
  } catch (const std::exception& e) {
    if (!toTaken) std::fclose(to);
    error = e.what();
    return false;
  }
}

}  // namespace qvx::chartpdf
