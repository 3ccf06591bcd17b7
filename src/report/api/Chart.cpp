/*
 * Empty defaults for the chart calls: options, series and points are dropped, nothing is drawn.
 */
#include "report/api/Chart.h"

namespace qvx {

void CChart::SetOptions(const std::string&, const std::string&, int, bool, bool, int) {}
void CChart::AddSeries(const std::string&, int) {}
void CChart::AddPoint(double, double, const std::string&, int) {}
bool CChart::IsEmpty() { return true; }

}  // namespace qvx
