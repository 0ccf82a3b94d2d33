/*
 * Builds the rack's page as one string with its style sheet inline. HtmlReport pairs settings
 * files and captures into boards, summarizes them, and works out each board's series in parallel;
 * it then writes the summary line, the table, the card models and a section per board. One index
 * ties it together: boards, summaries, series and sections share the place k, and only the order
 * of output follows RackOrder. The parallel jobs write only to their own place, so they need no
 * lock. The helpers append to the string they are given, and names, paths and reasons go through
 * AppendHtmlText on the way.
 */
#include "html_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "board_charts.h"
#include "console_report.h"
#include "html_text.h"
#include "parallel_read.h"
#include "rack_boards.h"
#include "rack_models.h"
#include "report_text.h"
#include "svg_chart.h"
#include "text_report.h"

namespace {

// Colours: a verdict's, then the marks' and lines' of the charts.
const char kStyle[] = R"(
body{font:14px/1.4 sans-serif;margin:16px;color:#222;background:#fff}
h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:0 0 4px}h3{font-size:13px;margin:0 0 4px}
table.rack{border-collapse:collapse;margin:8px 0 16px}
.rack th,.rack td{border-bottom:1px solid #ddd;padding:3px 8px;text-align:left;vertical-align:middle}
.rack th{background:#f3f3f3;font-weight:600}.rack td.num{text-align:right;font-variant-numeric:tabular-nums}
.why{font-size:12px;color:#555}
.verdict{display:inline-block;min-width:64px;text-align:center;color:#fff;border-radius:3px;padding:0 6px;font-weight:600}
.verdict.fail{background:#c62828}.verdict.unreadable{background:#6a1b9a}.verdict.slowing{background:#e65100}.verdict.pass{background:#2e7d32}
tr.fail td:first-child{border-left:4px solid #c62828}tr.unreadable td:first-child{border-left:4px solid #6a1b9a}
tr.slowing td:first-child{border-left:4px solid #e65100}tr.pass td:first-child{border-left:4px solid #2e7d32}
.warning{display:inline-block;text-align:center;color:#5d4037;background:#ffe082;border-radius:3px;padding:0 6px;font-weight:600}
.rack td.rate{white-space:nowrap}.rack td.rate .rate{display:inline-block;min-width:72px}
section.board{border-top:1px solid #ccc;padding:10px 0}
.sources{font-size:12px;color:#555;margin:0 0 6px;word-break:break-all}
.panel{display:flex;flex-wrap:wrap;gap:12px;align-items:flex-start}.charts{display:flex;flex-wrap:wrap;gap:4px 12px;max-width:1140px}
.health{font-size:12px;min-width:260px}.health pre{margin:0;white-space:pre-wrap}
.legend{font-size:12px;color:#555}.legend svg{vertical-align:middle}
.note{font-size:12px;color:#555;margin:4px 0}
svg text{font:10px sans-serif;fill:#444}svg text.title{font-weight:600;fill:#222}svg text.empty{fill:#888}
svg .plot{fill:#fafafa;stroke:#bbb;stroke-width:1}
svg .series{fill:none;stroke:#1565c0;stroke-width:1.2}svg circle.series{fill:#1565c0}
.chart.read .series{stroke:#00838f}.chart.bad .series{stroke:#6d4c41}.chart.fill-end .series{stroke:#37474f}
.spark .series{stroke:#1565c0;stroke-width:1}
svg .reference{stroke:#777;stroke-dasharray:4 3}
svg .event.start{stroke:#9e9e9e;stroke-width:1}svg .event.lost-save{stroke:#c62828;stroke-width:2;stroke-dasharray:3 2}
svg .mark{stroke:none}svg .mark.err{fill:#e65100}svg .mark.read-err{fill:#c62828}
svg .mark.exception{fill:#6a1b9a}svg .mark.not-saved{fill:#f9a825}
)";

// The wear ledger's: the worn warning, the card models' table, the wear charts.
const char kWearStyle[] = R"(
.warning{display:inline-block;margin-left:4px;text-align:center;border-radius:3px;padding:0 6px;font-weight:600}
.warning.worn{background:#f9a825;color:#222}
table.models{border-collapse:collapse;margin:8px 0 16px}
.models th,.models td{border-bottom:1px solid #ddd;padding:3px 8px;text-align:left;vertical-align:top}
.models th{background:#f3f3f3;font-weight:600}.models td.num{text-align:right;font-variant-numeric:tabular-nums}
.wear{font-size:12px;min-width:260px}.wear pre{margin:0;white-space:pre-wrap}
.chart.life .series{stroke:#8e24aa}.chart.temperature .series{stroke:#ef6c00}.chart.ubi-max-ec .series{stroke:#5d4037}
svg .event.life-step{stroke:#8e24aa;stroke-width:1;stroke-dasharray:2 2}svg .event.pre-eol{stroke:#c62828;stroke-width:1.5}
svg .event.bad-peb{stroke:#c62828;stroke-width:1;stroke-dasharray:2 2}
)";

// Steps are of 1000, not 1024, and a scaled figure keeps three significant digits: 8192000 is
// divided twice and reads "8.19 MB", while 999 stays "999 B".
std::string Bytes(int64_t bytes) {
  static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  double v = static_cast<double>(bytes);
  size_t u = 0;
  // The second condition keeps `u` inside the table. The largest int64_t, about 9.2e18, needs six
  // divisions and so ends at the last unit, EB.
  while (v >= 1000 && u + 1 < sizeof units / sizeof units[0]) {
    v /= 1000;
    ++u;
  }
  char buffer[32];
  snprintf(buffer, sizeof buffer, u == 0 ? "%.0f %s" : "%.3g %s", v, units[u]);
  return buffer;
}

// What it writes ends up both between tags and inside double-quoted attributes such as data-board,
// so the escaping has to suit both places.
void Text(std::string* out, const std::string& text) { AppendHtmlText(out, text); }

// BoardVerdictText's word serves as class and as label, and is appended unescaped. The rules in
// kStyle (fail, unreadable, slowing, pass) match on that word, so a new or changed one needs its
// rule there or the label loses its colour.
void Verdict(std::string* out, BoardVerdict v) {
  out->append("<span class=\"verdict ").append(BoardVerdictText(v)).append("\">");
  out->append(BoardVerdictText(v)).append("</span>");
}

// The warning of a board slow among its peers.
void SlowWarning(std::string* out) { out->append("<span class=\"warning slow\">slow</span>"); }

// The warnings beside a verdict: slow among its peers, a worn medium.
void Warnings(std::string* out, const BoardSummary& s) {
  // The space in front parts the warning from the verdict's label, which is why SlowWarning, used
  // within a sentence that brings its own spaces, is not called here.
  if (s.slow) out->append(" <span class=\"warning slow\">slow</span>");
  if (!s.worn) return;
  out->append(" <span class=\"warning worn\" title=\"");
  // The reason goes into a title attribute, shown on hovering. It says outright that the verdict
  // ignores wear, because a worn board can stand in the table with a passing verdict.
  AppendHtmlText(out, "worn: " + s.wornReason + " (a warning: the verdict does not count it)");
  out->append("\">worn</span>");
}

// The median bytes of a milestone in a cell: "12.3 GB" and how many boards reached it.
void MedianCell(std::string* out, const KmMedian& k) {
  out->append("<td class=\"num\">");
  // "-" means that no board of the model has anything to tell about this milestone. That differs
  // from "not reached", where boards were counted but the estimate gives no median, as may happen
  // when only 1 of 4 got there; the count below the figure shows which it is.
  if (k.boards == 0) {
    out->append("-</td>");
    return;
  }
  out->append(k.reached ? Bytes(k.bytes) : "not reached").append("<div class=\"why\">");
  out->append(std::to_string(k.reachedBoards)).append(" of ").append(std::to_string(k.boards)).append(" reached</div></td>");
}

// The card models' table: none where no board's capture names its medium,
// nor for a single capture, whose model's figures are its own.
void ModelsTable(std::string* out, const std::vector<RackBoard>& boards) {
  size_t captures = 0;
  // Adds a bool per board, so it counts the boards that have a capture. Boards with only a
  // settings file add nothing.
  for (const RackBoard& b : boards) captures += b.console != nullptr;
  if (captures < 2) return;
  const RackModels models = ModelsOf(boards);
  if (models.models.empty()) return;
  out->append("<h2>card models</h2><p class=\"note\">Boards whose media have one identity (manfid, oemid and name; "
              "the MTD's name for raw NAND) are one model. Each figure is the median bytes written until it, by the "
              "Kaplan-Meier estimate: boards that have not reached it count as still running. Least bytes to the "
              "first bad block first.</p>\n<table class=\"models\"><thead><tr><th>model</th><th>boards</th>");
  // The headings follow the enumeration's order, and the cells below follow the order of
  // model.milestones. The two have to agree in order and number, or the figures stand under the
  // wrong heading.
  for (size_t m = 0; m < kModelMilestones; ++m) {
    out->append("<th>").append(ModelMilestoneText(static_cast<ModelMilestone>(m))).append("</th>");
  }
  out->append("</tr></thead><tbody>\n");
  for (const CardModel& model : models.models) {
    out->append("<tr class=\"model\" data-model=\"");
    AppendHtmlText(out, model.identity);
    out->append("\"><td>");
    AppendHtmlText(out, model.identity);
    out->append("</td><td>");
    for (size_t k = 0; k < model.boards.size(); ++k) {
      if (k) out->append(", ");
      // A model holds places in `boards`, not names, so they are good only for the very vector
      // that ModelsOf was given. The list of unknown boards below works the same way.
      AppendHtmlText(out, boards[model.boards[k]].name);
    }
    out->append("</td>");
    for (const KmMedian& k : model.milestones) MedianCell(out, k);
    out->append("</tr>\n");
  }
  out->append("</tbody></table>\n");
  if (!models.unknown.empty()) {
    out->append("<p class=\"note\">No model (the capture has no medium line, or its medium no identity): ");
    for (size_t k = 0; k < models.unknown.size(); ++k) {
      if (k) out->append(", ");
      AppendHtmlText(out, boards[models.unknown[k]].name);
    }
    out->append(".</p>\n");
  }
}

// Gives plain text, which the caller escapes. The history and the assessment are read only when a
// run log was loaded; the two early returns name what is lacking instead. A full example:
// "settings file s.ini (3 passes in the latest run, usual refused block 13753)".
std::string FileSource(const FileReport& f) {
  std::string s = "settings file " + f.file;
  if (f.status == LoadStatus::Unreadable) return s + " (" + f.error + ")";
  if (f.status == LoadStatus::NoRunLog) return s + " (no run log)";
  s += " (" + std::to_string(f.history.passes) + " passes in the latest run";
  if (f.assessment.hasUsualBlock) s += ", usual refused block " + std::to_string(f.assessment.usualBlock);
  if (!f.history.earlier.empty()) s += ", " + std::to_string(f.history.earlier.size()) + " earlier runs left";
  return s + ")";
}

std::string ConsoleSource(const ConsoleCapture& c, const CaptureAssessment& a) {
  std::string s = "console " + c.path;
  if (!c.readable) return s + " (" + c.error + ")";
  // With no start found, the format would say little, so the reason for finding no lines takes its
  // place. The counts of lines, starts and passes are given even when 0; those that follow appear
  // only when there is something to tell.
  s += " (" + (c.starts.empty() ? WhyNoLines(c) : c.format) + ", " + std::to_string(c.lines) +
       " lines, " + std::to_string(c.starts.size()) + " starts, " + std::to_string(a.all.passes) + " passes";
  if (c.skippedLines) s += ", " + std::to_string(c.skippedLines) + " lines of the program unreadable";
  if (c.repeatedLines) s += ", " + std::to_string(c.repeatedLines) + " repeated, left out";
  size_t undecided = 0;
  // Each start carries a flag of its own, and the sum says how many of the starts counted above
  // are uncertain. They are part of that count, not an addition to it.
  for (const ConsoleStart& st : c.starts) undecided += st.undecided;
  if (undecided) {
    s += ", " + std::to_string(undecided) + (undecided == 1 ? " start" : " starts") +
         " undecided (an earlier start listed again, or a boot of its own: read as a start)";
  }
  if (c.suppressedLines) s += ", " + std::to_string(c.suppressedLines) + " suppressed by the kernel";
  return s + ")";
}

void Legend(std::string* out) {
  // These class names are the ones kStyle colours as .mark.read-err and so on, so the legend
  // matches the charts only as long as the charts' marks use the same names.
  static const struct {
    const char* cls;
    const char* text;
  } marks[] = {{"read-err", "read err"}, {"err", "err"}, {"exception", "exception"}, {"not-saved", "not saved"}};
  out->append("<p class=\"legend\">Marks: ");
  for (const auto& m : marks) {
    // The path is a triangle pointing down: from (1,0) across to (9,0), then to the tip at (5,8),
    // which fits the 10 by 9 picture.
    out->append("<svg width=\"10\" height=\"9\"><path class=\"mark ").append(m.cls).append("\" d=\"M1 0h8l-4 8z\"/></svg> ");
    out->append(m.text).append(" &#160; ");
  }
  out->append("lines: <svg width=\"12\" height=\"10\"><line class=\"event start\" x1=\"6\" x2=\"6\" y1=\"0\" y2=\"10\"/></svg>"
              " a start (after a stop or a power cut) &#160; <svg width=\"12\" height=\"10\"><line class=\"event lost-save\""
              " x1=\"6\" x2=\"6\" y1=\"0\" y2=\"10\"/></svg> a lost save &#160; dashed: the usual refused block."
              " Hover a mark or a line for its pass and line.</p>");
}

// The board's section: its sources, its charts, the eMMC health where read.
std::string BoardSection(const RackBoard& b, const BoardSummary& s, const ConsoleSeries& series, size_t id,
                         const std::vector<EmmcHealth>* storage, const std::string& sysRoot) {
  // Runs on several threads at once, one call per board, so it builds a string of its own and only
  // reads what it is passed. Nothing here may append to the page itself.
  std::string out;
  out.reserve(40000);
  // This id is the target of the link in the board's table row. Both use the board's place in
  // `boards` plus 1, so a change to one numbering has to be made in the other.
  out.append("<section class=\"board\" id=\"board-").append(std::to_string(id)).append("\" data-board=\"");
  Text(&out, b.name);
  out.append("\"><h2>");
  Text(&out, b.name);
  out.append(" ");
  Verdict(&out, s.verdict);
  Warnings(&out, s);
  out.append("</h2><p class=\"sources\">");
  if (b.file != nullptr) Text(&out, FileSource(*b.file));
  if (b.file != nullptr && b.console != nullptr) out.append("<br>");
  if (b.console != nullptr) Text(&out, ConsoleSource(b.console->capture, b.console->assessment));
  out.append("</p><div class=\"panel\"><div class=\"charts\">");
  // A capture that could not be read gives no charts; the sources line above already says why. The
  // settings file's chart below has the same condition, as its block history exists only with
  // status Ok.
  if (b.console != nullptr && b.console->capture.readable) {
    for (const ChartSpec& c : ConsoleCharts(series)) out.append(SvgChart(c));
    for (const ChartSpec& c : WearCharts(b.console->capture, b.console->wear)) out.append(SvgChart(c));
  }
  if (b.file != nullptr && b.file->status == LoadStatus::Ok) out.append(SvgChart(FillEndChart(*b.file)));
  if (b.console == nullptr) {
    out.append("<p class=\"note\">No console: throughput and bad blocks per pass come from a captured kernel log "
               "(--console FILE, named as the settings file).</p>");
  }
  out.append("</div>");
  // Empty text stands for "no wear known", with or without a capture, and then the whole box is
  // left out, not shown with only its heading.
  const std::string wear = b.console != nullptr ? WearText(b.console->wear, "") : "";
  if (!wear.empty()) {
    out.append("<aside class=\"wear\"><h3>wear</h3><pre>");
    Text(&out, wear);
    out.append("</pre></aside>");
  }
  // The health was read once, for the one sysRoot, and not per board, so each section shows the
  // same text. A null pointer means it was not read at all, which HtmlReport explains in a note
  // under the legend.
  if (storage != nullptr) {
    out.append("<aside class=\"health\"><h3>eMMC health</h3><pre>");
    Text(&out, StorageText(*storage, sysRoot));
    out.append("</pre></aside>");
  }
  out.append("</div></section>\n");
  return out;
}

}  // namespace

std::string HtmlReport(const std::vector<FileReport>& files, const std::vector<ConsoleReport>& consoles,
                       const std::vector<EmmcHealth>* storage, const std::string& sysRoot) {
  const std::vector<RackBoard> boards = PairBoards(files, consoles);
  const std::vector<BoardSummary> summaries = SummarizeRack(boards);
  // Sized before the jobs start, so that each writes to an element that already exists and nothing
  // is moved meanwhile. A board without a capture keeps its empty series, which the table tests
  // for before it draws a sparkline.
  std::vector<ConsoleSeries> series(boards.size());
  RunEach(boards.size(), [&](size_t k) {
    if (boards[k].console != nullptr) series[k] = SeriesOfCapture(boards[k].console->capture, boards[k].console->assessment);
  });
  // A list of places, worst first; the boards themselves are not sorted. So k finds the same board
  // in `boards`, `summaries`, `series` and `sections` whatever the order of output.
  const std::vector<size_t> order = RackOrder(summaries);
  size_t counts[4] = {0, 0, 0, 0}, slow = 0;
  for (const BoardSummary& s : summaries) {
    // The verdict's number is the index, so the enumeration has to stay within 0 to 3. A fifth
    // verdict needs a larger array and a higher bound in the summary loop below, which casts the
    // index back.
    ++counts[static_cast<int>(s.verdict)];
    slow += s.slow;
  }
  // Every row's sparkline on one scale, so that a slow board's lies low.
  double sparkMax = 0;
  for (const ConsoleSeries& c : series) {
    for (const ChartPoint& p : c.write) sparkMax = std::max(sparkMax, p.y);
  }

  std::string out;
  // A guess at the size, to spare the string repeated copying as it grows: 10 boards reserve
  // 404096 bytes. The share per board is the one BoardSection reserves for itself; a longer page
  // still works.
  out.reserve(4096 + boards.size() * 40000);
  out.append("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>nftest rack: ");
  out.append(std::to_string(boards.size())).append(boards.size() == 1 ? " board" : " boards");
  // Both style sheets have a .warning rule, and for equal selectors CSS lets the later one win,
  // property by property. With the wear styles second, their margin is added while the "slow"
  // label keeps the background that only kStyle sets.
  out.append("</title><style>").append(kStyle).append(kWearStyle).append("</style></head><body>\n");
  out.append("<h1>nftest rack</h1><p class=\"summary\">").append(std::to_string(boards.size()));
  out.append(boards.size() == 1 ? " board" : " boards");
  for (int v = 0; v < 4; ++v) {
    if (counts[v] == 0) continue;
    out.append(", ").append(std::to_string(counts[v])).append(" ");
    Verdict(&out, static_cast<BoardVerdict>(v));
  }
  if (slow) {
    out.append("; ").append(std::to_string(slow)).append(" ");
    SlowWarning(&out);
    out.append(" (a median throughput below half the rack's)");
  }
  size_t worn = 0;
  for (const BoardSummary& s : summaries) worn += s.worn;
  if (worn > 0) out.append(", ").append(std::to_string(worn)).append(" <span class=\"warning worn\">worn</span>");
  out.append(". Worst first; the board's name leads to its charts.</p>\n");

  out.append("<table class=\"rack\"><thead><tr><th>board</th><th>verdict</th><th>passes</th><th>written</th>"
             "<th>first failure</th><th>write throughput</th><th>read-back throughput</th><th>lost saves</th>"
             "</tr></thead><tbody>\n");
  for (const size_t k : order) {
    const BoardSummary& s = summaries[k];
    // Numbered by place in `boards`, not by row. If the order begins with place 2, the first row
    // is "row-3" and links to "board-3", which is the id that board's section gets.
    const std::string id = std::to_string(k + 1);
    out.append("<tr class=\"").append(BoardVerdictText(s.verdict)).append("\" id=\"row-").append(id);
    out.append("\" data-board=\"");
    Text(&out, boards[k].name);
    out.append("\" data-verdict=\"").append(BoardVerdictText(s.verdict)).append("\" data-warnings=\"");
    out.append(s.slow ? "slow" : "").append("\"><td><a href=\"#board-").append(id);
    out.append("\">");
    Text(&out, boards[k].name);
    out.append("</a></td><td>");
    Verdict(&out, s.verdict);
    Warnings(&out, s);
    // A copy, so that the reasons for being slow can be joined on without changing the summary,
    // which BoardSection reads later. They are marked "slow: " because they explain the warning
    // and not the verdict.
    std::vector<std::string> why = s.reasons;
    for (const std::string& r : s.slowReasons) why.push_back("slow: " + r);
    if (!why.empty()) {
      out.append("<div class=\"why\">");
      for (size_t r = 0; r < why.size(); ++r) {
        if (r) out.append("; ");
        Text(&out, why[r]);
      }
      out.append("</div>");
    }
    // "-" stands for a figure that is not known, as distinct from a true 0, such as a run that
    // completed no pass. The columns that follow keep to the same rule.
    out.append("</td><td class=\"num\">").append(s.passesKnown ? std::to_string(s.passes) : "-");
    out.append("</td><td class=\"num\">").append(s.bytesKnown ? Bytes(s.bytesWritten) : "-").append("</td><td>");
    if (s.hasFirstFailure) {
      out.append("pass ").append(std::to_string(s.firstFailurePass)).append(", ");
      Text(&out, s.firstFailureKind);
    } else {
      out.append("none");
    }
    out.append("</td><td class=\"num rate write\">");
    if (s.writeKnown) {
      out.append("<span class=\"rate\">").append(ByteRate(s.writeMedian)).append("</span> ");
    }
    // The median and the sparkline depend on different things, so a cell may hold either, both or,
    // when neither is there, a dash. The dash is left out if a sparkline was drawn without a
    // median.
    if (boards[k].console != nullptr && !series[k].write.empty()) {
      // The width stands for this board's own number of passes, but the height is shared through
      // sparkMax. Scaling each line to its own peak would make a slow board look like a fast one.
      out.append(Sparkline(series[k].write, static_cast<double>(series[k].passes), kSparkWidth, kSparkHeight, sparkMax));
    } else if (!s.writeKnown) {
      out.append("-");
    }
    out.append("</td><td class=\"num rate read\">");
    out.append(s.readKnown ? "<span class=\"rate\">" + ByteRate(s.readMedian) + "</span>" : std::string("-"));
    out.append("</td><td class=\"num\">");
    // Lost saves can be seen only in a capture, so a board without one gets "-" and not a 0 that
    // would claim none were lost. Where some were, the passes that went with them follow in
    // brackets.
    out.append(boards[k].console != nullptr ? std::to_string(s.lostSaves) : "-");
    if (s.lostSaves) out.append(" (").append(std::to_string(s.lostPasses)).append(" passes)");
    out.append("</td></tr>\n");
  }
  out.append("</tbody></table>\n");
  ModelsTable(&out, boards);
  Legend(&out);
  if (storage == nullptr) {
    out.append("<p class=\"note\">No eMMC health: the files were copied from the boards, and the health in this "
               "machine's sysfs is not theirs (--sysfs DIR reads a board's copy).</p>\n");
  }

  // Each board's section on its own thread: the charts are most of the page.
  std::vector<std::string> sections(boards.size());
  RunEach(boards.size(), [&](size_t k) {
    sections[k] = BoardSection(boards[k], summaries[k], series[k], k + 1, storage, sysRoot);
  });
  for (const size_t k : order) out.append(sections[k]);
  out.append("</body></html>\n");
  return out;
}
