// The personal-message report: the three means and the tables by hour of
// writing and by hour of the exchange.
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

using text::NumberText;
using text::RealText;

constexpr const char* kWrittenHeading =
    "Geschrieben   Anzahl   Tausch Ankunft   Geschrieben   Anzahl   Tausch Ankunft";
constexpr const char* kExchangeHeading =
    "Getauscht     Anzahl   Ankunft          Getauscht     Anzahl   Ankunft";
constexpr size_t kWrittenRule = 77;
constexpr size_t kExchangeRule = 69;

std::string MeanText(int64_t sum, uint32_t count, int width) {
  return RealText(static_cast<double>(sum) / count / 60.0, width);
}

using results::PmStatsRecord;

std::string ShareText(uint32_t count, uint32_t total, int width) {
  return RealText(static_cast<double>(count) / total * 100.0, width) + "%";
}

std::string LeftHours(int start, int hours) {
  return v7time::TwoDigits(static_cast<uint8_t>(start)) + ":00-" +
         v7time::TwoDigits(static_cast<uint8_t>(start + hours - 1)) + ":59";
}

std::string RightHours(int start, int hours, int width) {
  return NumberText(static_cast<uint32_t>(start), width) + ":00-" +
         std::to_string(start + hours - 1) + ":59";
}

std::string WrittenBlock(const PmStatsRecord& sums, int bucket, bool left) {
  const uint32_t k = sums.PmCountByWritten[bucket];
  std::string block = NumberText(k, 4) + ShareText(k, sums.PmCount, 5);
  if (k > 0) {
    block += MeanText(sums.PmSumWEByWritten[bucket], k, 6) + "h";
    block += MeanText(sums.PmSumWAByWritten[bucket], k, 7) + "h";
  } else if (left) {
    block += std::string(15, ' ');
  }
  return block;
}

std::string ExchangeBlock(const PmStatsRecord& sums, int bucket, bool left) {
  const uint32_t k = sums.PmCountByExchange[bucket];
  std::string block = NumberText(k, 4) + ShareText(k, sums.PmCount, 5);
  if (k > 0) {
    block += MeanText(sums.PmSumEAByExchange[bucket], k, 6) + "h";
  } else if (left) {
    block += std::string(7, ' ');
  }
  return block;
}

// Rows of both tables: the left block starts at hour s and uses bucket
// i - 1, the right one at hour s + 12.
void WriteWrittenTable(const PmStatsRecord& sums, int hours) {
  conout::WriteLine(kWrittenHeading);
  conout::WriteLine(std::string(kWrittenRule, '-'));
  for (int i = 1; i <= 12 / hours; ++i) {
    const int s = (i - 1) * hours;
    conout::WriteLine(LeftHours(s, hours) + WrittenBlock(sums, i - 1, true) +
                      RightHours(s + 12, hours, 6) + WrittenBlock(sums, (s + 12) / hours, false));
  }
  conout::WriteLine();
}

void WriteExchangeTable(const PmStatsRecord& sums, int hours) {
  conout::WriteLine(kExchangeHeading);
  conout::WriteLine(std::string(kExchangeRule, '-'));
  for (int i = 1; i <= 12 / hours; ++i) {
    const int s = (i - 1) * hours;
    conout::WriteLine(LeftHours(s, hours) + ExchangeBlock(sums, i - 1, true) +
                      RightHours(s + 12, hours, 14) + ExchangeBlock(sums, (s + 12) / hours, false));
  }
  conout::WriteLine();
}

}  // namespace

void ReportPms(const results::Result& result, const PmStatsRecord& sums, bool byDates) {
  if (!result.Info.Listing) conout::UseStandardOutput();
  conout::WriteLine(Title(result, byDates));
  conout::WriteLine();
  if (sums.PmCount == 0) return;
  conout::WriteLine(std::to_string(sums.PmCount) + " ausgewertete PMs der VOLP " +
                    ShownBoxName(result) + " ins VolpNet");
  conout::WriteLine();
  conout::WriteLine("Mittl. Zeit vom Schreiben bis zum Tausch: " +
                    MeanText(sums.PmSumWE, sums.PmCount, 0) + " h");
  conout::WriteLine("                          bis zur Ankunft in der Ziel-VOLP: " +
                    MeanText(sums.PmSumWA, sums.PmCount, 0) + "h");
  conout::WriteLine("            vom Tausch bis zur Ankunft in der Ziel-VOLP: " +
                    MeanText(sums.PmSumEA, sums.PmCount, 0) + "h");
  conout::WriteLine();
  WriteWrittenTable(sums, result.Info.BlockHours);
  WriteExchangeTable(sums, result.Info.BlockHours);
}

}  // namespace korval
