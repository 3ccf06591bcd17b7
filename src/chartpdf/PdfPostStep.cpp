#include "chartpdf/PdfPostStep.h"

// The qpdf headers ask which of their pointer forms we use: only the current ones.
#define POINTERHOLDER_TRANSITION 4
#include <exception>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace qvx::chartpdf {

bool RewritePdfCatalog(const std::string& from, const std::string& to, bool showOutline,
                       std::string& error) {
  try {
    QPDF pdf;
    pdf.processFile(from.c_str());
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
    QPDFWriter writer(pdf, to.c_str());
    writer.setStaticID(false);
    writer.write();
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

}  // namespace qvx::chartpdf
