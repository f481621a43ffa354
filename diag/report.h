// The fatal error report, the exit step installed by v7utilg.
#pragma once

#include <cstdint>
#include <string>

namespace diag {

void ReportFatalError();
std::string FormatCodeAddress(uint32_t address);
void WriteCoreDump();
void ReleaseLibraryHeap();

// The class label written before the error number ("DOS-Fehler #", ...).
std::string ErrorClassLabel(int number);
// The message text behind the address, "" when the number has none.
std::string ErrorMessageText(int number);

}  // namespace diag
