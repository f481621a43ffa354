// The site's state reader on any bytes. The input is read twice: as it is,
// and with its trailing checksum made to fit its bytes, so that the checks
// behind the checksum are reached too. Nothing may crash; a state that
// reads must write bytes that read to the same state, and its figures must
// merge. The seeds: the state of a small box's site (korval-mkbox --seed 7
// --entries 60, both analyses of 20 days recorded, --merge --site) and its
// first 4000 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "report/site_state.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

uint64_t Fnv(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

// Every page's figures of a state that reads.
void Merge(const site::SiteState& state) {
  for (size_t k = 0; k < 2; ++k) {
    const site::AnalysisState& a = state.Of[k];
    if (!a.Present) continue;
    const results::Analysis kind = k == 0 ? results::Analysis::Public : results::Analysis::Pms;
    std::vector<const site::MonthPart*> months;
    for (const site::MonthPart& m : a.Months) months.push_back(&m);
    std::vector<const site::DayRecord*> days;
    for (const site::DayRecord& d : a.Days) days.push_back(&d);
    std::vector<const site::WeekPiece*> weeks;
    for (const site::WeekPiece& w : a.Weeks) weeks.push_back(&w);
    std::vector<const site::BoxWeek*> boxWeeks;
    for (const site::BoxWeek& w : a.BoxWeeks) boxWeeks.push_back(&w);
    for (const results::TrendUnit trend : {results::TrendUnit::Month, results::TrendUnit::Week}) {
      const auto all = site::FiguresOf(kind, months, days, weeks, {}, nullptr, trend, a.Homes, 4);
      Check(all->Slowest.size() <= 10);
      for (const results::Message& m : all->Slowest) Check(m.Home < a.Homes.size());
      std::set<std::string> names;
      for (const site::MonthPart& m : a.Months)
        for (const auto& [name, part] : m.Boxes) names.insert(name);
      for (const std::string& name : names) {
        const auto box =
            site::FiguresOf(kind, months, days, {}, boxWeeks, &name, trend, a.Homes, 1);
        Check(box->Boxes.size() <= 1);
      }
    }
  }
}

// A state that reads writes bytes that read again to the same state.
void ReadOne(std::string_view bytes) {
  site::SiteState state;
  if (!site::ReadState(bytes, state)) return;
  const std::string written = site::WriteState(state);
  site::SiteState again;
  Check(site::ReadState(written, again));
  Check(site::WriteState(again) == written);
  Merge(state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ReadOne(bytes);
  if (size >= 8) {
    std::string fitted(bytes.substr(0, size - 8));
    const uint64_t sum = Fnv(fitted);
    for (int i = 0; i < 8; ++i) fitted.push_back(static_cast<char>(sum >> (8 * i)));
    ReadOne(fitted);
  }
  return 0;
}
