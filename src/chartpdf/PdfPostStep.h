// The post-step of PDF export: cairo writes neither a page mode nor our producer text, so the
// finished file is rewritten through libqpdf with /PageMode /UseOutlines (when the outline is to
// open with the document) and the producer. Stateless; any thread.
#pragma once

#include <string>

namespace qvx::chartpdf {

inline constexpr char kPdfProducer[] = "Quorvex PDF reports (cairo, qpdf)";

// Reads the PDF at from and writes the changed document to to (another file); false with a
// reason when either fails.
bool RewritePdfCatalog(const std::string& from, const std::string& to, bool showOutline,
                       std::string& error);

}  // namespace qvx::chartpdf
