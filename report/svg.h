// Inline SVG charts of the HTML page: bars on the left axis and lines on the
// right one over a row of labelled groups, with axes, a legend, a title and
// a description. No script, no external resource. Each chart is drawn once
// for each width class of the page (phone, tablet, desktop), so that its
// text keeps its size; the page's style shows the one that fits.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace svg {

// One series of a chart; a value that is missing draws nothing (a line
// breaks there).
struct Series {
  std::string Name;                           // UTF-8, escaped here
  std::vector<std::optional<double>> Values;  // one per label
};

struct Chart {
  std::string Id;                   // unique on the page: names the chart's pattern
  std::string Title;                // UTF-8
  std::string Description;          // UTF-8: what the chart shows, in words
  std::vector<std::string> Labels;  // one per group, UTF-8
  std::string LabelAxis;            // the title below the labels
  std::string BarAxis;              // the left axis title
  std::vector<Series> Bars;
  std::string LineAxis;  // the right axis title
  std::vector<Series> Lines;
  bool BarCounts = false;   // bars are counts: whole-number ticks
  bool EveryLabel = false;  // every label shows (turned where space is short)
};

// A width class: the class name of its <svg> and the width it is drawn for.
struct Variant {
  const char* Class;
  double Width;
};
inline constexpr Variant kVariants[] = {{"schmal", 340}, {"mittel", 600}, {"breit", 880}};

// The text size of the charts in px at their drawn width.
inline constexpr double kFontSize = 12;

// The plot area's fill: the page's charts are found by it in a screenshot.
inline constexpr const char* kPlotFill = "#f3f6fb";

// The <svg> elements of the chart, one per width class.
std::string Render(const Chart& chart);
// The <svg> element of the chart drawn for one width.
std::string Render(const Chart& chart, const Variant& variant);

// The upper end of an axis that holds max with about five ticks, and the
// tick step (1, 2, 2.5 or 5 times a power of ten; whole: at least 1 and
// never 2.5).
struct Scale {
  double Top = 1;
  double Step = 1;
};
Scale NiceScale(double max, bool whole = false);

// A small bar of a median and a 90 % value against the largest 90 % value
// of its table, for a table cell; hidden from screen readers (the numbers
// stand beside it).
std::string SpreadBar(double median, double p90, double most);

}  // namespace svg
