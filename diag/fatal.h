// The fatal error report, the exit step installed by v7utilg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace diag {

void ReportFatalError();
std::string FormatCodeAddress(uint32_t address);
void WriteCoreDump();
void ReleaseLibraryHeap();

// Makes ReportFatalError the current exit step, keeping the one it replaces.
void InstallFatalErrorReport();

// The class label written before the error number ("DOS-Fehler #", ...).
std::string ErrorClassLabel(int number);
// The message text behind the address, "" when the number has none.
std::string ErrorMessageText(int number);
// The error line up to and including the message text: label, number,
// " bei ", address, message.
std::string ErrorLineText(int number, uint32_t address);
// The traceback line: each return address and a blank, then "* DOS *" when
// the walk reached the main program, or "..." when it stopped after 20.
std::string TracebackLineText(const std::vector<void*>& returnAddresses, bool reachedMain);

constexpr size_t kCoreDumpSize = 1048576;
}  // namespace diag
