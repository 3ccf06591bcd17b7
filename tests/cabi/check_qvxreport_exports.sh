#!/bin/sh
# Checks that the web-reporting library's dynamic symbol table defines exactly its 18 functions
# and nothing else of ours. Usage: check_qvxreport_exports.sh LIBRARY
set -eu
expected="CancelReports
CloseDatabase
CloseSession
CreateReport
ExportReport
GetAvailableFilters
GetProfileDisplayName
GetProfileList
GetReportDateFormat
GetTableList
GetTimeRange
OpenDatabase
OpenSession
SetTimeout
TranslateString
UpdateTranslation
UserExists
ValidateUser"
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "defined dynamic symbols differ from the 18 exports:"
  echo "$actual"
  exit 1
fi
echo "exports: the 18 functions only"
