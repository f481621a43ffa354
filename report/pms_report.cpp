// The personal-message report: the three means and the tables by hour of
// writing and by hour of the exchange.
#include <string>

#include "main/analysis.h"
#include "main/options.h"
#include "main/pms.h"
#include "report/report.h"
#include "report/title.h"
#include "results/model.h"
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

std::string ShareText(uint32_t count, int width) {
  return RealText(static_cast<double>(count) / PmStats.PmCount * 100.0, width) + "%";
}

std::string LeftHours(int start) {
  return v7time::TwoDigits(static_cast<uint8_t>(start)) + ":00-" +
         v7time::TwoDigits(static_cast<uint8_t>(start + RunOptions.BlockHours - 1)) + ":59";
}

std::string RightHours(int start, int width) {
  return NumberText(static_cast<uint32_t>(start), width) + ":00-" +
         std::to_string(start + RunOptions.BlockHours - 1) + ":59";
}

std::string WrittenBlock(int bucket, bool left) {
  const uint32_t k = PmStats.PmCountByWritten[bucket];
  std::string block = NumberText(k, 4) + ShareText(k, 5);
  if (k > 0) {
    block += MeanText(PmStats.PmSumWEByWritten[bucket], k, 6) + "h";
    block += MeanText(PmStats.PmSumWAByWritten[bucket], k, 7) + "h";
  } else if (left) {
    block += std::string(15, ' ');
  }
  return block;
}

std::string ExchangeBlock(int bucket, bool left) {
  const uint32_t k = PmStats.PmCountByExchange[bucket];
  std::string block = NumberText(k, 4) + ShareText(k, 5);
  if (k > 0) {
    block += MeanText(PmStats.PmSumEAByExchange[bucket], k, 6) + "h";
  } else if (left) {
    block += std::string(7, ' ');
  }
  return block;
}

// Rows of both tables: the left block starts at hour s and uses bucket
// i - 1, the right one at hour s + 12.
void WriteWrittenTable() {
  conout::WriteLine(kWrittenHeading);
  conout::WriteLine(std::string(kWrittenRule, '-'));
  const int hours = RunOptions.BlockHours;
  for (int i = 1; i <= 12 / hours; ++i) {
    const int s = (i - 1) * hours;
    conout::WriteLine(LeftHours(s) + WrittenBlock(i - 1, true) + RightHours(s + 12, 6) +
                      WrittenBlock((s + 12) / hours, false));
  }
  conout::WriteLine();
}

void WriteExchangeTable() {
  conout::WriteLine(kExchangeHeading);
  conout::WriteLine(std::string(kExchangeRule, '-'));
  const int hours = RunOptions.BlockHours;
  for (int i = 1; i <= 12 / hours; ++i) {
    const int s = (i - 1) * hours;
    conout::WriteLine(LeftHours(s) + ExchangeBlock(i - 1, true) + RightHours(s + 12, 14) +
                      ExchangeBlock((s + 12) / hours, false));
  }
  conout::WriteLine();
}

}  // namespace

void ReportPms() {
  if (!RunOptions.Listing) UseStandardOutput();
  const results::Result& result = results::Current();
  conout::WriteLine(Title(result, TextTitleByDates(result)));
  conout::WriteLine();
  if (PmStats.PmCount == 0) return;
  conout::WriteLine(std::to_string(PmStats.PmCount) + " ausgewertete PMs der VOLP " +
                    ShownBoxName(result) + " ins VolpNet");
  conout::WriteLine();
  conout::WriteLine("Mittl. Zeit vom Schreiben bis zum Tausch: " +
                    MeanText(PmStats.PmSumWE, PmStats.PmCount, 0) + " h");
  conout::WriteLine("                          bis zur Ankunft in der Ziel-VOLP: " +
                    MeanText(PmStats.PmSumWA, PmStats.PmCount, 0) + "h");
  conout::WriteLine("            vom Tausch bis zur Ankunft in der Ziel-VOLP: " +
                    MeanText(PmStats.PmSumEA, PmStats.PmCount, 0) + "h");
  conout::WriteLine();
  WriteWrittenTable();
  WriteExchangeTable();
}

}  // namespace korval
