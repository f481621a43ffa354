// The net matrix as a text table: W->A of network messages by sender box
// (rows) and receiving box (columns), count and median in hours.
#pragma once

#include "results/model.h"

namespace korval {

// Writes the table of a result on the standard output (nothing for
// personal messages).
void WriteNetMatrixText(const results::Result& result);

}  // namespace korval
