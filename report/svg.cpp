// Bar-and-line charts as inline SVG. Bars are told apart by fill and
// hatching, lines by colour, dash and marker, so that the charts stay
// readable printed in black and white.
#include "report/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/markup.h"

namespace svg {

namespace {

constexpr double kWidth = 880, kHeight = 330;
constexpr double kLeft = 64, kRight = 64, kTop = 44, kBottom = 70;
constexpr size_t kMostLabels = 24;

struct BarStyle {
  const char* Fill;    // a colour or a pattern
  const char* Stroke;
};
constexpr BarStyle kBarStyles[] = {
    {"#1f5fa8", "#123d6e"}, {"hatch", "#9a4a00"}, {"#7a9e3b", "#4d6624"}};

struct LineStyle {
  const char* Colour;
  const char* Dash;  // stroke-dasharray, empty for solid
  char Marker;       // 'o' circle, 's' square, 't' triangle
};
constexpr LineStyle kLineStyles[] = {
    {"#b3001b", "", 'o'}, {"#222222", "6 3", 's'}, {"#6a3d9a", "2 3", 't'}};

std::string Num(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", v);
  return buffer;
}

// A tick label: no decimals where the step is whole.
std::string TickText(double v, double step) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, step >= 1 && step == std::floor(step) ? "%.0f" : "%.1f", v);
  return buffer;
}

double MaxOf(const std::vector<Series>& series) {
  double max = 0;
  for (const Series& s : series)
    for (const auto& v : s.Values)
      if (v && *v > max) max = *v;
  return max;
}

struct Frame {
  double X0 = kLeft, X1 = kWidth - kRight, Y0 = kTop, Y1 = kHeight - kBottom;
  size_t Groups = 1;
  double GroupWidth() const { return (X1 - X0) / static_cast<double>(Groups); }
  double Centre(size_t i) const { return X0 + GroupWidth() * (static_cast<double>(i) + 0.5); }
  double Y(double v, const Scale& s) const { return Y1 - (Y1 - Y0) * (v / s.Top); }
};

// The fill of a bar style; the hatching is the chart's own pattern.
std::string FillOf(const BarStyle& style, const Chart& c) {
  if (std::string(style.Fill) == "hatch") return "url(#" + c.Id + "-schraffur)";
  return style.Fill;
}

std::string Defs(const Chart& c) {
  return "<defs><pattern id=\"" + c.Id + "-schraffur\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
         "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#f6d2ae\"/>"
         "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"#9a4a00\" stroke-width=\"3\"/>"
         "</pattern></defs>";
}

// Grid lines and tick labels of one axis; left or right of the plot.
std::string Axis(const Frame& f, const Scale& s, bool left, const std::string& title) {
  std::string out;
  const double x = left ? f.X0 - 6 : f.X1 + 6;
  const char* anchor = left ? "end" : "start";
  for (double v = 0; v <= s.Top + s.Step / 1000; v += s.Step) {
    const std::string y = Num(f.Y(v, s));
    if (left)
      out += "<line x1=\"" + Num(f.X0) + "\" y1=\"" + y + "\" x2=\"" + Num(f.X1) + "\" y2=\"" + y +
             "\" stroke=\"#c9d1dc\" stroke-width=\"1\"/>";
    out += "<text x=\"" + Num(x) + "\" y=\"" + y + "\" dy=\"4\" text-anchor=\"" + anchor + "\">" +
           TickText(v, s.Step) + "</text>";
  }
  const double tx = left ? 16 : kWidth - 12;
  const double ty = (f.Y0 + f.Y1) / 2;
  out += "<text x=\"" + Num(tx) + "\" y=\"" + Num(ty) + "\" text-anchor=\"middle\" transform=\"rotate(" +
         (left ? "-90 " : "90 ") + Num(tx) + " " + Num(ty) + ")\">" + markup::Escape(title) +
         "</text>";
  return out;
}

std::string Labels(const Frame& f, const Chart& c) {
  std::string out;
  const size_t every = (c.Labels.size() + kMostLabels - 1) / kMostLabels;
  for (size_t i = 0; i < c.Labels.size(); ++i) {
    if (i % std::max<size_t>(every, 1) != 0) continue;
    out += "<text x=\"" + Num(f.Centre(i)) + "\" y=\"" + Num(f.Y1 + 18) +
           "\" text-anchor=\"middle\">" + markup::Escape(c.Labels[i]) + "</text>";
  }
  out += "<text x=\"" + Num((f.X0 + f.X1) / 2) + "\" y=\"" + Num(kHeight - 30) +
         "\" text-anchor=\"middle\">" + markup::Escape(c.LabelAxis) + "</text>";
  return out;
}

std::string Bars(const Frame& f, const Chart& c, const Scale& s) {
  std::string out;
  if (c.Bars.empty()) return out;
  const double inner = f.GroupWidth() * 0.76;
  const double width = inner / static_cast<double>(c.Bars.size());
  for (size_t b = 0; b < c.Bars.size(); ++b) {
    const BarStyle& style = kBarStyles[b % std::size(kBarStyles)];
    for (size_t i = 0; i < c.Labels.size() && i < c.Bars[b].Values.size(); ++i) {
      const auto& v = c.Bars[b].Values[i];
      if (!v || *v <= 0) continue;
      const double x = f.Centre(i) - inner / 2 + width * static_cast<double>(b);
      const double y = f.Y(*v, s);
      out += "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(width) +
             "\" height=\"" + Num(f.Y1 - y) + "\" fill=\"" + FillOf(style, c) + "\" stroke=\"" +
             style.Stroke + "\" stroke-width=\"0.8\"/>";
    }
  }
  return out;
}

