#!/usr/bin/env bash
# The module's class list shows the patterns manager and its releaser.
# Usage: ListsPatternsNames.sh ANALYSE
set -uo pipefail
list=$("$1" --list) || { echo "FAILED: --list exits with $?" >&2; exit 1; }
status=0
for name in Image.AnalysisPatternsManager Image.ImageAnalysisPatternsReleaser; do
	grep -qx "$name" <<<"$list" || { echo "FAILED: --list does not show $name" >&2; status=1; }
done
exit $status
