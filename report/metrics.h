// The metrics file (--metrics=FILE): the result in the Prometheus text
// exposition format (version 0.0.4), for the node exporter's textfile
// collector. Gauges describe the window of the run or merge; a store adds
// the counters of every message it holds. Run times are in seconds.
#pragma once

#include <string>

#include "results/model.h"
#include "results/recorded.h"

namespace metrics {

// How many sending boxes get a histogram of their own; the others are
// added up under box="other".
constexpr size_t kTopBoxes = 20;

// The whole text. merge: the result is a merge (its run time is the latest
// input's, and absent where no input named one). recorded, where given,
// adds the store's histograms of the result's analysis.
std::string Text(const results::Result& result, bool merge, const results::Recorded* recorded);

// A label value as the format writes it between its quotes: code page 437
// turned into UTF-8, '\\', '"' and a line feed escaped, every other control
// byte shown as '?'.
std::string LabelValue(const std::string& cp437);

// Writes the text to file whole or not at all (mode 0644 under the umask);
// a failure ends the run through the fatal error report with its DOS error
// number.
void WriteFile(const std::string& file, const results::Result& result, bool merge,
               const results::Recorded* recorded);

}  // namespace metrics
