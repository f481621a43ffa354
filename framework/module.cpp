// Module framework: module log, file and text registries, the console texts
// and the framework's own module start.
#include "framework/module.h"

#include <array>
#include <string>

#include "config/config.h"
#include "framework/paths.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/doserror.h"
#include "platform/files.h"
#include "platform/process.h"
#include "runtime/exitchain.h"
#include "runtime/runtime.h"
#include "util/text.h"

namespace framework {

namespace {

constexpr int32_t kFileSlots = 15;
constexpr int32_t kTextSlots = 10;

struct FileSlot {
  platform::RecordFile* file = nullptr;
  bool flag = false;
};
struct TextSlot {
  TextVar* text = nullptr;
  bool flag = false;
};

// The module's state: the registries of files and texts, the settings,
// the console texts and the exit step it chained in front of.
struct FrameworkState {
  std::array<FileSlot, kFileSlots> fileRegistry;
  std::array<TextSlot, kTextSlots> textRegistry;
  int32_t fileCount = 0;
  int32_t textCount = 0;

  bool modulDebug = false;
  bool checkBreak = false;
  uint32_t previousTicks = 0;

  TextVar consoleText;
  TextVar consoleText2;
  TextVar unopenedText;  // first target of the I/O error report, never opened
  TextVar spareText;     // registered for the library, never opened

  ExitStep savedExitStep = nullptr;
};
FrameworkState state;

void OnBreak() { diag::EndRun(255); }

void CloseText(TextVar& text) { text.open = false; }

}  // namespace

bool ModulDebug() { return state.modulDebug; }
bool CheckBreak() { return state.checkBreak; }

void RegisterModule(std::string_view name) {
  if (!state.modulDebug) return;
  const uint32_t ticks = platform::TickCount();
  const int32_t shown = state.previousTicks != 0 ? static_cast<int32_t>(ticks - state.previousTicks)
                                                 : static_cast<int32_t>(ticks);
  state.previousTicks = ticks;
  ConsoleTextWriteLine("Init module " + std::string(name) + " at " + text::IntText(shown));
}

void RegisterFile(platform::RecordFile& file, bool flag) {
  ++state.fileCount;
  diag::RangeCheck(state.fileCount, 1, kFileSlots);
  state.fileRegistry[state.fileCount - 1] = FileSlot{&file, flag};
  file.Close();
}

void RegisterText(TextVar& text, bool flag) {
  ++state.textCount;
  diag::RangeCheck(state.textCount, 1, kTextSlots);
  state.textRegistry[state.textCount - 1] = TextSlot{&text, flag};
  text = TextVar{};
}

void ConsoleTextWrite(std::string_view text) {
  if (!state.consoleText.open) diag::IoCheck(platform::kFileNotOpen);
  diag::IoCheck(platform::Write(platform::Stream::Console, text));
}

void ConsoleTextWriteLine(std::string_view text) {
  ConsoleTextWrite(std::string(text) + "\n");
  diag::IoCheck(platform::Flush(platform::Stream::Console));
}

void OpenConsoleTexts() {
  state.consoleText.open = true;
  state.consoleText2.open = true;
}

bool ConsoleTextOpen() { return state.consoleText.open; }

void ModuleExit() {
  ReinstateExitStep(state.savedExitStep);
  platform::Flush(platform::Stream::Console);  // a close error is ignored
  CloseText(state.consoleText);
  CloseText(state.unopenedText);
  CloseText(state.consoleText2);
}

void Start() {
  RegisterFile(VolpVarFile(), true);
  RegisterText(state.unopenedText, false);
  RegisterText(state.consoleText, false);
  RegisterText(state.consoleText2, false);
  RegisterText(state.spareText, true);
  state.savedExitStep = InstallExitStep(&ModuleExit);

  v7config::SetRequestingModule("framework");
  state.modulDebug = v7config::RequestBoolean("ModulDebug", false);

  PathStep();

  OpenConsoleTexts();

  v7config::SetRequestingModule("framework");
  state.checkBreak = v7config::RequestBoolean("CheckBreak", false);
  platform::SetBreakHandler(state.checkBreak ? &OnBreak : nullptr);

  ReadVolpVar();
}

}  // namespace framework
