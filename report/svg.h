// Inline SVG charts of the HTML page: bars on the left axis and lines on the
// right one over a row of labelled groups, with axes, a legend, a title and
// a description. No script, no external resource.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace svg {

// One series of a chart; a value that is missing draws nothing (a line
// breaks there).
struct Series {
  std::string Name;  // UTF-8, escaped here
  std::vector<std::optional<double>> Values;  // one per label
};

struct Chart {
  std::string Id;           // unique on the page: names the chart's pattern
  std::string Title;        // UTF-8
  std::string Description;  // UTF-8: what the chart shows, in words
  std::vector<std::string> Labels;  // one per group, UTF-8
  std::string LabelAxis;    // the title below the labels
  std::string BarAxis;      // the left axis title
  std::vector<Series> Bars;
  std::string LineAxis;     // the right axis title
  std::vector<Series> Lines;
};

// The plot area's fill: the page's charts are found by it in a screenshot.
inline constexpr const char* kPlotFill = "#f3f6fb";

// The <svg> element of the chart.
std::string Render(const Chart& chart);

// The upper end of an axis that holds max with about five ticks, and the
// tick step (1, 2, 2.5 or 5 times a power of ten).
struct Scale {
  double Top = 1;
  double Step = 1;
};
Scale NiceScale(double max);

}  // namespace svg
