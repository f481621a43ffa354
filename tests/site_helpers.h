// Shared pieces of the site tests: a box whose messages fall on chosen
// days (a gap, a year boundary, ISO week 53, a peer box named
// "../../evil"), recorded in a store, and readers of a built site.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/json_helpers.h"
#include "tests/support/run.h"

namespace sitetest {

using boxbuilder::Box;
using boxbuilder::Entry;
using testsupport::RunResult;
using testsupport::TempDir;

constexpr int kMinutesPerDay = 1440;

struct Date {
  int year, month, day;
};

// Monday 28.12.20 (ISO week 53 of 2020), Thursday 31.12.20, Friday 1.1.21
// (still week 53), Monday 4.1.21 (week 1), 9.1.21, then a gap to 3.2.21.
// PMs go to HB3, XY and "../../evil".
inline const std::vector<Date> kDays = {{2020, 12, 28}, {2020, 12, 31}, {2021, 1, 1},
                                        {2021, 1, 4},   {2021, 1, 9},   {2021, 2, 3}};
inline const char* const kSenders[] = {"XY", "K2", "AB", "HB3"};
inline const char* const kTargets[] = {"XY", "HB3", "../../evil"};

inline int16_t DayOf(const Date& d) { return boxbuilder::DayNumberOf(d.year, d.month, d.day); }

// Network, local messages and PMs on every day given; own box name and
// number offset tell boxes apart.
inline Box DaysBox(const std::vector<Date>& days, const std::string& own = "KORVAL", int seed = 0) {
  Box box;
  box.ownBoxName = own;
  box.userStatus = {' '};
  uint16_t no = 100;
  for (size_t k = 0; k < days.size(); ++k) {
    const int16_t day = DayOf(days[k]);
    for (int i = 0; i < 9; ++i) {
      const int exch =
          day * kMinutesPerDay + 300 + ((i + seed) * 97 + static_cast<int>(k) * 31) % 1100;
      const int minutes = 20 + ((i + seed) * (i + 3) * 41 + static_cast<int>(k) * 13) % 2500;
      const int w = exch - minutes;
      const char* sender = kSenders[(i + k) % 4];
      if (i % 4 == 3)
        box.publicBase.push_back(jsontest::Local(no, 'K', "Erika Beispiel", w / 1440, w % 1440,
                                                 exch / 1440, exch % 1440));
      else
        box.publicBase.push_back(jsontest::Net(no, std::string("Hans @ ") + sender, w / 1440,
                                               w % 1440, exch / 1440, exch % 1440));
      const int arrival = exch + 30 + (i * 53) % 600;
      box.personalBase.push_back(jsontest::Pm(no, 'K', kTargets[i % 3], w / 1440, w % 1440,
                                              exch / 1440, exch % 1440, arrival / 1440,
                                              arrival % 1440));
      ++no;
    }
  }
  return box;
}

inline std::string NowAfter(const Date& d) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT23:30", d.year, d.month, d.day);
  return text;
}

inline RunResult Korval(const std::string& cwd, const std::vector<std::string>& args,
                        const std::string& now) {
  return testsupport::RunProgram(KORVAL_BINARY, cwd, args, {{"KORVAL_NOW", now}});
}

// Both analyses of the box in dir recorded in the store, the clock after
// the last day.
inline void Record(const std::string& dir, const std::string& store, const Date& last,
                   const std::vector<std::string>& extra = {}) {
  for (const bool pms : {false, true}) {
    std::vector<std::string> args = {"/D:400", "--store=" + store};
    if (pms) args.insert(args.begin(), "/P");
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = Korval(dir, args, NowAfter(last));
    ASSERT_EQ(r.status, 0) << r.err;
  }
}

inline std::string Read(const std::string& path) { return testsupport::ReadFile(path); }

// The names in a directory, without the hidden ones.
inline std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    const bool companion = name.ends_with(".db-wal") || name.ends_with(".db-shm");
    if (name[0] != '.' && !companion) names.insert(name);
  }
  return names;
}

// Every file of a directory with its bytes.
inline std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    files[e.path().filename().string()] = Read(e.path().string());
  return files;
}

inline std::vector<std::string> Hrefs(const std::string& page) {
  std::vector<std::string> out;
  static const std::regex href("href=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), href); it != std::sregex_iterator();
       ++it)
    out.push_back((*it)[1]);
  return out;
}

// The href of the link with rel (prev, next) on a page; "" without one.
inline std::string Rel(const std::string& page, const std::string& rel) {
  const std::regex link("<a href=\"([^\"]*)\" rel=\"" + rel + "\">");
  std::smatch m;
  return std::regex_search(page, m, link) ? m[1].str() : "";
}

inline nlohmann::json Manifest(const std::string& dir) {
  return nlohmann::json::parse(Read(dir + "/site.json"));
}

inline std::set<std::string> ManifestPaths(const std::string& dir) {
  std::set<std::string> paths;
  const nlohmann::json manifest = Manifest(dir);
  for (const auto& p : manifest["pages"]) paths.insert(p["path"].get<std::string>());
  return paths;
}

// The pages reached from index.html by following links within the site.
inline std::set<std::string> Reachable(const std::string& dir) {
  std::set<std::string> seen = {"index.html"};
  std::vector<std::string> todo = {"index.html"};
  while (!todo.empty()) {
    const std::string page = todo.back();
    todo.pop_back();
    for (const std::string& h : Hrefs(Read(dir + "/" + page)))
      if (h.size() > 5 && h.compare(h.size() - 5, 5, ".html") == 0 && seen.insert(h).second &&
          std::filesystem::exists(dir + "/" + h))
        todo.push_back(h);
  }
  return seen;
}

// The section of a page with the id, as drawn.
inline std::string Section(const std::string& page, const std::string& id) {
  const size_t at = page.find("<section id=\"" + id + "\">");
  if (at == std::string::npos) return "";
  return page.substr(at, page.find("</section>", at) - at);
}

}  // namespace sitetest
