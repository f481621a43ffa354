// The merge's document reader and the merge on any bytes: the input is
// read as a document (head and whole); a document that reads is merged with
// itself and with the seed documents of its analysis, and what the merge
// writes as JSON must read again with the same messages, as every document
// KORVAL writes must merge again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "report/json.h"
#include "results/document.h"
#include "results/merge.h"
#include "results/sums.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A small document of each analysis, as KORVAL writes them.
const char* const kPublicDocument = R"({"program":"KORVAL","version":"V1.3","schema":2,
"analysis":"public","now":"2024-03-15T12:00",
"options":{"days":7,"block_hours":1,"week_filter":null,"listing":false},
"window":{"first":"2024-03-09","last":null},"box":{"name":"NORD","mark":"N"},
"boxes":[{"name":"NORD","mark":"N"}],
"coverage":{"walked":3,"evaluated":2,"skipped":{"deleted":1,"not_candidate":0,"no_arrival":0,
"no_written_time":0,"minute_out_of_range":0,"week_filter":0,"sender_box":0}},
"messages":{"columns":["kind","no","box","writer","written","exchanged","arrived","we","wa","ea","home"],
"rows":[["N",7,"XY","Sysop @ XY","2024-03-14T10:00","2024-03-15T01:00",null,null,900,null,0],
["L",8,"","Erika","2024-03-14T10:00",null,null,30,null,null,0]]}})";

const char* const kPmDocument = R"({"program":"KORVAL","version":"V1.3","schema":2,
"analysis":"pms","now":"2024-03-15T12:00",
"options":{"days":7,"block_hours":4,"week_filter":null,"listing":true},
"window":{"first":"2024-03-09","last":"2024-03-15"},"box":{"name":"NORD","mark":"N"},
"boxes":[{"name":"NORD","mark":"N"}],
"coverage":{"walked":1,"evaluated":1,"skipped":{"deleted":0,"not_candidate":0,"no_arrival":0,
"no_written_time":0,"minute_out_of_range":0,"week_filter":0,"sender_box":0}},
"messages":{"columns":["kind","no","box","writer","written","exchanged","arrived","we","wa","ea","home"],
"rows":[["P",9,"XY","Erika","2024-03-14T10:00","2024-03-14T11:00","2024-03-14T12:30",60,150,90,0]]}})";

results::Result ReadOrAbort(std::string_view text) {
  results::Stored stored;
  std::string error;
  Check(results::ReadStored(text, stored, error));
  return std::move(stored.Value);
}

size_t Unique(const results::Result& result) { return results::Merge({result}).Messages.size(); }

// Whether the counts of the inputs' merge fit 32 bits (else the merge is
// refused).
bool Fit(const std::vector<results::Result>& inputs) {
  results::Merger merger;
  for (const results::Result& in : inputs) {
    if (!merger.Fits(in)) return false;
    results::Result counts;
    counts.Counts = in.Counts;
    counts.MergedInputs = in.MergedInputs;
    counts.Duplicates = in.Duplicates;
    counts.Info = in.Info;
    merger.Add(std::move(counts));
  }
  return true;
}

// The merged result as its JSON document, read back.
void WriteAndReadAgain(const results::Result& merged) {
  const results::Sums sums = results::SumsOf(merged);
  const std::string text = korval::DocumentText(merged, sums.Public, sums.Pm);
  results::Stored again;
  std::string error;
  Check(results::ReadStored(text, again, error));
  Check(again.Value.Messages.size() == merged.Messages.size());
  Check(again.Value.Homes.size() == merged.Homes.size());
  for (size_t i = 0; i < merged.Messages.size(); ++i) {
    const results::Message &a = merged.Messages[i], &b = again.Value.Messages[i];
    Check(a.Kind == b.Kind && a.MsgNo == b.MsgNo && a.Box == b.Box && a.Writer == b.Writer &&
          a.WE == b.WE && a.WA == b.WA && a.EA == b.EA && a.Home == b.Home);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  results::Stored head;
  results::ReadStoredHead(bytes, head);
  results::Stored stored;
  std::string error;
  if (!results::ReadStored(bytes, stored, error)) {
    Check(!error.empty());
    return 0;
  }
  const results::Result& input = stored.Value;
  Check(input.Messages.size() == input.Counts.Evaluated);
  for (const results::Message& m : input.Messages) Check(m.Home < input.Homes.size());

  // With itself: every message twice, each counted once.
  const size_t unique = Unique(input);
  if (!Fit({input, input})) return 0;
  const results::Result twice = results::Merge({input, input});
  Check(twice.Messages.size() == unique);
  WriteAndReadAgain(twice);

  // With a document of another box of the same analysis.
  const bool pms = input.Info.Kind == results::Analysis::Pms;
  results::Result seed = ReadOrAbort(pms ? kPmDocument : kPublicDocument);
  const size_t seedMessages = seed.Messages.size();
  if (!Fit({seed, input})) return 0;
  const results::Result both = results::Merge({seed, input});
  Check(both.Messages.size() <= seedMessages + unique);
  Check(both.Messages.size() >= unique);
  WriteAndReadAgain(both);
  return 0;
}
