// The post-step of PDF export: cairo writes neither a page mode nor our producer text, so the
// finished file is rewritten through libqpdf with /PageMode /UseOutlines (when the outline is to
// open with the document) and the producer. Stateless; any thread.
#pragma once

#include <cstdio>
#include <string>

namespace qvx::chartpdf {

inline constexpr char kPdfProducer[] = "Quorvex PDF reports (cairo, qpdf)";

// Reads the PDF from the stream from (seekable, at its start) and writes the changed document to
// the stream to; both streams are closed, also when null is given for the other. False with a
// reason when either is null or reading or writing fails.
bool RewritePdfCatalog(std::FILE* from, std::FILE* to, bool showOutline, std::string& error);

}  // namespace qvx::chartpdf
