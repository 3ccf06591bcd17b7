#!/bin/sh
# What `cmake --install` puts in place for the report viewer, checked as a desktop checks it: the
# launcher entry, the .qvxr file type (update-mime-database must take the MIME file and map
# *.qvxr to it), the icon and the help page.
# Usage: viewer_install.sh BUILD_FOLDER
set -u
p=$(mktemp -d)
trap 'rm -rf "$p"' EXIT
cmake --install "$1" --prefix "$p" >/dev/null || exit 1
for f in bin/qvxrviewer share/applications/qvxrviewer.desktop \
    share/mime/packages/quorvex-report.xml share/icons/hicolor/scalable/apps/qvxrviewer.svg \
    share/icons/hicolor/256x256/apps/qvxrviewer.png share/quorvex/Help/click_overlay.htm; do
  test -f "$p/$f" || { echo "missing $f"; exit 1; }
done
desktop-file-validate "$p/share/applications/qvxrviewer.desktop" || exit 1
grep -qx 'MimeType=application/x-quorvex-report;' "$p/share/applications/qvxrviewer.desktop" ||
  { echo "no MimeType line"; exit 1; }
update-mime-database "$p/share/mime" || exit 1
grep -q '^[0-9]*:application/x-quorvex-report:\*\.qvxr$' "$p/share/mime/globs2" ||
  { echo "*.qvxr is not mapped"; cat "$p/share/mime/globs2"; exit 1; }
echo "installed and accepted"
