// Module v7video: screen settings and the status-text stack.
#pragma once

#include <string>
#include <string_view>

namespace v7video {

struct ScreenSettingsRecord {
  bool CheckFreeList = false;
  bool StatusZeileMitFlimmern = true;
  bool CheckSnow = false;
  bool UhrAnzeigen = true;
};
const ScreenSettingsRecord& ScreenSettings();

void Start();
void PushStatusText(std::string_view text);
void PopStatusText();
// Clears the stack and pushes the outermost entry "** ganz au\xE1en **".
void ResetStatusStack();
int StatusDepth();
const std::string& StatusTop();

}  // namespace v7video
