// The public-message report: the two means and the table by hour of
// writing.
#include <string>

#include "report/report.h"
#include "report/title.h"
#include "results/model.h"
#include "results/sums.h"
#include "util/conout.h"
#include "util/datetime.h"
#include "util/text.h"

namespace korval {

namespace {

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

void ReportPublic(const results::Result& result, const PublicStatsRecord& sums,
                  bool byDates) {
  if (!result.Info.Listing) conout::UseStandardOutput();
  conout::WriteLine(Title(result, byDates));
  if (sums.NetCount == 0 || sums.LocalCount == 0) return;
  conout::WriteLine();
  conout::WriteLine("Allgemeine Msgs aus dem VolpNet: " + std::to_string(sums.NetCount));
  conout::WriteLine("Mittlere Laufzeit vom Schreiben bis zur Ankunft hier: " +
                    RealText(static_cast<double>(sums.NetSum) / sums.NetCount / 60.0,
                             0) +
                    " h");
  conout::WriteLine();
  conout::WriteLine("Allgemeine Msgs aus der " + ShownBoxName(result) + ": " +
                    std::to_string(sums.LocalCount));
  conout::WriteLine(
      "Mittlere Verz\x94gerung vom Schreiben bis zum Tausch: " +
      RealText(static_cast<double>(sums.LocalSum) / sums.LocalCount / 60.0, 0) +
      " h");
  conout::WriteLine();
  conout::WriteLine(kTableHeading);
  conout::WriteLine(std::string(kTableRule, '-'));
  const int hours = result.Info.BlockHours;
  for (int i = 1; i <= 12 / hours; ++i) {
    const int s = (i - 1) * hours;
    conout::WriteLine(Block(sums, hours, s, true) + Block(sums, hours, s + 12, false));
  }
  conout::WriteLine();
}

}  // namespace korval
