; Quorvex HTML report template. Sections start with [Name]; every line is trimmed and blank
; lines are skipped. Pages are UTF-8 and work opened from disk: no modules and no reads of
; other pages. %PageItemPath% is the path from the single page to its files.

[Files]
Tree.js
Report.css

[SinglePageFiles]
Report.css

[ChartFont]
DejaVu Sans

[ChartWidth]
600

[ChartHeight]
300

[WideChartWidth]
900

[TableChartBarWidth]
200

[Header]
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content="Quorvex - %PoweredAlt%">
<title>%ReportTitle%%TitleSeparator%%CategoryTitle%</title>
<link rel="stylesheet" href="%PageItemPath%Report.css">
</head>
<body class="Page">
<header class="ReportHeader">
<h1 class="ReportTitle">%ReportTitle%</h1>
<p class="ReportFacts"><span class="Domain">%DomainName%</span>
<span class="Generated">%GenerationTime%</span>
<span class="TimeRange">%TimeRange%%DatePicker%</span></p>
<h2 class="CategoryTitle">%CategoryTitle%</h2>
</header>
<main class="ReportBody">

[Footer]
</main>
<footer class="ReportFooter">%ReportTitle% &middot; %GenerationTime%</footer>
</body>
</html>

[SinglePageCategoryHeader]
<section class="Category" id="%CategoryName%">
<h2 class="CategoryTitle">%CategoryTitle%</h2>

[SinglePageCategoryFooter]
</section>

[SectionHeader]
<section class="Section">
<h3 class="SectionTitle" id="%SectionName%"><a class="Anchor" name="%SectionName%"></a>%SectionTitle%</h3>

[SectionFooter]
</section>

[Information]
<p class="Information">%Text%</p>

[TableHeader]
<div class="TableBox">
<table class="Table">
<caption>%TableTitle%</caption>

[TableSolidRow]
<tr class="SolidRow"><td colspan="%ColumnCount%">%Text%</td></tr>

[TableTitleRow]
<tr class="TitleRow">%Cells%</tr>

[TableRow1]
<tr class="Row1">%Cells%</tr>

[TableRow2]
<tr class="Row2">%Cells%</tr>

[TableSummaryRow]
<tr class="SummaryRow">%Cells%</tr>

[TableCell]
<td%CellWidthParam%>%Text%</td>

[TableChartBarCell]
<td class="BarCell"%CellWidthParam%><span class="Bar" style="width:%FullBarWidth%px"><span class="BarFill" style="width:%FilledBarWidth%px"></span></span></td>

[TableFooter]
</table>
</div>

[Chart]
<figure class="Chart"><img src="%ChartFile%" width="%ChartWidth%" height="%ChartHeight%" alt="%ChartTitle%"><figcaption>%ChartTitle%</figcaption></figure>

[ContentsFile]
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>%ContentsTitle% - %ReportTitle%</title>
<link rel="stylesheet" href="Report.css">
<script type="text/javascript" src="Tree.js"></script>
</head>
<body class="Contents">
<p class="ContentsProfile">%ProfileName%</p>
<h1 class="ContentsTitle">%ContentsTitle%</h1>
<nav class="TreeBox">
<script type="text/javascript" src="%ContentsScriptFile%"></script>
</nav>
</body>
</html>

[IndexFile]
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>%ReportTitle%</title>
<style>
html, body { height: 100%; margin: 0; }
body { display: flex; font-family: "DejaVu Sans", Verdana, Arial, sans-serif; }
iframe { border: 0; height: 100%; }
iframe[name=TOC] { width: 260px; flex: none; border-right: 1px solid #d0d7de; }
iframe[name=Main] { flex: 1; min-width: 0; }
@media (max-width: 700px) {
body { flex-direction: column; }
iframe[name=TOC] { width: 100%; height: 35%; border-right: 0; border-bottom: 1px solid #d0d7de; }
iframe[name=Main] { height: 65%; }
}
</style>
</head>
<body>
<iframe name="TOC" title="Contents" src="%ContentsFile%"></iframe>
<iframe name="Main" title="%ReportTitle%" src="%DefaultCategoryFile%"></iframe>
</body>
</html>
