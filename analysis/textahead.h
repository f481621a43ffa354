// The read-ahead of one walk: the headers of the walk's texts, read and
// parsed ahead of it on worker threads. The walk itself stays sequential: it
// takes each header in index order, and reads a text itself whenever none
// was prepared for it.
//
// Lifetime: the walk makes its read-ahead once the base is open (after
// ResPar or OpenParAhead) and lets it go before the base changes or closes;
// one lives at a time. The workers and the memory for the texts come at
// Begin or the first Take and go with the object (on two cores the worker
// makes the job slots, and until they are made Take reads the text in place
// on the walk's thread). The exit chain stops the workers of the one that lives
// when the run ends, before the message base's files close.
//
// Threads: the constructor, Begin, Take and the destructor run on the walk's
// thread. The workers only read the base (v7disk's reads for threads, and
// on two cores texts in place through a v7disk::AheadView of their own)
// and call wanted and names. Stop may run on any thread, also on the walk's thread while
// it is inside Take (an end of the run raised there).
//
// Nothing here raises an error or ends the run: a text that could not be
// read or is not what the entry names is left to the walk, which reads it
// itself with the usual checks, so errors arise in index order as in a plain
// walk. When memory or threads are short, fewer texts (or none) are read
// ahead; on one core none are where the walk reads the texts in place.
#pragma once

#include <memory>

#include "msgbase/header.h"
#include "msgbase/v7disk.h"
#include "results/model.h"

namespace korval {

class TextAhead {
 public:
  // Which valid entries' texts the walk may ask for; called on the workers,
  // so it may only read what stays unchanged during the walk.
  using TextWanted = bool (*)(const v7disk::ParEntry& entry);

  // What a walk that keeps its messages takes of a text besides the
  // header: the peer box and writer as names, and whether the writer names
  // a VolpNet box. Made from the header on the thread that parsed it, while
  // the header is in that core's cache (the walk then reads none of its
  // texts); called on the workers, so it may only read the header.
  struct TextNames {
    results::Name Box;
    results::Name Writer;
    bool FromVolpNet = false;
  };
  using NameText = void (*)(const MsgHeader& header, TextNames& names);

  // Prepares the texts of the open base that wanted names; with names also
  // their names.
  explicit TextAhead(TextWanted wanted, NameText names = nullptr);
  // Stops the workers and lets the prepared texts go.
  ~TextAhead();
  TextAhead(const TextAhead&) = delete;
  TextAhead& operator=(const TextAhead&) = delete;

  // The header of the entry's text, when it was prepared from the bytes that
  // the entry (its length already limited) names; valid until the next Take
  // or the end of the object. nullptr: the caller reads the text itself.
  // With names, *names receives the names made with the header (as long
  // valid), or nullptr where none were made.
  const MsgHeader* Take(const v7disk::ParEntry* entry, const TextNames** names = nullptr);

  // Starts the workers on the first entries of the index now, before the
  // walk takes a header (it may still be busy with other work, such as the
  // exchange log's scan); a walk that begins further on starts anew there.
  void Begin();

  // True where texts are read ahead on workers (two cores and more).
  static bool ReadsAhead();

  // Stops the workers (the walk's thread reads what is left itself). Safe
  // more than once and from any thread; the exit chain's step calls it.
  void Stop();

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;  // nullptr: nothing is read ahead
};

}  // namespace korval
