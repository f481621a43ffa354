// The long options that shape the frame of a run, handed to the modules
// before they start.
#pragma once

namespace korval {

// Answers --help and --version (both end the run, before any configuration
// is read); sets the output character set, the quiet console, the
// configuration file, the box directory and the check's end.
void SetUpFromLongOptions();

// The long options' part of the --help text, on the main text output.
void WriteLongOptionsHelp();

}  // namespace korval
