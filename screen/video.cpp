// Module v7video: the screen settings and the status-text stack. The status
// line is switched off (StatusMode 1), so nothing is ever drawn in the top
// row; the stack still works for the operations that push and drop texts.
#include "screen/video.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "config/config.h"
#include "framework/module.h"
#include "runtime/exitchain.h"
#include "runtime/runtime.h"
#include "util/text.h"

namespace v7video {

namespace {

constexpr uint8_t kStatusMode = 1;
constexpr size_t kStatusEntries = 11;
constexpr size_t kStatusTextWidth = 26;
constexpr size_t kStatusLineWidth = 80;
constexpr size_t kStatusSeparatorColumn = 70;
constexpr size_t kStatusTextColumn = 41;
constexpr size_t kWindowSlots = 10;
constexpr const char* kOutermostText =
    "** ganz au\xE1"
    "en **";

// The module's state: the status line and its stack of texts, the screen
// settings, its text output and the exit step it chained in front of.
struct VideoState {
  bool statusLineOn = false;
  std::string statusLine;
  std::array<std::string, kStatusEntries> statusStack;
  int16_t depth = 0;
  ScreenSettingsRecord settings;

  framework::TextVar videoText;
  // Saved screen windows of the library; this program never fills them.
  std::array<text::TextRef, kWindowSlots> windowTable{};
  framework::ExitStep savedExitStep = nullptr;
};
VideoState state;

void ShowStatusText(std::string_view s) {
  // Only a status line (StatusMode above 1) would show the text.
  if (!state.statusLineOn || !state.settings.StatusZeileMitFlimmern) return;
  std::string shown = text::LeftText(s, kStatusLineWidth);
  if (shown.size() < kStatusTextWidth) shown.resize(kStatusTextWidth, ' ');
  state.statusLine.replace(kStatusTextColumn - 1, kStatusTextWidth, shown, 0, kStatusTextWidth);
}

void ExitStep() {
  framework::ReinstateExitStep(state.savedExitStep);
  for (text::TextRef& entry : state.windowTable) text::DisposeText(entry);
}

}  // namespace

const ScreenSettingsRecord& ScreenSettings() { return state.settings; }

void PushStatusText(std::string_view s) {
  diag::RangeCheck(state.depth, 0, static_cast<int32_t>(kStatusEntries) - 1);
  state.statusStack[state.depth].assign(s.substr(0, std::min(s.size(), kStatusTextWidth)));
  ++state.depth;
  ShowStatusText(s);
}

void PopStatusText() {
  if (state.depth <= 0) return;
  --state.depth;
  // Dropping the outermost entry leaves nothing to show.
  ShowStatusText(state.depth > 0 ? std::string_view(state.statusStack[state.depth - 1])
                                 : std::string_view());
}

void ResetStatusStack() {
  state.statusStack.fill(std::string());
  state.depth = 0;
  PushStatusText(kOutermostText);
}

int StatusDepth() { return state.depth; }

const std::string& StatusTop() {
  static const std::string kEmpty;
  return state.depth > 0 ? state.statusStack[state.depth - 1] : kEmpty;
}

void Start() {
  framework::RegisterModule("v7video");
  framework::RegisterText(state.videoText, false);
  for (text::TextRef& entry : state.windowTable) text::DisposeText(entry);
  state.savedExitStep = framework::InstallExitStep(&ExitStep);

  state.statusLine.assign(kStatusLineWidth, ' ');
  state.statusLine[kStatusSeparatorColumn - 1] = '\xB3';
  state.statusLineOn = kStatusMode > 1;
  ResetStatusStack();

  v7config::SetRequestingModule("v7video");
  state.settings.CheckFreeList = v7config::RequestBoolean("CheckFreeList", false);
  state.settings.StatusZeileMitFlimmern = v7config::RequestBoolean("StatusZeileMitFlimmern", true);
  state.settings.CheckSnow = v7config::RequestBoolean("CheckSnow", false);
  state.settings.UhrAnzeigen = v7config::RequestBoolean("UhrAnzeigen", true);
}

}  // namespace v7video
