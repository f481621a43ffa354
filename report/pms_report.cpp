// The personal-message report: the three means and the tables by hour of
// writing and by hour of the exchange.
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
void WriteWrittenTable(std::string& out, const PmStatsRecord& sums, int hours) {
  Line(out, kWrittenHeading);
  Line(out, std::string(kWrittenRule, '-'));
  for (int i = 1; i <= 12 / hours; ++i) {
    const int s = (i - 1) * hours;
    Line(out, LeftHours(s, hours) + WrittenBlock(sums, i - 1, true) + RightHours(s + 12, hours, 6) +
                  WrittenBlock(sums, (s + 12) / hours, false));
  }
  Line(out);
}

void WriteExchangeTable(std::string& out, const PmStatsRecord& sums, int hours) {
  Line(out, kExchangeHeading);
  Line(out, std::string(kExchangeRule, '-'));
  for (int i = 1; i <= 12 / hours; ++i) {
    const int s = (i - 1) * hours;
    Line(out, LeftHours(s, hours) + ExchangeBlock(sums, i - 1, true) +
                  RightHours(s + 12, hours, 14) + ExchangeBlock(sums, (s + 12) / hours, false));
  }
  Line(out);
}

}  // namespace

std::string PmReportText(const results::Result& result, const PmStatsRecord& sums, bool byDates) {
  std::string out;
  Line(out, Title(result, byDates));
  Line(out);
  if (sums.PmCount == 0) return out;
  Line(out, std::to_string(sums.PmCount) + " ausgewertete PMs der VOLP " + ShownBoxName(result) +
                " ins VolpNet");
  Line(out);
  Line(out, "Mittl. Zeit vom Schreiben bis zum Tausch: " + MeanText(sums.PmSumWE, sums.PmCount, 0) +
                " h");
  Line(out, "                          bis zur Ankunft in der Ziel-VOLP: " +
                MeanText(sums.PmSumWA, sums.PmCount, 0) + "h");
  Line(out, "            vom Tausch bis zur Ankunft in der Ziel-VOLP: " +
                MeanText(sums.PmSumEA, sums.PmCount, 0) + "h");
  Line(out);
  WriteWrittenTable(out, sums, result.Info.BlockHours);
  WriteExchangeTable(out, sums, result.Info.BlockHours);
  return out;
}

void ReportPms(const results::Result& result, const PmStatsRecord& sums, bool byDates) {
  if (!result.Info.Listing) conout::UseStandardOutput();
  conout::Write(PmReportText(result, sums, byDates));
}

}  // namespace korval
