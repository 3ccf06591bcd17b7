// The two ends of the Profile Properties sheet that need no window: the copy of a profile that
// the sheet's pages edit, made before the sheet opens, and what is taken back from that copy
// into the profile after OK or Finish. UI thread only (they change the profile).
#pragma once

#include <string>
#include <string_view>

#include "profile/settings/Profile.h"

namespace qvx {

class CProgramOptions;

// A profile's domain as stored: trimmed, every "http://" removed, trimmed again and trailing '/'
// characters (and blanks between them) cut ("http://www.shop.example//" -> "www.shop.example");
// "https://" stays.
std::string CleanProfileDomain(std::string_view domain);

// The profile the New command starts from: the defaults (reports into the data root's "Report/"
// folder), named "New Profile", without a file.
CProfile MakeNewProfile(const CProgramOptions& program);
// The profile the Copy command starts from: every setting of profile, named "Copy of " + its
// name, without a file.
CProfile MakeProfileCopy(const CProfile& profile, const CProgramOptions& program);

// Before the sheet opens. A profile without its own report contents first takes a copy of the
// program's (this stays even when the sheet is cancelled, so its report page starts from the
// contents the profile reports with). Returns the copy the pages edit: the profile's settings,
// the source list and LoadBalancedLogs only for the several-sources kind (else empty and off),
// the destination list only for the several-destinations kind, and the main destination's mail
// contents (subject, body, archive name, the archive sent) and dashboard from the program's when
// it has no custom ones of its own.
CProfile MakeProfilePageCopy(CProfile& profile, const CProgramOptions& program);

// After OK or Finish, in this order: name, index file and domain (CleanProfileDomain) trimmed;
// the General flags and analysis settings; the main log source normalised, with the source list
// and LoadBalancedLogs for the several-sources kind; time range, tracking, landing pages, goals
// and filters; the main destination normalised, with the destination list for the several kind;
// the site overlay switched off in every destination when the domain is a sample one (the sample
// site cannot carry the overlay's page script); the report contents and display settings.
void TakeBackProfilePageCopy(const CProfile& edited, CProfile& profile);

}  // namespace qvx
