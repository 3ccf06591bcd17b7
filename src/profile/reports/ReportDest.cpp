/*
 * Stores one report destination as INI keys, rebuilds it from them, and reduces a record to the
 * fields its kind uses. The value of Dest picks the branch in reading, writing and normalizing
 * alike, so a field belonging to one kind has to be handled in all three places. After the fields
 * of the kind, reading and writing go on to the format keys. Settings behind a custom flag are
 * read and written only while that flag is on. Reading takes the password key and the table
 * defaults from the profile, while writing gets the key from its caller.
 */
#include "profile/reports/ReportDest.h"

#include "foundation/files/IniFile.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/Options.h"
#include "foundation/options/PasswordScrambler.h"
#include "foundation/options/SettingValues.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"
#include "profile/sources/SourceDestFields.h"

namespace qvx {
namespace {

// Some flags were stored by older versions as one byte of a larger number.
bool LowByteFlag(const CIniFile& ini, std::string_view section, const std::string& key, int32_t d) {
  // Only bits 0 to 7 count: a stored 256 reads as false and 257 as true. A negative number such as
  // -1 reads as true here, unlike in the "> 0" tests used for the other flags.
  return (ini.GetValueI(section, key, d) & 0xFF) != 0;
}

// The dashboard list gets a section of its own because its keys carry no suffix. Section "Report"
// with suffix "0" gives "Report-DynamicReportDashboard0", so the lists of several destinations
// stay apart.
std::string DashboardSection(std::string_view section, std::string_view suffix) {
  return std::string(section) + "-DynamicReportDashboard" + std::string(suffix);
}

}  // namespace

// Works by copying into a default-constructed record, so a field not copied below falls back to
// its default. A new field must be added to its case here or it is lost.
void CReportDest::Normalize() {
  CReportDest fresh;
  // The casts limit this assignment to the base class part; the destination's own fields keep
  // their defaults until the switch fills them.
  static_cast<CReportFormat&>(fresh) = static_cast<const CReportFormat&>(*this);
  fresh.Dest = Dest;
  fresh.DestEnabled = DestEnabled;
  switch (Dest) {
    case kFolder:
      fresh.DirPath = TrimCopy(DirPath);
      fresh.DeleteOldReport = DeleteOldReport;
      break;
    case kFTP:
      CopyFtpFields(*this, fresh);
      fresh.DeleteOldReport = DeleteOldReport;
      break;
    case kEmail:
      fresh.EmailTo = TrimCopy(EmailTo);
      fresh.CustomMailContents = CustomMailContents;
      // With the flag off, the subject, body, archive name and no-archive flag are dropped, not
      // kept for later.
      if (CustomMailContents) {
        fresh.EmailSubject = TrimCopy(EmailSubject);
        fresh.EmailArchiveName = TrimCopy(EmailArchiveName);
        fresh.EmailBody = EmailBody;
        fresh.EmailDoNotSendArchive = EmailDoNotSendArchive;
      }
      break;
    case kWebServer:
      fresh.ServerUsers = TrimCopy(ServerUsers);
      fresh.CustomDashboardSettings = CustomDashboardSettings;
      // Copied whether or not the custom flag is set, although WriteToIni stores the list only
      // when it is.
      fresh.dashboard = dashboard;
      fresh.SaveRawData = SaveRawData;
      break;
    default:
      break;
  }
  *this = std::move(fresh);
}

std::string CReportDest::GetDescription() const {
  switch (Dest) {
    case kFolder:
      return DirPath;
    case kFTP: {
      std::string text = "ftp://" + FTPServer;
      if (FTPPath.empty() || FTPPath.front() != '/') text += '/';
      return text + FTPPath;
    }
    case kEmail:
      return "mailto: " + EmailTo;
    case kWebServer:
      return "Web server";
    default:
      return {};
  }
}

bool CReportDest::IsDefaultLocalReport() const {
  // DirPath is compared as it stands, without trimming or adding a backslash, so a path differing
  // only in those does not match.
  return StrICmpAscii(DirPath, GetDataPath("Report")) == 0 && DeleteOldReport &&
         ReportFormat == kHTML && !CustomCommonReportFormat && !CustomHTMLReportFormat &&
         !CreateSiteOverlay;
}

// Assigns only the fields of the kind and format found, and leaves the others as they were, so it
// expects a freshly constructed object.
void CReportDest::ReadFromIni(const CProfile& profile, const CIniFile& ini,
                              std::string_view section, std::string_view suffix,
                              const CReportFormat& d) {
  const COptions& options = profile.options();
  // A missing key means a folder. A number that is no known kind reads no destination fields but
  // still reads the format keys.
  Dest = ini.GetValueI(section, SuffixedKey("Dest", suffix), kFolder);
  if (!suffix.empty())
    DestEnabled = ini.GetValueI(section, SuffixedKey("DestEnabled", suffix), 1) > 0;
  switch (Dest) {
    case kFolder: {
      // Older files named the main destination's folder "OutputDir".
      if (suffix.empty()) DirPath = ini.GetValue(section, "OutputDir", "");
      // A non-empty "OutputDir" wins over "DirPath". A path already in the object also keeps the
      // key from being read.
      if (DirPath.empty()) {
        DirPath = ini.GetValue(section, SuffixedKey("DirPath", suffix), GetDataPath("Report"));
      }
      DeleteOldReport = ini.GetValueI(section, SuffixedKey("DeleteOldReport", suffix), 1) > 0;
      // A data root moved away from the program folder takes its Report folder along.
      if (options.dataFolderMoved &&
          StrICmpAscii(AddBackslash(TrimCopy(DirPath)), GetProgramSubfolder("Report")) == 0) {
        // Only the program's own Report folder is redirected; a subfolder of it or a folder
        // elsewhere stays as stored.
        DirPath = GetDataPath("Report");
      }
      break;
    }
    case kFTP:
      FTPPath = ini.GetValue(section, SuffixedKey("FTPPath", suffix), "");
      FTPServer = ini.GetValue(section, SuffixedKey("FTPServer", suffix), "");
      FTPUserName = ini.GetValue(section, SuffixedKey("FTPUserName", suffix), "");
      // WriteToIni must be given the matching key, or the password will not read back.
      FTPPassword =
          UnscrambleConfigPassword(ini.GetValue(section, SuffixedKey("FTPPassword", suffix), ""),
                                   options.passwordKeys.profiles);
      FTPPassiveMode = LowByteFlag(ini, section, SuffixedKey("FTPPassiveMode", suffix), 0);
      FTPPort = ini.GetValueI(section, SuffixedKey("FTPPort", suffix), 21);
      DeleteOldReport = ini.GetValueI(section, SuffixedKey("DeleteOldReport", suffix), 1) > 0;
      break;
    case kEmail:
      EmailTo = ini.GetValue(section, SuffixedKey("EmailTo", suffix), "");
      CustomMailContents = LowByteFlag(ini, section, SuffixedKey("CustomMailContents", suffix), 0);
      if (CustomMailContents) {
        EmailSubject = ini.GetValue(section, SuffixedKey("EmailSubject", suffix), "");
        // An INI value is a single line, so the body's line breaks are stored in coded form.
        EmailBody = DecodeMultiLine(ini.GetValue(section, SuffixedKey("EmailBody", suffix), ""));
        EmailArchiveName = ini.GetValue(section, SuffixedKey("EmailArchiveName", suffix), "");
        EmailDoNotSendArchive =
            ini.GetValueI(section, SuffixedKey("EmailDoNotSendArchive", suffix), 0) > 0;
      }
      break;
    case kWebServer:
      ServerUsers = ini.GetValue(section, SuffixedKey("ServerUsers", suffix), "");
      CustomDashboardSettings =
          LowByteFlag(ini, section, SuffixedKey("CustomDashboardSettings", suffix), 0);
      if (CustomDashboardSettings) {
        dashboard.Read(ini, DashboardSection(section, suffix), profile.tableDefaults());
      }
      SaveRawData = ini.GetValueI(section, SuffixedKey("SaveRawData", suffix), 1) > 0;
      break;
    default:
      break;
  }
  // The list members carry their own formats, so the main entry has no format keys. WriteToIni
  // stops at the same point.
  if (Dest == kSeveral) return;

  auto flag = [&](std::string_view name, bool byDefault) {
    return ini.GetValueI(section, SuffixedKey(name, suffix), byDefault ? 1 : 0) > 0;
  };
  auto number = [&](std::string_view name, int32_t byDefault) {
    return ini.GetValueI(section, SuffixedKey(name, suffix), byDefault);
  };
  auto text = [&](std::string_view name, const std::string& byDefault) {
    return ini.GetValue(section, SuffixedKey(name, suffix), byDefault);
  };
  // Where the key is missing, d decides. If d has this flag on and the section has none of these
  // keys, the flag comes out true and the language is d's.
  CustomCommonReportFormat = flag("CustomCommonReportFormat", d.CustomCommonReportFormat);
  if (CustomCommonReportFormat) {
    ReportLanguage = text("ReportLanguage", d.ReportLanguage);
    CustomReportTitle = flag("CustomReportTitle", d.CustomReportTitle);
    if (CustomReportTitle) ReportTitle = text("ReportTitle", d.ReportTitle);
  }
  // The fallback is HTML whatever format d holds.
  ReportFormat = number("ReportFormat", kHTML);
  if (ReportFormat == kHTML) {
    CustomHTMLReportFormat = flag("CustomHTMLReportFormat", d.CustomHTMLReportFormat);
    CreateSiteOverlay = flag("CreateSiteOverlay", false);
    if (CustomHTMLReportFormat) {
      HTMLReportStyle = number("HTMLReportStyle", d.HTMLReportStyle);
      HTMLReportLayout = number("HTMLReportLayout", d.HTMLReportLayout);
      HTMLReportCategoryLayout = number("HTMLReportCategoryLayout", d.HTMLReportCategoryLayout);
      HTMLCustomReportPagesExt = flag("HTMLCustomReportPagesExt", d.HTMLCustomReportPagesExt);
      if (HTMLCustomReportPagesExt) {
        HTMLReportPagesExt = text("HTMLReportPagesExt", d.HTMLReportPagesExt);
      }
      HTMLCustomReportIndexPageName =
          flag("HTMLCustomReportIndexPageName", d.HTMLCustomReportIndexPageName);
      if (HTMLCustomReportIndexPageName) {
        HTMLReportIndexPageName = text("HTMLReportIndexPageName", d.HTMLReportIndexPageName);
      }
    }
  } else if (ReportFormat == kPDF) {
    // The PDF settings use fixed defaults and take nothing from d.
    CustomPDFReportFormat =
        LowByteFlag(ini, section, SuffixedKey("CustomPDFReportFormat", suffix), 0);
    if (CustomPDFReportFormat) {
      PDFPageSize = number("PDFPageSize", -1);
      PDFEmbedFonts = flag("PDFEmbedFonts", false);
      PDFShowContents = flag("PDFShowContents", true);
    }
  }
}

// Sets keys and removes none, so keys left from an earlier kind stay unless the caller clears
// them. A leftover "OutputDir" matters most, as it would override "DirPath" on the next read.
void CReportDest::WriteToIni(CIniFile& ini, std::string_view section, std::string_view suffix,
                             const std::string& passwordKey) const {
  // Writing plain 1 or 0 suits both ways of reading a flag, the low-byte test and the "> 0" test.
  auto flag = [&](std::string_view name, bool value) {
    ini.SetValueI(section, SuffixedKey(name, suffix), value ? 1 : 0);
  };
  auto number = [&](std::string_view name, int32_t value) {
    ini.SetValueI(section, SuffixedKey(name, suffix), value);
  };
  auto text = [&](std::string_view name, std::string_view value) {
    ini.SetValue(section, SuffixedKey(name, suffix), value);
  };
  number("Dest", Dest);
  if (!suffix.empty()) flag("DestEnabled", DestEnabled);
  switch (Dest) {
    case kFolder:
      // Text is written as held; trimming is done in Normalize, not here.
      text("DirPath", DirPath);
      flag("DeleteOldReport", DeleteOldReport);
      break;
    case kFTP:
      text("FTPPath", FTPPath);
      text("FTPServer", FTPServer);
      text("FTPUserName", FTPUserName);
      text("FTPPassword", ScrambleConfigPassword(FTPPassword, passwordKey));
      flag("FTPPassiveMode", FTPPassiveMode);
      number("FTPPort", FTPPort);
      flag("DeleteOldReport", DeleteOldReport);
      break;
    case kEmail:
      text("EmailTo", EmailTo);
      flag("CustomMailContents", CustomMailContents);
      if (CustomMailContents) {
        text("EmailSubject", EmailSubject);
        text("EmailBody", EncodeMultiLine(EmailBody));
        text("EmailArchiveName", EmailArchiveName);
        flag("EmailDoNotSendArchive", EmailDoNotSendArchive);
      }
      break;
    case kWebServer:
      text("ServerUsers", ServerUsers);
      flag("CustomDashboardSettings", CustomDashboardSettings);
      // Must build the same section name as ReadFromIni, hence the shared helper.
      if (CustomDashboardSettings) dashboard.Write(ini, DashboardSection(section, suffix));
      flag("SaveRawData", SaveRawData);
      break;
    default:
      break;
  }
  if (Dest == kSeveral) return;
  flag("CustomCommonReportFormat", CustomCommonReportFormat);
  if (CustomCommonReportFormat) {
    text("ReportLanguage", ReportLanguage);
    flag("CustomReportTitle", CustomReportTitle);
    if (CustomReportTitle) text("ReportTitle", ReportTitle);
  }
  // Written even for HTML, the reading default. A format other than HTML or PDF has no further
  // keys.
  number("ReportFormat", ReportFormat);
  if (ReportFormat == kHTML) {
    flag("CustomHTMLReportFormat", CustomHTMLReportFormat);
    flag("CreateSiteOverlay", CreateSiteOverlay);
    if (CustomHTMLReportFormat) {
      number("HTMLReportStyle", HTMLReportStyle);
      number("HTMLReportLayout", HTMLReportLayout);
      number("HTMLReportCategoryLayout", HTMLReportCategoryLayout);
      flag("HTMLCustomReportPagesExt", HTMLCustomReportPagesExt);
      if (HTMLCustomReportPagesExt) text("HTMLReportPagesExt", HTMLReportPagesExt);
      flag("HTMLCustomReportIndexPageName", HTMLCustomReportIndexPageName);
      if (HTMLCustomReportIndexPageName) text("HTMLReportIndexPageName", HTMLReportIndexPageName);
    }
  } else if (ReportFormat == kPDF) {
    flag("CustomPDFReportFormat", CustomPDFReportFormat);
    if (CustomPDFReportFormat) {
      number("PDFPageSize", PDFPageSize);
      flag("PDFEmbedFonts", PDFEmbedFonts);
      flag("PDFShowContents", PDFShowContents);
    }
  }
}

}  // namespace qvx
