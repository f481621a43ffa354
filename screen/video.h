// Module v7video: screen settings and the status-text stack.
#pragma once

#include <string>
#include <string_view>

namespace v7video {

// The configuration variables of the same names, read by Start.
struct ScreenSettingsRecord {
  bool CheckFreeList = false;
  bool StatusZeileMitFlimmern = true;
  bool CheckSnow = false;
  bool UhrAnzeigen = true;
};
// The settings as Start read them; the defaults before. Valid to the end.
const ScreenSettingsRecord& ScreenSettings();

// The module start: registers the module and its text, installs the exit
// step that frees the window table, resets the status stack, reads the
// screen settings.
void Start();
// Pushes the first 26 characters of text onto the status stack (11
// entries, the outermost one among them); a push onto a full stack ends
// the run with error 201. No status line shows it on this platform.
void PushStatusText(std::string_view text);
// Drops the top entry; nothing on an empty stack.
void PopStatusText();
// Clears the stack and pushes the outermost entry "** ganz au\xE1en **".
void ResetStatusStack();
// The number of entries on the stack (1 after ResetStatusStack).
int StatusDepth();
// The top entry, "" on an empty stack; valid until the next push or pop.
const std::string& StatusTop();

}  // namespace v7video
