// Module framework: module log, file registries, console texts, start.
#pragma once

#include <string_view>

namespace platform {
class RecordFile;
}

namespace framework {

// A text file variable as the registry knows it.
struct TextVar {
  bool open = false;
};

// The module start: registers VOLPVAR.DAT's file and the four texts,
// installs ModuleExit, reads ModulDebug, the paths (framework/paths.h) and
// CheckBreak, opens the console texts and reads VOLPVAR.DAT.
void Start();

// The module log: with ModulDebug, "Init module NAME at T" on ConsoleText,
// T the timer ticks since the previous entry (the first: since midnight);
// nothing otherwise.
void RegisterModule(std::string_view name);
// Registers a module's file and closes it (not open afterwards). The
// registry keeps flag with the entry, as the module starts pass it (true
// for VOLPVAR.DAT, the utility and group files, false for the message
// bases); nothing in this program reads it back. The 16th file ends the
// run with error 201. file must outlive the run.
void RegisterFile(platform::RecordFile& file, bool flag);
// The same for a text variable (not open afterwards); the 11th text ends
// the run with error 201.
void RegisterText(TextVar& text, bool flag);

// The configuration variable ModulDebug: the module log is written.
bool ModulDebug();
// The configuration variable CheckBreak: Ctrl-Break (SIGINT) ends the run
// with exit code 255; without it the break is ignored.
bool CheckBreak();

// ConsoleText: the console device, which reaches the terminal even when the
// standard output is redirected. Every write is I/O-checked (a failed one
// ends the run through the fatal error report); a line is flushed at once.
void ConsoleTextWrite(std::string_view text);
void ConsoleTextWriteLine(std::string_view text = {});

// Opens ConsoleText and ConsoleText2 on the console (a step of Start).
void OpenConsoleTexts();
// True while ConsoleText is open (between Start and ModuleExit); a write
// to it before or after is error 103.
bool ConsoleTextOpen();

// The last step of the exit chain: closes the console texts.
void ModuleExit();

}  // namespace framework
