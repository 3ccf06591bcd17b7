/*
 * Resolves a destination's report settings against the program options: each effective getter
 * takes the format's own value where its custom flags and stored values allow it, and otherwise
 * reads the option. IsSameOutput compares two formats after that resolution, so formats that
 * differ only in fields that do not apply count as equal. Normalize works on the stored fields
 * themselves, and nothing is cached, so changed options take effect at the next call.
 */
#include "profile/reports/ReportFormat.h"

#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"

namespace qvx {

bool HTMLReportFormat::IsEqual(const HTMLReportFormat& a, const HTMLReportFormat& b) {
  // Results of GetEffectiveHTMLFormat leave both custom flags false, so the flags cannot decide a
  // comparison made by IsSameOutput.
  return a.style == b.style && a.layout == b.layout && a.categoryLayout == b.categoryLayout &&
         a.customPagesExt == b.customPagesExt && a.customIndexPageName == b.customIndexPageName &&
         a.CreateSiteOverlay == b.CreateSiteOverlay && a.pagesExt == b.pagesExt &&
         a.indexPageName == b.indexPageName;
}

std::string CReportFormat::GetEffectiveTitle(const CReportFormat& format, const COptions& options) {
  // With both flags set an empty ReportTitle is returned as it is; it does not fall back on the
  // options' title.
  if (format.CustomCommonReportFormat && format.CustomReportTitle) return format.ReportTitle;
  if (options.CustomReportTitle) return options.ReportTitle;
  return {};
}

std::string CReportFormat::GetEffectiveLanguage(const COptions& options) const {
  // Unlike the title, an empty language falls through to the options even while the custom flag is
  // set.
  if (CustomCommonReportFormat && !ReportLanguage.empty()) return ReportLanguage;
  return options.ReportLanguage;
}

HTMLReportFormat CReportFormat::GetEffectiveHTMLFormat(const COptions& options) const {
  HTMLReportFormat f;
  const bool custom = CustomHTMLReportFormat;
  f.style = custom && HTMLReportStyle != -1 ? HTMLReportStyle : options.HTMLReportStyle;
  f.layout = custom && HTMLReportLayout != -1 ? HTMLReportLayout : options.HTMLReportLayout;
  f.categoryLayout = custom && HTMLReportCategoryLayout != -1 ? HTMLReportCategoryLayout
                                                              : options.HTMLReportCategoryLayout;
  // An empty text does not mean the program option here: with both flags set, an empty extension
  // is kept.
  f.pagesExt = custom && HTMLCustomReportPagesExt ? HTMLReportPagesExt : options.HTMLReportPagesExt;
  f.indexPageName = custom && HTMLCustomReportIndexPageName ? HTMLReportIndexPageName
                                                            : options.HTMLReportIndexPageName;
  f.CreateSiteOverlay = CreateSiteOverlay;
  return f;
}

PDFReportFormat CReportFormat::GetEffectivePDFFormat(const COptions& options) const {
  PDFReportFormat f;
  const bool custom = CustomPDFReportFormat;
  f.pageSize = custom && PDFPageSize != -1 ? PDFPageSize : options.PDFPageSize;
  // A bool has no -1 state, so the custom flag alone switches both values, even when the page size
  // still comes from the options.
  f.embedFonts = custom ? PDFEmbedFonts : options.PDFEmbedFonts;
  f.showContents = custom ? PDFShowContents : options.PDFShowContents;
  return f;
}

bool CReportFormat::IsSameOutput(const COptions& options, const CReportFormat& a,
                                 const CReportFormat& b) {
  if (GetEffectiveTitle(a, options) != GetEffectiveTitle(b, options)) return false;
  if (a.GetEffectiveLanguage(options) != b.GetEffectiveLanguage(options)) return false;
  if (a.ReportFormat != b.ReportFormat) return false;
  if (a.ReportFormat == kHTML) {
    return HTMLReportFormat::IsEqual(a.GetEffectiveHTMLFormat(options),
                                     b.GetEffectiveHTMLFormat(options));
  }
  if (a.ReportFormat == kPDF) {
    const PDFReportFormat pa = a.GetEffectivePDFFormat(options);
    const PDFReportFormat pb = b.GetEffectivePDFFormat(options);
    return pa.pageSize == pb.pageSize && pa.embedFonts == pb.embedFonts &&
           pa.showContents == pb.showContents;
  }
  // CSV has no settings of its own, so an equal title, language and kind are enough.
  return true;
}

std::string CReportFormat::GetFileExtension() const {
  if (ReportFormat == kPDF) return "pdf";
  if (ReportFormat == kCSV) return "csv";
  return {};
}

std::string CReportFormat::GetReportFileName() const {
  const std::string extension = GetFileExtension();
  return extension.empty() ? std::string() : "Report." + extension;
}

void CReportFormat::Normalize() {
  // A language of blanks becomes empty here, which makes GetEffectiveLanguage fall back on the
  // options.
  ReportLanguage = TrimCopy(ReportLanguage);
  ReportTitle = TrimCopy(ReportTitle);
  if (ReportFormat == kHTML) {
    HTMLReportIndexPageName = TrimCopy(HTMLReportIndexPageName);
    HTMLReportPagesExt = TrimCopy(HTMLReportPagesExt);
  } else {
    // Only the flag is cleared; the HTML values stay stored and apply again if the flag is set
    // later.
    CustomHTMLReportFormat = false;
  }
  if (ReportFormat != kPDF) CustomPDFReportFormat = false;
}

}  // namespace qvx
