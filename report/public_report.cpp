// The public-message report: the two means and the table by hour of
// writing.
#include <string>
#include <string_view>

#include "report/report.h"
#include "report/title.h"
#include "results/model.h"
#include "results/sums.h"
#include "util/conout.h"
#include "util/datetime.h"
#include "util/text.h"

namespace korval {

namespace {

// The text is built whole: each line appended with its line end.
void Line(std::string& out, std::string_view text = {}) {
  out += text;
  out += '\n';
}

using text::RealText;

constexpr const char* kTableHeading =
    "Geschrieben   Netz  Diff   Lokal Diff     Geschrieben   Netz  Diff   Lokal Diff";
constexpr size_t kTableRule = 79;

using results::PublicStatsRecord;

std::string Hours(int start, int hours) {
  return v7time::TwoDigits(static_cast<uint8_t>(start)) + ":00-" +
         v7time::TwoDigits(static_cast<uint8_t>(start + hours - 1)) + ":59";
}

std::string ShareText(uint32_t count, uint32_t total) {
  return RealText(static_cast<double>(count) / total * 100.0, 6) + "%";
}

std::string MeanText(int64_t sum, uint32_t count) {
  return RealText(static_cast<double>(sum) / count / 60.0, 5) + "h";
}

// One block of a row: hours, network share and mean, local share and mean.
// The right block ends after the local share when it has no local message.
std::string Block(const PublicStatsRecord& sums, int hours, int start, bool left) {
  const int bucket = start / hours;
  const uint32_t n = sums.NetCountByWritten[bucket];
  const uint32_t l = sums.LocalCountByWritten[bucket];
  std::string block = Hours(start, hours) + ShareText(n, sums.NetCount);
  block += n > 0 ? MeanText(sums.NetSumByWritten[bucket], n) : std::string(6, ' ');
  block += ShareText(l, sums.LocalCount);
  if (l > 0)
    block += MeanText(sums.LocalSumByWritten[bucket], l);
  else if (left)
    block += std::string(6, ' ');
  if (left) block += std::string(5, ' ');
  return block;
}

}  // namespace

std::string PublicReportText(const results::Result& result, const PublicStatsRecord& sums,
                             bool byDates) {
  std::string out;
  Line(out, Title(result, byDates));
  if (sums.NetCount == 0 || sums.LocalCount == 0) return out;
  Line(out);
  Line(out, "Allgemeine Msgs aus dem VolpNet: " + std::to_string(sums.NetCount));
  Line(out, "Mittlere Laufzeit vom Schreiben bis zur Ankunft hier: " +
                RealText(static_cast<double>(sums.NetSum) / sums.NetCount / 60.0, 0) + " h");
  Line(out);
  Line(out,
       "Allgemeine Msgs aus der " + ShownBoxName(result) + ": " + std::to_string(sums.LocalCount));
  Line(out, "Mittlere Verz\x94gerung vom Schreiben bis zum Tausch: " +
                RealText(static_cast<double>(sums.LocalSum) / sums.LocalCount / 60.0, 0) + " h");
  Line(out);
  Line(out, kTableHeading);
  Line(out, std::string(kTableRule, '-'));
  const int hours = result.Info.BlockHours;
  for (int i = 1; i <= 12 / hours; ++i) {
    const int s = (i - 1) * hours;
    Line(out, Block(sums, hours, s, true) + Block(sums, hours, s + 12, false));
  }
  Line(out);
  return out;
}

void ReportPublic(const results::Result& result, const PublicStatsRecord& sums, bool byDates) {
  if (!result.Info.Listing) conout::UseStandardOutput();
  conout::Write(PublicReportText(result, sums, byDates));
}

}  // namespace korval
