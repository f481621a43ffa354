// The header reader on typical message texts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/benchbox.h"
#include "msgbase/header.h"

namespace {

// Texts as GetData hands them out: the bytes, then the end mark.
std::vector<std::string> RandomTexts(size_t count) {
  boxbuilder::Box box = boxbuilder::RandomBox(benchbox::kSeed, count, benchbox::Today(), 0,
                                              benchbox::kMinBytes, benchbox::kMaxBytes);
  std::vector<std::string> texts;
  for (const auto& e : box.publicBase) texts.push_back(e.text + '\x1a');
  return texts;
}

// Forwarded messages: the date comes from a forwarding line, and the two
// lines after the AN line are skipped.
std::vector<std::string> ForwardedTexts() {
  const std::string body(1500, 'x');
  return {
      "WEITERGEGEBEN VON: Uwe Klein @ K2 (Mo, 11.03.24 08:15)\rAN: ALLE\rBetreff Zeile\r\r"
      "VON: Petra Koch @ XY (So, 10.03.24 22:01)\rMID: <1234@XY>\rBOX: XY\r\r" +
          body + "\x1a",
      "KOPIERT VON: Klaus Meyer (Di, 12.03.24 12:00)\rAN: Hans Muster\r\rRID: <99@HH>\r"
      "WG.: Modem\rGATE: FIDO\rMIME: 1.0\rANTW: ja\rF-UP: TECHNIK\rABS.: Klaus\r\r" +
          body + "\x1a",
      "von   :  Erika Schmidt @ MUC   (Mi, 13.03.24 09:05)\r" + std::string(300, 'L') + "\r" +
          body + "\x1a",
  };
}

void ReadAll(benchmark::State& state, const std::vector<std::string>& texts) {
  size_t i = 0;
  int64_t days = 0;
  korval::MsgHeader header;
  for (auto _ : state) {
    // As the analyses read them: bounded by the text's end, one record.
    const auto* pos = reinterpret_cast<const unsigned char*>(texts[i].data());
    korval::ReadHeader(pos, pos + texts[i].size() - 1, header);
    days += header.WrittenDay;
    benchmark::DoNotOptimize(pos);
    benchmark::DoNotOptimize(header);
    if (++i == texts.size()) i = 0;
  }
  benchmark::DoNotOptimize(days);
  state.SetItemsProcessed(state.iterations());
}

void BM_ReadHeaderTypical(benchmark::State& state) {
  static const std::vector<std::string> texts = RandomTexts(512);
  ReadAll(state, texts);
}
BENCHMARK(BM_ReadHeaderTypical);

void BM_ReadHeaderForwarded(benchmark::State& state) {
  static const std::vector<std::string> texts = ForwardedTexts();
  ReadAll(state, texts);
}
BENCHMARK(BM_ReadHeaderForwarded);

// One line of a body, the unit every header line costs.
void BM_ReadTextLine(benchmark::State& state) {
  static const std::string text =
      "Hallo zusammen heute habe ich eine Frage zum Modem und der Sysop meint\r\x1a";
  for (auto _ : state) {
    const auto* pos = reinterpret_cast<const unsigned char*>(text.data());
    std::string line = korval::ReadTextLine(pos);
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() - 1));
}
BENCHMARK(BM_ReadTextLine);

}  // namespace
