// The title of every output and the days of its window.
#include "report/title.h"

#include <string>

#include "util/datetime.h"
#include "util/text.h"

namespace korval {

namespace {

std::string DateText(int32_t day) {
  return v7time::FormatDate(static_cast<v7time::DayNumber>(day));
}

const char* WeekFilterText(const results::RunInfo& info) {
  if (info.Kind != results::Analysis::Public || !info.WeekFilter) return "";
  return info.WeekdaysOnly ? " (Mo-Fr)" : " (Sa-So)";
}

}  // namespace

std::string WindowDays(const results::RunInfo& info) {
  const bool open = info.LastDay == results::kNone;
  const int32_t last = open ? info.NowDay : info.LastDay;
  if (info.FirstDay < 1) return "alle Tage bis " + DateText(last);
  if (info.FirstDay <= last) return DateText(info.FirstDay) + " bis " + DateText(last);
  if (open) return "die Tage ab " + DateText(info.FirstDay);
  return "keinen Tag (" + DateText(last) + " liegt vor " + DateText(info.FirstDay) + ")";
}

std::string Title(const results::Result& result, bool byDates) {
  std::string title = std::string("KORVAL ") + Version + " f\x81r ";
  if (byDates)
    title += WindowDays(result.Info);
  else
    title += "die letzten " + std::to_string(result.Info.Days) + " Tage";
  return title + WeekFilterText(result.Info);
}

bool TextTitleByDates(const results::Result& result, bool windowGiven) {
  return result.MergedInputs > 0 || windowGiven;
}

std::string ShownBoxName(const results::Result& result) {
  const std::string& name = result.Info.OwnBoxName;
  return result.MergedInputs > 0 ? text::PrintableText(name) : name;
}

}  // namespace korval
