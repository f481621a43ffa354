// The public-message report: the two means and the table by hour of
// writing.
#include <string>

#include "main/analysis.h"
#include "main/options.h"
#include "main/public.h"
#include "report/report.h"
#include "report/title.h"
#include "results/model.h"
#include "util/conout.h"
#include "util/datetime.h"
#include "util/text.h"

namespace korval {

namespace {

using text::RealText;

constexpr const char* kTableHeading =
    "Geschrieben   Netz  Diff   Lokal Diff     Geschrieben   Netz  Diff   Lokal Diff";
constexpr size_t kTableRule = 79;

std::string Hours(int start) {
  return v7time::TwoDigits(static_cast<uint8_t>(start)) + ":00-" +
         v7time::TwoDigits(static_cast<uint8_t>(start + RunOptions.BlockHours - 1)) + ":59";
}

std::string ShareText(uint32_t count, uint32_t total) {
  return RealText(static_cast<double>(count) / total * 100.0, 6) + "%";
}

std::string MeanText(int64_t sum, uint32_t count) {
  return RealText(static_cast<double>(sum) / count / 60.0, 5) + "h";
}

// One block of a row: hours, network share and mean, local share and mean.
// The right block ends after the local share when it has no local message.
std::string Block(int start, bool left) {
  const int bucket = start / RunOptions.BlockHours;
  const uint32_t n = PublicStats.NetCountByWritten[bucket];
  const uint32_t l = PublicStats.LocalCountByWritten[bucket];
  std::string block = Hours(start) + ShareText(n, PublicStats.NetCount);
  block += n > 0 ? MeanText(PublicStats.NetSumByWritten[bucket], n) : std::string(6, ' ');
  block += ShareText(l, PublicStats.LocalCount);
  if (l > 0)
    block += MeanText(PublicStats.LocalSumByWritten[bucket], l);
  else if (left)
    block += std::string(6, ' ');
  if (left) block += std::string(5, ' ');
  return block;
}

}  // namespace

void ReportPublic() {
  if (!RunOptions.Listing) UseStandardOutput();
  const results::Result& result = results::Current();
  conout::WriteLine(Title(result, TextTitleByDates(result)));
  if (PublicStats.NetCount == 0 || PublicStats.LocalCount == 0) return;
  conout::WriteLine();
  conout::WriteLine("Allgemeine Msgs aus dem VolpNet: " + std::to_string(PublicStats.NetCount));
  conout::WriteLine("Mittlere Laufzeit vom Schreiben bis zur Ankunft hier: " +
                    RealText(static_cast<double>(PublicStats.NetSum) / PublicStats.NetCount / 60.0,
                             0) +
                    " h");
  conout::WriteLine();
  conout::WriteLine("Allgemeine Msgs aus der " + ShownBoxName(result) + ": " +
                    std::to_string(PublicStats.LocalCount));
  conout::WriteLine(
      "Mittlere Verz\x94gerung vom Schreiben bis zum Tausch: " +
      RealText(static_cast<double>(PublicStats.LocalSum) / PublicStats.LocalCount / 60.0, 0) +
      " h");
  conout::WriteLine();
  conout::WriteLine(kTableHeading);
  conout::WriteLine(std::string(kTableRule, '-'));
  const int hours = RunOptions.BlockHours;
  for (int i = 1; i <= 12 / hours; ++i) {
    const int s = (i - 1) * hours;
    conout::WriteLine(Block(s, true) + Block(s + 12, false));
  }
  conout::WriteLine();
}

}  // namespace korval
