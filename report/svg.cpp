// Bar-and-line charts as inline SVG. Bars are told apart by fill and
// hatching, lines by colour, dash and marker, so that the charts stay
// readable printed in black and white. Every element carries a class, so
// that the page's style can recolour it (the dark scheme); the attributes
// hold the light colours for a chart seen on its own.
#include "report/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/markup.h"

namespace svg {

namespace {

constexpr double kLineHeight = 20;  // a legend row
constexpr double kCharWidth = 7.4;  // a character of the chart text, on average
constexpr double kTurned = 0.7071;  // sin and cos of the 45 degrees of turned labels

struct BarStyle {
  const char* Fill;  // a colour or a pattern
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

std::string Index(size_t i) { return std::to_string(i); }

// A tick label: counts grouped by thousands, no decimals where the step
// is whole.
std::string TickText(double v, double step, bool whole) {
  if (whole) return markup::Count(static_cast<uint64_t>(std::llround(v)));
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, step >= 1 && step == std::floor(step) ? "%.0f" : "%.1f", v);
  return buffer;
}

// The width of a text in the chart's font, estimated by its characters.
double TextWidth(const std::string& utf8) {
  size_t chars = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++chars;
  return kCharWidth * static_cast<double>(chars);
}

double MaxOf(const std::vector<Series>& series) {
  double max = 0;
  for (const Series& s : series)
    for (const auto& v : s.Values)
      if (v && *v > max) max = *v;
  return max;
}

// Where a chart's parts lie at one width.
struct Frame {
  double Width = 0, Height = 0;
  double X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
  double LegendY = 18;
  size_t Groups = 1;
  size_t LabelEvery = 1;  // every n-th label shows
  bool Turned = false;    // labels turned by 45 degrees
  double GroupWidth() const { return (X1 - X0) / static_cast<double>(Groups); }
  double Centre(size_t i) const { return X0 + GroupWidth() * (static_cast<double>(i) + 0.5); }
  double Y(double v, const Scale& s) const { return Y1 - (Y1 - Y0) * (v / s.Top); }
};

// A legend entry: its swatch drawn at (x, y) and its name.
struct LegendItem {
  std::string Name;
  double Width() const { return 22 + TextWidth(Name) + 16; }
};

bool HasGap(const Series& s) {
  bool seen = false, gap = false;
  for (const auto& v : s.Values) {
    if (v && gap && seen) return true;
    if (v)
      seen = true;
    else if (seen)
      gap = true;
  }
  return false;
}

bool AnyGap(const Chart& c) { return std::any_of(c.Lines.begin(), c.Lines.end(), HasGap); }

constexpr const char* kGapName = "ohne Msgs";

std::vector<LegendItem> LegendItems(const Chart& c) {
  std::vector<LegendItem> items;
  for (const Series& s : c.Bars) items.push_back({s.Name});
  for (const Series& s : c.Lines) items.push_back({s.Name});
  if (AnyGap(c)) items.push_back({kGapName});
  return items;
}

// Legend rows that the items fill from the left at the given width.
size_t LegendRows(const std::vector<LegendItem>& items, double left, double width) {
  size_t rows = items.empty() ? 0 : 1;
  double x = left;
  for (const LegendItem& item : items) {
    if (x > left && x + item.Width() - 16 > width - 6) {
      ++rows;
      x = left;
    }
    x += item.Width();
  }
  return rows;
}

Frame Layout(const Chart& c, const Variant& v) {
  Frame f;
  const bool narrow = v.Width < 500;
  f.Width = v.Width;
  f.X0 = narrow ? 50 : 64;
  f.X1 = v.Width - (c.Lines.empty() ? 16 : narrow ? 50 : 64);
  f.Groups = std::max<size_t>(c.Labels.size(), 1);
  const size_t legendRows = LegendRows(LegendItems(c), f.X0, v.Width);
  f.Y0 = 10 + kLineHeight * static_cast<double>(legendRows) + 14;
  f.Y1 = f.Y0 + (narrow ? 190 : 216);

  double label = 0;
  for (const std::string& l : c.Labels) label = std::max(label, TextWidth(l));
  const double slot = f.GroupWidth();
  const auto every = static_cast<size_t>(std::ceil((label + 8) / slot));
  f.LabelEvery = std::max<size_t>(every, 1);
  f.Turned = c.EveryLabel && f.LabelEvery > 1;
  if (f.Turned) f.LabelEvery = 1;
  const double labels = f.Turned ? label * kTurned + kFontSize : kFontSize;
  f.Height = f.Y1 + 14 + labels + 28;
  return f;
}

// The fill of a bar style; the hatching is the chart's own pattern.
std::string FillOf(const BarStyle& style, const std::string& pattern) {
  if (std::string(style.Fill) == "hatch") return "url(#" + pattern + ")";
  return style.Fill;
}

std::string Defs(const std::string& pattern) {
  return "<defs><pattern id=\"" + pattern +
         "\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
         "patternTransform=\"rotate(45)\"><rect class=\"schraffur-grund\" width=\"6\" height=\"6\" "
         "fill=\"#f6d2ae\"/><line class=\"schraffur-strich\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" "
         "stroke=\"#9a4a00\" stroke-width=\"3\"/></pattern></defs>";
}

// Grid lines and tick labels of one axis; left or right of the plot.
std::string Axis(const Frame& f, const Scale& s, bool left, bool whole, const std::string& title) {
  std::string out;
  const double x = left ? f.X0 - 6 : f.X1 + 6;
  const char* anchor = left ? "end" : "start";
  for (double v = 0; v <= s.Top + s.Step / 1000; v += s.Step) {
    const std::string y = Num(f.Y(v, s));
    if (left)
      out += "<line class=\"gitter\" x1=\"" + Num(f.X0) + "\" y1=\"" + y + "\" x2=\"" + Num(f.X1) +
             "\" y2=\"" + y + "\" stroke=\"#c9d1dc\" stroke-width=\"1\"/>";
    out += "<text x=\"" + Num(x) + "\" y=\"" + y + "\" dy=\"4\" text-anchor=\"" + anchor + "\">" +
           TickText(v, s.Step, whole) + "</text>";
  }
  const double tx = left ? 16 : f.Width - 12;
  const double ty = (f.Y0 + f.Y1) / 2;
  out += "<text x=\"" + Num(tx) + "\" y=\"" + Num(ty) +
         "\" text-anchor=\"middle\" transform=\"rotate(" + (left ? "-90 " : "90 ") + Num(tx) + " " +
         Num(ty) + ")\">" + markup::Escape(title) + "</text>";
  return out;
}

std::string Labels(const Frame& f, const Chart& c) {
  std::string out;
  for (size_t i = 0; i < c.Labels.size(); i += f.LabelEvery) {
    const std::string x = Num(f.Centre(i));
    if (f.Turned) {
      const std::string y = Num(f.Y1 + 14);
      out += "<text x=\"" + x + "\" y=\"" + y + "\" text-anchor=\"end\" transform=\"rotate(-45 " +
             x + " " + y + ")\">" + markup::Escape(c.Labels[i]) + "</text>";
    } else {
      out += "<text x=\"" + x + "\" y=\"" + Num(f.Y1 + 18) + "\" text-anchor=\"middle\">" +
             markup::Escape(c.Labels[i]) + "</text>";
    }
  }
  out += "<text x=\"" + Num((f.X0 + f.X1) / 2) + "\" y=\"" + Num(f.Height - 12) +
         "\" text-anchor=\"middle\">" + markup::Escape(c.LabelAxis) + "</text>";
  return out;
}

std::string Bars(const Frame& f, const Chart& c, const Scale& s, const std::string& pattern) {
  std::string out;
  if (c.Bars.empty()) return out;
  const double inner = f.GroupWidth() * 0.76;
  const double width = inner / static_cast<double>(c.Bars.size());
  for (size_t b = 0; b < c.Bars.size(); ++b) {
    const BarStyle& style = kBarStyles[b % std::size(kBarStyles)];
    const std::string cls = "b" + Index(b % std::size(kBarStyles));
    for (size_t i = 0; i < c.Labels.size() && i < c.Bars[b].Values.size(); ++i) {
      const auto& v = c.Bars[b].Values[i];
      if (!v || *v <= 0) continue;
      const double x = f.Centre(i) - inner / 2 + width * static_cast<double>(b);
      const double y = f.Y(*v, s);
      out += "<rect class=\"" + cls + "\" x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" +
             Num(width) + "\" height=\"" + Num(f.Y1 - y) + "\" fill=\"" + FillOf(style, pattern) +
             "\" stroke=\"" + style.Stroke + "\" stroke-width=\"0.8\"/>";
    }
  }
  return out;
}

std::string Marker(char kind, double x, double y, const LineStyle& style, const std::string& cls) {
  const std::string paint = "class=\"" + cls + "\" fill=\"" + style.Colour + "\"";
  switch (kind) {
    case 's':
      return "<rect " + paint + " x=\"" + Num(x - 3.5) + "\" y=\"" + Num(y - 3.5) +
             "\" width=\"7\" height=\"7\"/>";
    case 't':
      return "<path " + paint + " d=\"M" + Num(x) + " " + Num(y - 4.5) + "L" + Num(x + 4.5) + " " +
             Num(y + 3.5) + "L" + Num(x - 4.5) + " " + Num(y + 3.5) + "Z\"/>";
    default: return "<circle " + paint + " cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"3.5\"/>";
  }
}

std::string DashOf(const LineStyle& style) {
  return *style.Dash ? std::string(" stroke-dasharray=\"") + style.Dash + "\"" : "";
}

// A thin dotted line over groups without a value, between the values on
// either side: the line is broken there, and a lone value keeps its
// neighbours in sight.
std::string Gap(double x0, double y0, double x1, double y1, const LineStyle& style,
                const std::string& cls) {
  return "<line class=\"luecke " + cls + "\" x1=\"" + Num(x0) + "\" y1=\"" + Num(y0) + "\" x2=\"" +
         Num(x1) + "\" y2=\"" + Num(y1) + "\" stroke=\"" + style.Colour +
         "\" stroke-width=\"1.2\" stroke-dasharray=\"1 4\" stroke-linecap=\"round\"/>";
}

std::string Lines(const Frame& f, const Chart& c, const Scale& s) {
  std::string out;
  for (size_t l = 0; l < c.Lines.size(); ++l) {
    const LineStyle& style = kLineStyles[l % std::size(kLineStyles)];
    const std::string cls = "l" + Index(l % std::size(kLineStyles));
    std::string points, markers, gaps;
    auto flush = [&]() {
      // A halo keeps the line visible over the bars.
      if (points.find(' ') != std::string::npos)
        out += "<polyline class=\"halo\" points=\"" + points +
               "\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"4.5\" stroke-opacity=\"0.85\"/>"
               "<polyline class=\"" +
               cls + "\" points=\"" + points + "\" fill=\"none\" stroke=\"" + style.Colour +
               "\" stroke-width=\"2\"" + DashOf(style) + "/>";
      points.clear();
    };
    bool have = false, broken = false;
    double lastX = 0, lastY = 0;
    for (size_t i = 0; i < c.Labels.size() && i < c.Lines[l].Values.size(); ++i) {
      const auto& v = c.Lines[l].Values[i];
      if (!v) {
        flush();
        broken = have;
        continue;
      }
      const double x = f.Centre(i), y = f.Y(*v, s);
      if (broken) gaps += Gap(lastX, lastY, x, y, style, cls);
      broken = false;
      have = true;
      lastX = x;
      lastY = y;
      if (!points.empty()) points += ' ';
      points += Num(x) + "," + Num(y);
      markers += Marker(style.Marker, x, y, style, cls);
    }
    flush();
    out += gaps + markers;
  }
  return out;
}

std::string Legend(const Frame& f, const Chart& c, const std::string& pattern) {
  std::string out;
  double x = f.X0, y = f.LegendY;
  // An item goes on the next row where it would pass the right edge; its
  // swatch is drawn where it lands.
  auto item = [&](const std::string& name, auto swatch) {
    const LegendItem entry{name};
    if (x > f.X0 && x + entry.Width() - 16 > f.Width - 6) {
      x = f.X0;
      y += kLineHeight;
    }
    out += swatch(x, y) + "<text x=\"" + Num(x + 22) + "\" y=\"" + Num(y + 4) + "\">" +
           markup::Escape(name) + "</text>";
    x += entry.Width();
  };
  for (size_t b = 0; b < c.Bars.size(); ++b) {
    const BarStyle& style = kBarStyles[b % std::size(kBarStyles)];
    item(c.Bars[b].Name, [&](double sx, double sy) {
      return "<rect class=\"b" + Index(b % std::size(kBarStyles)) + "\" x=\"" + Num(sx) +
             "\" y=\"" + Num(sy - 6) + "\" width=\"16\" height=\"12\" fill=\"" +
             FillOf(style, pattern) + "\" stroke=\"" + style.Stroke + "\"/>";
    });
  }
  for (size_t l = 0; l < c.Lines.size(); ++l) {
    const LineStyle& style = kLineStyles[l % std::size(kLineStyles)];
    const std::string cls = "l" + Index(l % std::size(kLineStyles));
    item(c.Lines[l].Name, [&](double sx, double sy) {
      return "<line class=\"" + cls + "\" x1=\"" + Num(sx) + "\" y1=\"" + Num(sy) + "\" x2=\"" +
             Num(sx + 16) + "\" y2=\"" + Num(sy) + "\" stroke=\"" + style.Colour +
             "\" stroke-width=\"2\"" + DashOf(style) + "/>" +
             Marker(style.Marker, sx + 8, sy, style, cls);
    });
  }
  if (AnyGap(c))
    item(kGapName, [](double sx, double sy) {
      return "<line class=\"luecke l-frei\" x1=\"" + Num(sx) + "\" y1=\"" + Num(sy) + "\" x2=\"" +
             Num(sx + 16) + "\" y2=\"" + Num(sy) +
             "\" stroke=\"#555555\" stroke-width=\"1.2\" stroke-dasharray=\"1 4\" "
             "stroke-linecap=\"round\"/>";
    });
  return out;
}

}  // namespace

Scale NiceScale(double max, bool whole) {
  if (!(max > 0) || !std::isfinite(max)) return whole ? Scale{1, 1} : Scale{1, 0.2};
  const double raw = max / 5;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power * 10;
  for (double m : {1.0, 2.0, 2.5, 5.0}) {
    const double candidate = power * m;
    if (whole && candidate != std::floor(candidate)) continue;
    if (candidate >= raw) {
      step = candidate;
      break;
    }
  }
  if (whole) step = std::max(step, 1.0);
  return {std::ceil(max / step - 1e-9) * step, step};
}

std::string Render(const Chart& c, const Variant& v) {
  const Frame f = Layout(c, v);
  const std::string pattern = c.Id + "-" + v.Class + "-schraffur";
  const Scale barScale = NiceScale(MaxOf(c.Bars), c.BarCounts);
  const Scale lineScale = NiceScale(MaxOf(c.Lines));
  const std::string w = std::to_string(static_cast<int>(f.Width));
  const std::string h = std::to_string(static_cast<int>(std::ceil(f.Height)));
  std::string out = "<svg class=\"" + std::string(v.Class) + "\" viewBox=\"0 0 " + w + " " + h +
                    "\" width=\"" + w + "\" height=\"" + h + "\" role=\"img\">";
  out += "<title>" + markup::Escape(c.Title) + "</title>";
  out += "<desc>" + markup::Escape(c.Description) + "</desc>";
  out += Defs(pattern);
  out += "<rect class=\"flaeche\" x=\"" + Num(f.X0) + "\" y=\"" + Num(f.Y0) + "\" width=\"" +
         Num(f.X1 - f.X0) + "\" height=\"" + Num(f.Y1 - f.Y0) + "\" fill=\"" + kPlotFill + "\"/>";
  if (!c.Bars.empty()) out += Axis(f, barScale, true, c.BarCounts, c.BarAxis);
  if (!c.Lines.empty()) out += Axis(f, lineScale, false, false, c.LineAxis);
  out += Bars(f, c, barScale, pattern);
  out += "<line class=\"achse\" x1=\"" + Num(f.X0) + "\" y1=\"" + Num(f.Y1) + "\" x2=\"" +
         Num(f.X1) + "\" y2=\"" + Num(f.Y1) + "\" stroke=\"#333333\" stroke-width=\"1.2\"/>";
  out += Lines(f, c, lineScale);
  out += Labels(f, c);
  out += Legend(f, c, pattern);
  out += "</svg>";
  return out;
}

std::string Render(const Chart& c) {
  std::string out;
  for (const Variant& v : kVariants) out += Render(c, v) + "\n";
  return out;
}

std::string SpreadBar(double median, double p90, double most) {
  constexpr double kBarWidth = 120;
  const auto x = [&](double value) {
    if (!(most > 0) || !std::isfinite(value)) return 0.0;
    return std::clamp(value / most, 0.0, 1.0) * kBarWidth;
  };
  const double m = x(median), p = std::max(x(p90), m);
  // The median a dark bar, the rest up to the 90 % value a light one with
  // a dark outline: told apart in black and white too.
  return "<svg class=\"spanne\" viewBox=\"0 0 120 14\" width=\"120\" height=\"14\" "
         "aria-hidden=\"true\"><line class=\"gitter\" x1=\"0.5\" y1=\"0\" "
         "x2=\"0.5\" y2=\"14\" stroke=\"#8794a8\"/><rect class=\"spanne-p90\" x=\"" +
         Num(m) + "\" y=\"3\" width=\"" + Num(p - m) +
         "\" height=\"8\" fill=\"#f6d2ae\" "
         "stroke=\"#9a4a00\" stroke-width=\"1\"/><rect class=\"spanne-median\" y=\"1\" width=\"" +
         Num(m) + "\" height=\"12\" fill=\"#1f5fa8\"/></svg>";
}

}  // namespace svg
