// Module framework: module log, file registries, console texts, start.
#pragma once

#include <string_view>

namespace platform { class RecordFile; }

namespace framework {

// A text file variable as the registry knows it.
struct TextVar {
  bool open = false;
};

void Start();

void RegisterModule(std::string_view name);
void RegisterFile(platform::RecordFile& file, bool flag);
void RegisterText(TextVar& text, bool flag);

bool ModulDebug();
bool CheckBreak();

// ConsoleText: the console device, which reaches the terminal even when the
// standard output is redirected. Every write is I/O-checked.
void ConsoleTextWrite(std::string_view text);
void ConsoleTextWriteLine(std::string_view text = {});

// Opens ConsoleText and ConsoleText2 on the console (a step of Start).
void OpenConsoleTexts();
bool ConsoleTextOpen();

// The last step of the exit chain: closes the console texts.
void ModuleExit();

}  // namespace framework