std::string Marker(char kind, double x, double y, const char* colour) {
  switch (kind) {
    case 's':
      return "<rect x=\"" + Num(x - 3.5) + "\" y=\"" + Num(y - 3.5) +
             "\" width=\"7\" height=\"7\" fill=\"" + colour + "\"/>";
    case 't':
      return "<path d=\"M" + Num(x) + " " + Num(y - 4.5) + "L" + Num(x + 4.5) + " " +
             Num(y + 3.5) + "L" + Num(x - 4.5) + " " + Num(y + 3.5) + "Z\" fill=\"" + colour +
             "\"/>";
    default:
      return "<circle cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"3.5\" fill=\"" + colour +
             "\"/>";
  }
}

std::string Lines(const Frame& f, const Chart& c, const Scale& s) {
  std::string out;
  for (size_t l = 0; l < c.Lines.size(); ++l) {
    const LineStyle& style = kLineStyles[l % std::size(kLineStyles)];
    std::string dash = *style.Dash ? std::string(" stroke-dasharray=\"") + style.Dash + "\"" : "";
    std::string points, markers;
    auto flush = [&]() {
      // A white halo keeps the line visible over the bars.
      if (points.find(' ') != std::string::npos)
        out += "<polyline points=\"" + points +
               "\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"4.5\" stroke-opacity=\"0.85\"/>"
               "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + style.Colour +
               "\" stroke-width=\"2\"" + dash + "/>";
      points.clear();
    };
    for (size_t i = 0; i < c.Labels.size() && i < c.Lines[l].Values.size(); ++i) {
      const auto& v = c.Lines[l].Values[i];
      if (!v) {
        flush();
        continue;
      }
      const double x = f.Centre(i), y = f.Y(*v, s);
      if (!points.empty()) points += ' ';
      points += Num(x) + "," + Num(y);
      markers += Marker(style.Marker, x, y, style.Colour);
    }
    flush();
    out += markers;
  }
  return out;
}

std::string Legend(const Chart& c) {
  std::string out;
  double x = kLeft;
  const double y = 18;
  auto item = [&](const std::string& swatch, const std::string& name) {
    out += swatch + "<text x=\"" + Num(x + 22) + "\" y=\"" + Num(y + 4) + "\">" +
           markup::Escape(name) + "</text>";
    x += 22 + 7.2 * static_cast<double>(name.size()) + 18;
  };
  for (size_t b = 0; b < c.Bars.size(); ++b) {
    const BarStyle& style = kBarStyles[b % std::size(kBarStyles)];
    item("<rect x=\"" + Num(x) + "\" y=\"" + Num(y - 6) + "\" width=\"16\" height=\"12\" fill=\"" +
             FillOf(style, c) + "\" stroke=\"" + style.Stroke + "\"/>",
         c.Bars[b].Name);
  }
  for (size_t l = 0; l < c.Lines.size(); ++l) {
    const LineStyle& style = kLineStyles[l % std::size(kLineStyles)];
    std::string dash = *style.Dash ? std::string(" stroke-dasharray=\"") + style.Dash + "\"" : "";
    item("<line x1=\"" + Num(x) + "\" y1=\"" + Num(y) + "\" x2=\"" + Num(x + 16) + "\" y2=\"" +
             Num(y) + "\" stroke=\"" + style.Colour + "\" stroke-width=\"2\"" + dash + "/>" +
             Marker(style.Marker, x + 8, y, style.Colour),
         c.Lines[l].Name);
  }
  return out;
}

}  // namespace

Scale NiceScale(double max) {
  if (!(max > 0) || !std::isfinite(max)) return {1, 0.2};
  const double raw = max / 5;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power * 10;
  for (double m : {1.0, 2.0, 2.5, 5.0})
    if (power * m >= raw) {
      step = power * m;
      break;
    }
  return {std::ceil(max / step - 1e-9) * step, step};
}

std::string Render(const Chart& c) {
  Frame f;
  f.Groups = std::max<size_t>(c.Labels.size(), 1);
  const Scale barScale = NiceScale(MaxOf(c.Bars));
  const Scale lineScale = NiceScale(MaxOf(c.Lines));
  const std::string w = std::to_string(static_cast<int>(kWidth));
  const std::string h = std::to_string(static_cast<int>(kHeight));
  std::string out = "<svg viewBox=\"0 0 " + w + " " + h + "\" width=\"" + w + "\" height=\"" + h +
                    "\" role=\"img\">";
  out += "<title>" + markup::Escape(c.Title) + "</title>";
  out += "<desc>" + markup::Escape(c.Description) + "</desc>";
  out += Defs(c);
  out += "<rect x=\"" + Num(f.X0) + "\" y=\"" + Num(f.Y0) + "\" width=\"" + Num(f.X1 - f.X0) +
         "\" height=\"" + Num(f.Y1 - f.Y0) + "\" fill=\"" + kPlotFill + "\"/>";
  if (!c.Bars.empty()) out += Axis(f, barScale, true, c.BarAxis);
  if (!c.Lines.empty()) out += Axis(f, lineScale, false, c.LineAxis);
  out += Bars(f, c, barScale);
  out += "<line x1=\"" + Num(f.X0) + "\" y1=\"" + Num(f.Y1) + "\" x2=\"" + Num(f.X1) + "\" y2=\"" +
         Num(f.Y1) + "\" stroke=\"#333333\" stroke-width=\"1.2\"/>";
  out += Lines(f, c, lineScale);
  out += Labels(f, c);
  out += Legend(c);
  out += "</svg>";
  return out;
}

}  // namespace svg
