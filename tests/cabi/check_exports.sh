#!/bin/sh
# Checks that the library's dynamic symbol table defines exactly the eight chart and PDF
# functions and nothing else of ours. Usage: check_exports.sh LIBRARY
set -eu
expected="AddChartPoint
AddChartSeries
CreateChart
CreatePDFReport
DestroyChart
DrawChart
SetChartOptions
SetChartRegionalSettings"
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | sort)
if [ "$actual" != "$expected" ]; then
  echo "defined dynamic symbols differ from the eight exports:"
  echo "$actual"
  exit 1
fi
echo "exports: the eight functions only"
