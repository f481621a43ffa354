// The net matrix as a text table in the report's style; box names show
// their control bytes as "?".
#include "report/matrix_text.h"

#include <string>

#include "results/merge.h"
#include "results/precomputed.h"
#include "util/conout.h"
#include "util/text.h"

namespace korval {

namespace {

constexpr size_t kLabelWidth = 12;
constexpr size_t kCellWidth = 16;
// In place of a table without rows.
constexpr const char* kNoNetMessages = "Keine Netz-Msgs mit bekannter Empf\x84nger-Box.";

std::string Heading(const results::NetMatrix& matrix) {
  std::string line = text::FitText("von \\ nach", kLabelWidth);
  for (const results::BoxId& box : matrix.Receivers)
    line += text::FitText(text::PrintableText(box.Name), kCellWidth - 2) + "  ";
  return line;
}

// Count in five columns and the median in hours; "-" for no message.
std::string Cell(const results::Summary& s) {
  if (s.Count == 0) return text::FitText("    -", kCellWidth);
  return text::NumberText(s.Count, 5) + text::RealText(s.Median / 60.0, 8) + "h  ";
}

std::string TrimmedRight(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

}  // namespace

void WriteNetMatrixText(const results::Result& result) {
  if (result.Info.Kind != results::Analysis::Public) return;
  const results::NetMatrix matrix = results::MatrixOf(result);
  conout::UseStandardOutput();
  conout::WriteLine("Netz-Matrix: Laufzeit vom Schreiben bis zur Ankunft (Anzahl, Median)");
  conout::WriteLine();
  if (matrix.Senders.empty()) {
    conout::WriteLine(kNoNetMessages);
    conout::WriteLine();
    return;
  }
  const std::string heading = TrimmedRight(Heading(matrix));
  conout::WriteLine(heading);
  conout::WriteLine(std::string(heading.size(), '-'));
  for (size_t s = 0; s < matrix.Senders.size(); ++s) {
    std::string line = text::FitText(
        matrix.Senders[s].empty() ? "(leer)" : text::PrintableText(matrix.Senders[s]), kLabelWidth);
    for (const results::Summary& cell : matrix.Cells[s]) line += Cell(cell);
    conout::WriteLine(TrimmedRight(line));
  }
  conout::WriteLine();
}

}  // namespace korval
