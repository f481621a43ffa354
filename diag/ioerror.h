// I/O error report: the last failed file operation and its one-line report
// "I/O Error N [code class action locus detail] File=name".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace diag {

// Where the I/O error line goes.
enum class IoTarget { MainOutput, ConsoleText, Unopened };

void StartIoErrorReport();
void SetIoReportTargets(IoTarget first, IoTarget second);
// Takes the pending I/O result; records a failure with the name. True when
// there was no error.
bool CheckIo(int pendingResult, std::string_view name);
void QueryExtendedError();
void WriteIoErrorLine(IoTarget target);
bool ReportIoErrorUnless(bool ok);
// The line as text, without its line end.
std::string IoErrorLineText();

}  // namespace diag
