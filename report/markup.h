// Pieces of HTML and SVG markup: escaped texts and the number forms of the
// pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace markup {

// A UTF-8 text as element content or attribute value: & < > " ' escaped,
// control characters (and bytes that are no UTF-8) shown as U+FFFD.
std::string Escape(std::string_view utf8);
// A text from the box (code page 437), converted and escaped.
std::string BoxText(std::string_view cp437);

// Minutes as hours with one decimal and " h" ("2.5 h"), as the report
// rounds them.
std::string Hours(double minutes);
// A share in percent with one decimal and " %".
std::string Percent(double share);
// A count, grouped by thousands with a narrow no-break space ("12 345").
std::string Count(uint64_t count);
// A number with one decimal, without unit.
std::string Decimal(double value);
// A number as plain text for a data attribute: integers without a point,
// others with three decimals.
std::string DataValue(double value);
// "dd.mm.yy hh:mm" of a time point; "–" where it does not apply.
std::string TimePoint(int32_t day, int32_t minute);
// "dd.mm.yy" of a day number.
std::string DayText(int32_t day);
// The summary that opens a chart's numbers, escaped: "Tabelle: " and the
// chart's title (a label that needs no article before any title).
std::string TableSummary(std::string_view title);

}  // namespace markup
