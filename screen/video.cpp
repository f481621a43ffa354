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
constexpr const char* kOutermostText = "** ganz au\xE1" "en **";

bool statusLineOn = false;
std::string statusLine;
std::array<std::string, kStatusEntries> statusStack;
int16_t depth = 0;
ScreenSettingsRecord settings;

framework::TextVar videoText;
// Saved screen windows of the library; this program never fills them.
std::array<text::TextRef, kWindowSlots> windowTable{};
framework::ExitStep savedExitStep = nullptr;

void ShowStatusText(std::string_view s) {
  // Only a status line (StatusMode above 1) would show the text.
  if (!statusLineOn || !settings.StatusZeileMitFlimmern) return;
  std::string shown = text::LeftText(s, kStatusLineWidth);
  if (shown.size() < kStatusTextWidth) shown.resize(kStatusTextWidth, ' ');
  statusLine.replace(kStatusTextColumn - 1, kStatusTextWidth, shown, 0, kStatusTextWidth);
}

void ExitStep() {
  framework::ReinstateExitStep(savedExitStep);
  for (text::TextRef& entry : windowTable) text::DisposeText(entry);
}

}  // namespace

const ScreenSettingsRecord& ScreenSettings() { return settings; }

void PushStatusText(std::string_view s) {
  diag::RangeCheck(depth, 0, static_cast<int32_t>(kStatusEntries) - 1);
  statusStack[depth].assign(s.substr(0, std::min(s.size(), kStatusTextWidth)));
  ++depth;
  ShowStatusText(s);
}

void PopStatusText() {
  if (depth <= 0) return;
  --depth;
  // Dropping the outermost entry leaves nothing to show.
  ShowStatusText(depth > 0 ? std::string_view(statusStack[depth - 1]) : std::string_view());
}

void ResetStatusStack() {
  statusStack.fill(std::string());
  depth = 0;
  PushStatusText(kOutermostText);
}

int StatusDepth() { return depth; }

const std::string& StatusTop() {
  static const std::string kEmpty;
  return depth > 0 ? statusStack[depth - 1] : kEmpty;
}

void Start() {
  framework::RegisterModule("v7video");
  framework::RegisterText(videoText, false);
  for (text::TextRef& entry : windowTable) text::DisposeText(entry);
  savedExitStep = framework::InstallExitStep(&ExitStep);

  statusLine.assign(kStatusLineWidth, ' ');
  statusLine[kStatusSeparatorColumn - 1] = '\xB3';
  statusLineOn = kStatusMode > 1;
  ResetStatusStack();

  v7config::SetRequestingModule("v7video");
  settings.CheckFreeList = v7config::RequestBoolean("CheckFreeList", false);
  settings.StatusZeileMitFlimmern = v7config::RequestBoolean("StatusZeileMitFlimmern", true);
  settings.CheckSnow = v7config::RequestBoolean("CheckSnow", false);
  settings.UhrAnzeigen = v7config::RequestBoolean("UhrAnzeigen", true);
}

}  // namespace v7video
