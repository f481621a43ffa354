// The request file: every request of the run with its value and default,
// a dashed line where the requesting module changes, the files read and
// the reports. It is a diagnostic aid: when it cannot be written the run
// goes on without it.
#include <memory>
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/internal.h"
#include "config/state.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "util/conout.h"
#include "util/text.h"

namespace v7config {

namespace detail {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kDashes = ";-------------------------------------";

std::string FailureReason(int dosError) {
  switch (dosError) {
    case 2: return "File nicht gefunden";
    case 3: return "Pfad nicht gefunden";
    case 5: return "Zugriff verweigert";
    case 101: return "Platte voll?";
    default: return "DOS-Fehler " + text::IntText(dosError);
  }
}

// The request file cannot be created or written: the console gets one line
// (at the first failure) and the run goes on without it.
void DropRequestFile(int dosError) {
  Phase& phase = ThePhase();
  phase.requestFileOn = false;
  if (phase.requestFile) phase.requestFile->Close();
  if (phase.requestFileDropped) return;
  phase.requestFileDropped = true;
  conout::WriteLine(std::string(kMessagePrefix) + "Request-File <" + internal::RequestFilePath() +
                    "> nicht geschrieben: " + FailureReason(dosError));
}

}  // namespace

void RequestWrite(std::string_view s) {
  Phase& phase = ThePhase();
  if (!phase.requestFileOn) return;
  if (const int error = phase.requestFile->Write(s); error != 0) DropRequestFile(error);
}

void RequestEndLine() { RequestWrite(kLineEnd); }

void RequestWriteLine(std::string_view s) {
  RequestWrite(s);
  RequestEndLine();
}

void ModuleCheck(std::string_view identity) {
  Phase& phase = ThePhase();
  if (phase.rememberedModule && *phase.rememberedModule == identity) return;
  phase.rememberedModule = std::string(identity);
  if (phase.requestFileOn) RequestWriteLine(std::string("; ") + (kDashes + 1));
}

void SetUpRequestFile() {
  Phase& phase = ThePhase();
  const bool wanted = RequestBoolean("ConfigRequestFile", true);
  if (!wanted || TheSettings().requestFileOff) return;
  phase.requestFile = std::make_unique<platform::TextWriter>();
  if (const int error = phase.requestFile->Create(internal::RequestFilePath()); error != 0) {
    DropRequestFile(error);
    return;
  }
  phase.requestFileOn = true;
  std::string scratch;
  RequestString(scratch, kLineCapacity, "ConfigFile", "");
  for (size_t i = 0; i <= phase.fileCount; ++i) RequestWriteLine(";*** File " + phase.fileList[i]);
  for (size_t i = 1; i <= phase.includeCount; ++i)
    RequestWriteLine(";*** Include " + phase.includeList[i]);
  RequestBoolean("ConfigRequestFile", true);
}

void NoteOverrides() {
  for (const Override& o : TheSettings().overrides)
    RequestWriteLine(";*** " + o.source + ": " + o.shown + " := " + o.value);
}

void CloseRequestFile() {
  Phase& phase = ThePhase();
  phase.requestFileOn = false;
  if (!phase.requestFile || !phase.requestFile->IsOpen()) return;
  if (const int error = phase.requestFile->Close(); error != 0) DropRequestFile(error);
}

// Draws the section title into the dashed line.
void WriteSectionHeading(std::string_view title) {
  constexpr size_t kHeadingTitleMax = 37;
  const std::string t = Cut(title, kHeadingTitleMax);
  RequestWriteLine(";");
  RequestWriteLine(std::string(kDashes).substr(0, 38 - t.size()) + t + "-");
}

}  // namespace detail

// Without a current directory the name stays as given, and its creation fails.
std::string internal::RequestFilePath() {
  return platform::CurrentDirectory().value_or(std::string()) + detail::ProgramBaseName() + ".Req";
}

}  // namespace v7config
