// The headers of a walk's texts, read and parsed ahead of it on worker
// threads. The walk itself stays sequential: it takes each header in index
// order, and reads a text itself whenever none was prepared for it.
#pragma once

#include "msgbase/header.h"
#include "msgbase/v7disk.h"

namespace korval::textahead {

// Which valid entries' texts the walk may ask for; called on the workers,
// so it may only read what stays unchanged during the walk.
using TextWanted = bool (*)(const v7disk::ParEntry& entry);

// Starts preparing the texts of the open base for a walk.
void Begin(TextWanted wanted);
// The header of the entry's text, when it was prepared from the bytes that
// the entry (its length already limited) names; valid until the next Take
// or End. nullptr: the caller reads the text itself.
const MsgHeader* Take(const v7disk::ParEntry* entry);
// Stops the workers and lets the prepared texts go.
void End();

}  // namespace korval::textahead
