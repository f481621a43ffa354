// korval --site end to end: a store of days with a gap, a year boundary
// and ISO week 53 becomes a site whose every page is reachable and listed,
// whose windows show what the merge of that window shows, that an update
// rewrites as a full build would and that a kill at any moment leaves
// usable; a box named "../../evil" stays inside DIR; refused directories
// are left as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "tests/site_helpers.h"

namespace {

using namespace sitetest;

// A box with the days recorded in dir/s.db.
struct Recorded {
  // Must stay declared before store, whose initialiser builds its path from it.
  TempDir dir;
  std::string store;
  // The days must not be empty, as the last one sets the clock of the recording run.
  explicit Recorded(const std::vector<Date>& days = kDays) : store(dir / "s.db") {
    boxbuilder::WriteBox(DaysBox(days), dir.path());
    Record(dir.path(), store, days.back());
  }
  // Runs in the box's directory, so "s.db" and the site are relative names. The clock is always
  // that of the last of kDays; a test that records a later day has to call Korval or SiteOf with
  // its own date.
  RunResult Site(const std::string& site) const {
    return Korval(dir.path(), {"--merge", "s.db", "--site=" + site}, NowAfter(kDays.back()));
  }
};

// Holds three views of the site against each other: the files on the disk, the entries of the
// manifest and the pages found by following links. Because whole sets are compared, a page without
// an entry fails as surely as an entry without a page.
TEST(Site, EveryPageListedReachableAndEveryLinkResolves) {
  Recorded box;
  const RunResult r = box.Site("site");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string site = box.dir / "site";
  std::set<std::string> pages = Names(site);
  // The style sheet and the manifest itself are files of the site but not pages, and the manifest
  // does not list them.
  pages.erase("site.css");
  pages.erase("site.json");
  EXPECT_EQ(ManifestPaths(site), pages);
  EXPECT_EQ(Reachable(site), pages);
  for (const std::string& page : pages)
    for (const std::string& href : Hrefs(Read(site + "/" + page)))
      EXPECT_TRUE(std::filesystem::exists(site + "/" + href)) << page << " -> " << href;
  // Both analyses, every kind of period, peer boxes of both.
  for (const char* page : {"index.html", "index-pms.html", "public-2020.html",
                           "public-2021-01.html", "public-2020-W53.html", "public-2021-01-04.html",
                           "pms-2021-W01.html", "public-box-XY.html", "pms-box-HB3.html"})
    EXPECT_TRUE(pages.count(page)) << page;
  // Years and peer boxes show the trend by month and by week, months by week.
  for (const char* page : {"public-2021.html", "public-box-XY.html", "pms-box-HB3.html"}) {
    const std::string text = Read(site + "/" + page);
    EXPECT_NE(text.find("<h2>Verlauf nach Monat</h2>"), std::string::npos) << page;
    EXPECT_NE(text.find("<h2>Verlauf nach Woche</h2>"), std::string::npos) << page;
  }
  EXPECT_NE(Read(site + "/public-2021-01.html").find("<h2>Verlauf nach Woche</h2>"),
            std::string::npos);
  const nlohmann::json manifest = Manifest(site);
  for (const auto& entry : manifest["pages"]) {
    const std::string kind = entry["kind"];
    // Only pages tied to a period have a start date; the indexes, the peer boxes and the net page
    // must carry null there, and no other kind may.
    EXPECT_EQ(entry["from"].is_null(), kind == "index" || kind == "box" || kind == "net") << entry;
    EXPECT_EQ(entry["digest"].get<std::string>().size(), 16u);
  }
  // A second build of the unchanged store still counts all pages in its message but writes just
  // three files. If this number grows, pages are being rewritten although nothing in them changed.
  const RunResult same = box.Site("site");
  EXPECT_EQ(same.status, 0);
  EXPECT_NE(same.err.find(": " + std::to_string(pages.size()) + " Seiten, 3 Dateien geschrieben"),
            std::string::npos)
      << same.err;
}

TEST(Site, LinkcheckerFindsNothingBroken) {
  if (!std::filesystem::exists("/usr/bin/linkchecker")) GTEST_SKIP() << "linkchecker missing";
  Recorded box;
  ASSERT_EQ(box.Site("site").status, 0);
  // linkchecker run as root reads as nobody.
  std::filesystem::permissions(
      box.dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                          std::filesystem::perms::others_exec);
  const RunResult check = testsupport::RunProgram(
      "/usr/bin/linkchecker", box.dir.path(),
      {"--no-status", "--no-warnings", "-o", "text", box.dir / "site/index.html"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find(" 0 errors found"), std::string::npos) << check.out;
}

TEST(Site, PreviousAndNextSkipPeriodsWithoutData) {
  Recorded box;
  ASSERT_EQ(box.Site("site").status, 0);
  const std::string site = box.dir / "site";
  // An empty prev or next stands for a page without that link, as at either end of the data.
  struct Case {
    const char* page;
    const char* prev;
    const char* next;
  };
  // The weeks follow ISO 8601: 28.12.20 to 3.1.21 is week 53 of 2020, the 4th and the 9th of
  // January lie in week 1 and 3.2.21 lies in week 5. So week 1 links straight to week 5, across
  // three weeks without data.
  const Case cases[] = {
      {"public-2020-12-28.html", "", "public-2020-12-31.html"},
      {"public-2020-12-31.html", "public-2020-12-28.html", "public-2021-01-01.html"},  // year
      {"public-2021-01-04.html", "public-2021-01-01.html", "public-2021-01-09.html"},  // gap
      {"public-2021-01-09.html", "public-2021-01-04.html", "public-2021-02-03.html"},
      {"public-2021-02-03.html", "public-2021-01-09.html", ""},
      {"public-2020-W53.html", "", "public-2021-W01.html"},
      {"public-2021-W01.html", "public-2020-W53.html", "public-2021-W05.html"},
      {"public-2021-01.html", "public-2020-12.html", "public-2021-02.html"},
      {"public-2021.html", "public-2020.html", ""},
      {"pms-2021-W05.html", "pms-2021-W01.html", ""},
  };
  for (const Case& c : cases) {
    const std::string page = Read(site + "/" + c.page);
    EXPECT_EQ(Rel(page, "prev"), c.prev) << c.page;
    EXPECT_EQ(Rel(page, "next"), c.next) << c.page;
  }
  // Week 53 holds 1.1.21; its page links up to the month and year of its
  // first day with data, the day to its week.
  const std::string week = Read(site + "/public-2020-W53.html");
  // The week's first day with data is 28.12.20, so it links up to December and 2020 although it
  // also holds 1.1.21.
  for (const char* href : {"public-2020-12.html", "public-2020.html", "index.html",
                           "public-2020-12-28.html", "public-2021-01-01.html"})
    EXPECT_NE(week.find(std::string("href=\"") + href + "\""), std::string::npos) << href;
  EXPECT_NE(Read(site + "/public-2021-01-01.html").find("href=\"public-2020-W53.html\""),
            std::string::npos);
  // A day without messages gets no page at all, rather than an empty one that the links skip.
  EXPECT_FALSE(std::filesystem::exists(site + "/public-2021-01-02.html"));
}

TEST(Site, AWindowsPageShowsTheFiguresOfThatWindowsMerge) {
  Recorded box;
  ASSERT_EQ(box.Site("site").status, 0);
  struct Case {
    const char* page;
    const char* from;
    const char* to;
    bool pms;
  };
  // One day and one month of the public analysis and one month of the PMs; from and to are both
  // inclusive, so a day is a window with the same date twice.
  for (const Case& c : {Case{"public-2021-01-04.html", "2021-01-04", "2021-01-04", false},
                        Case{"public-2020-12.html", "2020-12-01", "2020-12-31", false},
                        Case{"pms-2021-01.html", "2021-01-01", "2021-01-31", true}}) {
    std::vector<std::string> args = {"--merge", "s.db", std::string("--from=") + c.from,
                                     std::string("--to=") + c.to, "--html=w.html"};
    if (c.pms) args.push_back("/P");
    ASSERT_EQ(Korval(box.dir.path(), args, NowAfter(kDays.back())).status, 0);
    const std::string merged = Read(box.dir / "w.html");
    const std::string page = Read(box.dir / "site" + "/" + c.page);
    for (const char* id : {"figures", "distribution", "boxes", "hours"}) {
      // Section gives an empty text for a part it does not find. Without this check two pages that
      // both lack the part would compare as equal.
      ASSERT_NE(Section(merged, id), "") << c.page << " " << id;
      // Only these sections are compared, not the whole pages, since a page of the site also
      // carries its links to other periods.
      EXPECT_EQ(Section(page, id), Section(merged, id)) << c.page << " " << id;
    }
  }
}

// The year pages of a store are drawn from its database's figures, those of
// documents from their messages: the same runs give the same site.
TEST(Site, AStoresSiteIsTheSiteOfTheSameRunsDocuments) {
  TempDir dir;
  boxbuilder::WriteBox(DaysBox(kDays), dir.path());
  // Each run writes its messages to the store and prints the same result as JSON, so both sites
  // below are built from the same two runs.
  for (const bool pms : {false, true}) {
    std::vector<std::string> args = {"/D:400", "--store=s.db", "--json"};
    if (pms) args.insert(args.begin(), "/P");
    const RunResult r = Korval(dir.path(), args, NowAfter(kDays.back()));
    ASSERT_EQ(r.status, 0) << r.err;
    testsupport::WriteFile(dir / (pms ? "pms.json" : "public.json"), r.out);
  }
  // The number of inputs tells the two apart: the one store goes to "store", the two documents go
  // to "documents".
  for (const std::vector<std::string>& inputs :
       {std::vector<std::string>{"s.db"}, std::vector<std::string>{"public.json", "pms.json"}}) {
    std::vector<std::string> args = {"--merge"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.push_back(inputs.size() == 1 ? "--site=store" : "--site=documents");
    const RunResult r = Korval(dir.path(), args, NowAfter(kDays.back()));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::map<std::string, std::string> store = Contents(dir / "store");
  // What a store's site keeps for its next update; documents have none.
  EXPECT_EQ(store.erase(".korval-state"), 1u);
  // Makes sure that there are year pages of both analyses to compare, as these are the ones drawn
  // in two different ways.
  EXPECT_TRUE(store.count("public-2020.html") && store.count("public-2021.html") &&
              store.count("pms-2021.html"));
  EXPECT_EQ(store, Contents(dir / "documents"));
}

TEST(Site, AnUpdateWritesWhatAFullBuildWrites) {
  std::vector<Date> days = kDays;
  Recorded box(days);
  ASSERT_EQ(box.Site("site").status, 0);
  // One more day: the run records it and updates the site.
  days.push_back({2021, 2, 4});
  // The box is written again with all its days and the new one, and recorded into the same store,
  // before the run that updates the site.
  boxbuilder::WriteBox(DaysBox(days), box.dir.path());
  Record(box.dir.path(), box.store, days.back());
  const RunResult update =
      Korval(box.dir.path(), {"/D:2", "--store=s.db", "--site=site"}, NowAfter(days.back()));
  ASSERT_EQ(update.status, 0) << update.err;
  // The match holds iterators into update.err, not copies, so update has to outlive it; the lambda
  // only serves to make the result const.
  const std::smatch written = [&] {
    std::smatch m;
    std::regex_search(update.err, m, std::regex("Seiten, ([0-9]+) Dateien geschrieben"));
    return m;
  }();
  ASSERT_FALSE(written.empty()) << update.err;
  // The bound shows that this was an update: a build that wrote every page again would give the
  // right bytes too, but many more files.
  EXPECT_LE(std::stoi(written[1]), 20);
  ASSERT_EQ(
      Korval(box.dir.path(), {"--merge", "s.db", "--site=full"}, NowAfter(days.back())).status, 0);
  EXPECT_EQ(Contents(box.dir / "site"), Contents(box.dir / "full"));
  EXPECT_TRUE(std::filesystem::exists(box.dir / "site/public-2021-02-04.html"));
  // The day that used to be the last has no new messages, yet its page must change, because it
  // gains a link to the next day.
  EXPECT_EQ(Rel(Read(box.dir / "site/public-2021-02-03.html"), "next"), "public-2021-02-04.html");
}

// A message of 4.1.21 recorded late, on a later run (the middle of the
// store: its week, month and year and their neighbours stay).
void AddLateMessage(Recorded& box) {
  Box late = DaysBox(kDays);
  // Counts in minutes since day 0, so that the times before and after it may cross midnight:
  // dividing by 1440 gives the day, the remainder the minute. Minute 700 is 11:40; 95 minutes
  // earlier is 10:05, when the public message was written.
  const int exch = DayOf({2021, 1, 4}) * kMinutesPerDay + 700;
  late.publicBase.push_back(jsontest::Net(300, "Hans @ K2", (exch - 95) / 1440, (exch - 95) % 1440,
                                          exch / 1440, exch % 1440));
  // The PM is written at 10:50, exchanged at 11:40 and arrives at 12:20, all on 4.1.21.
  late.personalBase.push_back(jsontest::Pm(300, 'K', "XY", (exch - 50) / 1440, (exch - 50) % 1440,
                                           exch / 1440, exch % 1440, (exch + 40) / 1440,
                                           (exch + 40) % 1440));
  boxbuilder::WriteBox(late, box.dir.path());
  Record(box.dir.path(), box.store, kDays.back());
}

// A message recorded late on a day in the middle of the store (the box
// had not exchanged it yet at the first run): the update notices the old
// day and its periods and peer boxes, and writes what a full build writes.
TEST(Site, AnUpdateAfterAnOldDayGotAMessageWritesWhatAFullBuildWrites) {
  Recorded box;
  ASSERT_EQ(box.Site("site").status, 0);
  // The bytes before the late message, needed to show below which pages changed and which did not.
  const std::map<std::string, std::string> before = Contents(box.dir / "site");
  AddLateMessage(box);
  ASSERT_EQ(box.Site("site").status, 0);
  ASSERT_EQ(box.Site("full").status, 0);
  const std::map<std::string, std::string> after = Contents(box.dir / "site");
  EXPECT_EQ(after, Contents(box.dir / "full"));
  // Being equal to a full build would not reveal a late message that both builds missed; these
  // pages must therefore differ from before. Both analyses are covered, and so is the page of K2,
  // a box the message names.
  for (const char* page : {"public-2021-01-04.html", "public-2021-W01.html", "public-2021-01.html",
                           "public-box-K2.html", "pms-2021-01-04.html", "pms-box-XY.html"})
    EXPECT_NE(after.at(page), before.at(page)) << page;
  // 9.1.21 shares its week, month and year with the changed day, but its own page has to stay the
  // same to the byte.
  EXPECT_EQ(after.at("public-2021-01-09.html"), before.at("public-2021-01-09.html"));
}

TEST(Site, ADamagedManifestOrAMissingPageIsWrittenAgain) {
  Recorded box;
  ASSERT_EQ(box.Site("full").status, 0);
  const std::map<std::string, std::string> full = Contents(box.dir / "full");
  // Four kinds of damage: broken JSON with entries of the wrong type, valid JSON that is an array
  // instead of an object, 200000 open brackets that would exhaust the stack of a parser recursing
  // without a limit, and bytes that are not UTF-8.
  for (const std::string& manifest :
       {std::string("{\"pages\": [{\"path\": 5}, 3]"), std::string("[]"), std::string(200000, '['),
        std::string("\xff\xfe")}) {
    ASSERT_EQ(box.Site("site").status, 0);
    testsupport::WriteFile(box.dir / "site/site.json", manifest);
    // Besides the manifest, one page is missing and one is there that no build wrote. Equality
    // with the full site asks for the first to come back and the second to go.
    std::filesystem::remove(box.dir / "site/public-2021-01-04.html");
    testsupport::WriteFile(box.dir / "site/old-page.html", "<p>");
    const RunResult again = box.Site("site");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Contents(box.dir / "site"), full);
  }
}

TEST(Site, BuildsThatMeetWaitForEachOther) {
  Recorded box;
  ASSERT_EQ(box.Site("full").status, 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // _exit ends the child at once, without destructors; a normal return would let its copy of the
    // box delete the directory the other builds are still using.
    if (pid == 0) _exit(box.Site("site").status);
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    // If waitpid fails, status keeps -1, which WIFEXITED does not take for a normal exit, so the
    // check below fails.
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Contents(box.dir / "site"), Contents(box.dir / "full"));
}

// A link in place of a page or of the state is neither read nor written
// through.
TEST(Site, ALinkInPlaceOfAPageIsNotFollowed) {
  // Runs once for a page and once for the state file; both must be refused by name, with exit code
  // 1.
  for (const std::string name : {"public-2021-01-04.html", ".korval-state"}) {
    SCOPED_TRACE(name);
    Recorded box;
    ASSERT_EQ(box.Site("site").status, 0);
    testsupport::WriteFile(box.dir / "target.txt", "mine");
    std::filesystem::remove(box.dir / ("site/" + name).c_str());
    // The link leads to a file outside the site, whose content shows at the end whether anything
    // was written through it.
    std::filesystem::create_symlink(box.dir / "target.txt", box.dir / ("site/" + name).c_str());
    const RunResult r = box.Site("site");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Site: site: " + name + ": Zugriff verweigert"), std::string::npos)
        << r.err;
    EXPECT_EQ(Read(box.dir / "target.txt"), "mine");
  }
}

TEST(Site, ABuildKilledAtAnyMomentIsCompletedByTheNext) {
  Recorded box;
  ASSERT_EQ(box.Site("full").status, 0);
  // Times one undisturbed build, so that the kills can be spread over the whole length of a build
  // on this machine.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(box.Site("timing").status, 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  const std::map<std::string, std::string> full = Contents(box.dir / "full");
  // The fixed seed repeats the same random numbers in every run; the delays still differ, as they
  // also depend on the measured span.
  std::mt19937 random(5);
  for (int i = 0; i < 10; ++i) {
    std::filesystem::remove_all(box.dir / "site");
    // The delay is between 0 and span microseconds, both included, so a kill may come before the
    // first file or after the last.
    testsupport::RunAndKill(box.dir.path(), {"--merge", "s.db", "--site=site"},
                            NowAfter(kDays.back()),
                            static_cast<int>(random() % static_cast<uint32_t>(span + 1)));
    // An early kill may leave no directory at all, which is a valid outcome too.
    if (std::filesystem::exists(box.dir / "site")) {
      for (const auto& [name, bytes] : Contents(box.dir / "site")) {
        if (name.size() > 5 && name.substr(name.size() - 5) == ".html") {
          // The last 8 bytes are the closing tag and its newline: a page under its final name must
          // be complete. A page shorter than that makes substr throw, which fails the test as
          // well.
          EXPECT_EQ(bytes.substr(bytes.size() - 8), "</html>\n") << name;
        }
      }
      // The index may be missing after a kill, but once it exists everything it links to must
      // exist. A build therefore has to write the index after the pages it names.
      if (std::filesystem::exists(box.dir / "site/index.html")) {
        for (const std::string& href : Hrefs(Read(box.dir / "site/index.html"))) {
          EXPECT_TRUE(std::filesystem::exists(box.dir / "site" + "/" + href)) << href;
        }
      }
    }
    // The next build starts from whatever the kill left, without any clearing up, and must reach
    // the same bytes as a build from nothing.
    ASSERT_EQ(box.Site("site").status, 0) << "after kill " << i;
    std::map<std::string, std::string> now = Contents(box.dir / "site");
    EXPECT_EQ(now, full) << "after kill " << i;
  }
  // An update killed at any moment (its pages, its state, the manifest
  // written or not yet): the next update completes it, state and all.
  std::vector<Date> days = kDays;
  days.push_back({2021, 2, 4});
  boxbuilder::WriteBox(DaysBox(days), box.dir.path());
  Record(box.dir.path(), box.store, days.back());
  const std::vector<std::string> update = {"--merge", "s.db", "--site=site"};
  ASSERT_EQ(
      Korval(box.dir.path(), {"--merge", "s.db", "--site=full2"}, NowAfter(days.back())).status, 0);
  const std::map<std::string, std::string> full2 = Contents(box.dir / "full2");
  // Puts the site back to its state before the new day, state file included, so each round kills
  // an update and not a first build. A plain copy takes just the files directly in the directory,
  // which is enough for a flat site.
  const auto fromFull = [&] {
    std::filesystem::remove_all(box.dir / "site");
    std::filesystem::copy(box.dir / "full", box.dir / "site");
  };
  fromFull();
  // The update is timed on its own, since its length differs from that of a full build and the
  // kills should fall within it.
  const auto updateStart = std::chrono::steady_clock::now();
  ASSERT_EQ(Korval(box.dir.path(), update, NowAfter(days.back())).status, 0);
  const auto updateSpan = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - updateStart)
                              .count();
  for (int i = 0; i < 10; ++i) {
    fromFull();
    testsupport::RunAndKill(box.dir.path(), update, NowAfter(days.back()),
                            static_cast<int>(random() % static_cast<uint32_t>(updateSpan + 1)));
    ASSERT_EQ(Korval(box.dir.path(), update, NowAfter(days.back())).status, 0)
        << "after kill " << i;
    EXPECT_EQ(Contents(box.dir / "site"), full2) << "after kill " << i;
  }
}

TEST(Site, ABoxNamedToClimbOutStaysInside) {
  Recorded box;
  // What lies beside the site before the build; apart from the site itself the listing must be the
  // same afterwards, or a name has led out of it.
  const std::set<std::string> before = Names(box.dir.path());
  ASSERT_EQ(box.Site("site").status, 0);
  std::set<std::string> after = Names(box.dir.path());
  after.erase("site");
  EXPECT_EQ(after, before);
  // In file names a dot becomes _2e and a slash _2f, while capital letters stay, so "../../EVIL"
  // gives this name. The link text below still shows the box under its real name.
  const std::string page = "pms-box-_2e_2e_2f_2e_2e_2fEVIL.html";
  EXPECT_TRUE(std::filesystem::exists(box.dir / "site" + "/" + page));
  EXPECT_NE(Read(box.dir / "site/index-pms.html").find("href=\"" + page + "\">../../EVIL</a>"),
            std::string::npos);
  // A document from elsewhere may name any sender box.
  const RunResult json = Korval(box.dir.path(), {"/D:400", "--json"}, NowAfter(kDays.back()));
  nlohmann::json doc = nlohmann::json::parse(json.out);
  // In rows of kind N the third column is the peer box. Lower case letters and control characters
  // are escaped too: "evil" becomes _65_76_69_6c, the byte 1 becomes _01 and x becomes _78.
  for (auto& row : doc["messages"]["rows"])
    if (row[0] == "N") row[2] = "../../evil/\x01x";
  testsupport::WriteFile(box.dir / "evil.json", doc.dump());
  const RunResult merged =
      Korval(box.dir.path(), {"--merge", "evil.json", "--site=site2"}, NowAfter(kDays.back()));
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_TRUE(std::filesystem::exists(
      box.dir / "site2/public-box-_2e_2e_2f_2e_2e_2f_65_76_69_6c_2f_01_78.html"))
      << testing::PrintToString(Names(box.dir / "site2"));
  after = Names(box.dir.path());
  after.erase("site");
  after.erase("site2");
  after.erase("evil.json");
  EXPECT_EQ(after, before);
  // Checks every name in both sites, whichever box it came from: no separator, blank or control
  // character may be left.
  for (const char* dir : {"site", "site2"})
    for (const std::string& name : Names(box.dir / dir))
      EXPECT_EQ(name.find_first_not_of(
                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_."),
                std::string::npos)
          << name;
}

TEST(Site, RefusedDirectoriesAreLeftAsTheyWere) {
  struct Case {
    const char* name;
    // Prepares the box's directory before the run; what it creates counts as having been there
    // before.
    std::function<void(const std::string&)> setUp;
    std::vector<std::string> args;
    // A part of the expected message: it is searched for in stderr, so it may stop short, as the
    // one for a site inside the box does.
    std::string line;
  };
  const std::vector<Case> cases = {
      {"symbolic link",
       [](const std::string& d) {
         std::filesystem::create_directory(d + "/elsewhere");
         std::filesystem::create_directory_symlink(d + "/elsewhere", d + "/link");
       },
       {"--merge", "s.db", "--site=link"},
       "Site: link: ist ein symbolischer Link (nicht benutzt)\n"},
      {"through a link",
       [](const std::string& d) {
         std::filesystem::create_directory(d + "/elsewhere");
         // Here the link is a directory on the way and not the last part of the path, which has a
         // message of its own.
         std::filesystem::create_directory_symlink(d + "/elsewhere", d + "/link");
       },
       {"--merge", "s.db", "--site=link/site"},
       "Site: link/site: f\x81hrt durch einen symbolischen Link (nicht benutzt)\n"},
      {"foreign directory",
       [](const std::string& d) {
         std::filesystem::create_directory(d + "/mine");
         testsupport::WriteFile(d + "/mine/notes.txt", "x");
       },
       {"--merge", "s.db", "--site=mine"},
       "Site: mine: ist nicht leer und keine Site von KORVAL (nichts geschrieben)\n"},
      {"a file",
       [](const std::string& d) { testsupport::WriteFile(d + "/plain", "x"); },
       {"--merge", "s.db", "--site=plain"},
       "Site: plain: ist kein Verzeichnis\n"},
      {"no parent",
       [](const std::string&) {},
       {"--merge", "s.db", "--site=nope/site"},
       "Site: nope/site: Pfad nicht gefunden\n"},
      {"inside the box",
       [](const std::string&) {},
       {"/D:400", "--store=s.db", "--site=VOLP/site"},
       "Site: VOLP/site: liegt in einem Verzeichnis der Box: die Site geh"},
      {"run without store",
       [](const std::string&) {},
       {"/D:400", "--site=site"},
       "Site: site: --site braucht --store=FILE (oder --merge)\n"},
  };
  for (const Case& c : cases) {
    Recorded box;
    c.setUp(box.dir.path());
    const std::map<std::string, std::string> volp = Contents(box.dir / "VOLP");
    // Taken after setUp, so that the comparison shows only what the run itself added or removed.
    std::set<std::string> before = Names(box.dir.path());
    const RunResult r = Korval(box.dir.path(), c.args, NowAfter(kDays.back()));
    EXPECT_EQ(r.status, 1) << c.name << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(Names(box.dir.path()), before) << c.name;
    // A list of names would not show a changed file in the box, so the contents of its directory
    // are compared as well.
    EXPECT_EQ(Contents(box.dir / "VOLP"), volp) << c.name;
    // Only the case with a foreign directory makes "mine"; its one file must still be the only one
    // there.
    if (std::filesystem::exists(box.dir / "mine")) {
      EXPECT_EQ(Names(box.dir / "mine"), std::set<std::string>{"notes.txt"});
    }
    // Made by the two link cases: an empty target shows that nothing was written through the link.
    if (std::filesystem::exists(box.dir / "elsewhere")) {
      EXPECT_TRUE(std::filesystem::is_empty(box.dir / "elsewhere"));
    }
  }
}

TEST(Site, SeveralHomeBoxesGetTheNetPage) {
  Recorded box;
  TempDir other;
  boxbuilder::WriteBox(DaysBox(kDays, "NORD", 3), other.path());
  // Goes into the store of the first box, which so holds two home boxes; that is what brings about
  // the net page and the link to it from the index.
  Record(other.path(), box.store, kDays.back());
  ASSERT_EQ(box.Site("site").status, 0);
  const std::string net = Read(box.dir / "site/net.html");
  EXPECT_NE(net.find("href=\"public-2021-01.html\""), std::string::npos);
  EXPECT_NE(net.find("NORD"), std::string::npos);
  EXPECT_NE(Read(box.dir / "site/index.html").find("href=\"net.html\""), std::string::npos);
  EXPECT_TRUE(ManifestPaths(box.dir / "site").count("net.html"));
}

}  // namespace

namespace {

// A statement on a store by python's own sqlite3.
void Sql(const std::string& store, const std::string& statement) {
  // The script gets a directory of its own, so the listing of the box's directory does not change.
  TempDir dir;
  testsupport::WriteFile(dir / "s.py",
                         "import sqlite3, sys\n"
                         "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                         "c.execute(sys.argv[2])\n"
                         "c.close()\n");
  const RunResult r =
      testsupport::RunProgram("/usr/bin/python3", dir.path(), {dir / "s.py", store, statement});
  // An ASSERT leaves only this function; the calling test is marked as failed but goes on.
  ASSERT_EQ(r.status, 0) << statement << ": " << r.err;
}

// The site reads a store more than once (its days, then windows and peer
// boxes); a changed row on any day is refused as damage, nothing written.
TEST(Site, AChangedRowOfTheStoreIsRefusedAndNoSiteWritten) {
  const struct {
    const char* name;
    const char* day;  // min or max
    const char* kind;
    Date date;  // that day
  } cases[] = {
      {"a network message of the first day", "min", "N", kDays.front()},
      {"a network message of the last day", "max", "N", kDays.back()},
      {"a PM of the last day", "max", "P", kDays.back()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded box;
    // Picks the first or last day that has messages of this kind, which for PMs need not be looked
    // up among the days of the other kind.
    const std::string where = std::string("kind = '") + c.kind + "' AND day = (SELECT " + c.day +
                              "(day) FROM messages WHERE kind = '" + c.kind + "')";
    // Adds a minute to one run time and leaves the checksums as they are. The limit stands in the
    // inner SELECT, where SQLite accepts it in any build, and the row is then found again by the
    // listed columns.
    Sql(box.store,
        "UPDATE messages SET wa = wa + 1 WHERE (day, kind, home, box, no, written, "
        "exchanged) = (SELECT day, kind, home, box, no, written, exchanged FROM "
        "messages WHERE " +
            where + " LIMIT 1)");
    const RunResult r = box.Site("site");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The literals are split behind the hex escapes because the letters that follow, d and f, are
    // hex digits too and would be read as part of the escape.
    EXPECT_EQ(r.err,
              "Site: s.db: Speicher ist besch\x84"
              "digt: messages (Tag " +
                  std::to_string(DayOf(c.date)) + ", Art " + c.kind +
                  ") passt nicht zur Pr\x81"
                  "fsumme\n");
    // Not even an empty directory may be left, whichever pass over the store came upon the changed
    // row.
    EXPECT_FALSE(std::filesystem::exists(box.dir / "site"));
  }
}

// The store after a site was built from it, and the clock of the next run.
struct Change {
  const char* name;
  std::function<void(Recorded&)> apply;
  // Sets the clock for the update and for the full build it is compared with.
  Date last;
};

// A Thursday in week 5, one day after the last of kDays: it adds a day page, but its week, month
// and year exist already and have to be extended.
const Date kNewDay = {2021, 2, 4};

void AddNewDay(Recorded& box) {
  std::vector<Date> days = kDays;
  days.push_back(kNewDay);
  boxbuilder::WriteBox(DaysBox(days), box.dir.path());
  Record(box.dir.path(), box.store, kNewDay);
}

// A day's messages and checksums taken out of the store.
void RemoveDay(Recorded& box, const Date& day) {
  // Both tables lose the day. With its checksums left behind, the store would no longer agree with
  // itself, and the test is about a day that is gone, not about damage.
  const std::string d = std::to_string(DayOf(day));
  Sql(box.store, "DELETE FROM messages WHERE day = " + d);
  Sql(box.store, "DELETE FROM sums WHERE day = " + d);
}

const Change kChanges[] = {
    {"a new day", AddNewDay, kNewDay},
    {"a message recorded late in an old day", AddLateMessage, kDays.back()},
    {"a day removed in the middle",
     [](Recorded& box) {
       RemoveDay(box, {2021, 1, 4});
     },
     kDays.back()},
    {"the last day removed", [](Recorded& box) { RemoveDay(box, kDays.back()); }, kDays.back()},
    {"the first day removed, a new day",
     [](Recorded& box) {
       RemoveDay(box, kDays.front());
       AddNewDay(box);
     },
     kNewDay},
    {"nothing changed", [](Recorded&) {}, kDays.back()},
};

// Like Recorded::Site, but with the caller's clock, which has to lie after a newly added day.
RunResult SiteOf(const Recorded& box, const std::string& site, const Date& last) {
  return Korval(box.dir.path(), {"--merge", "s.db", "--site=" + site}, NowAfter(last));
}

// An update from the state of the last build reads the days whose
// checksums changed and takes the others from the state: the same bytes
// as a full build of the store, the state included.
TEST(Site, AnUpdateFromTheStateWritesWhatAFullBuildWrites) {
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.name);
    Recorded box;
    ASSERT_EQ(box.Site("site").status, 0);
    // Without the state the update would read the whole store, and the comparison below would pass
    // without having tried an update at all.
    ASSERT_TRUE(std::filesystem::exists(box.dir / "site/.korval-state"));
    c.apply(box);
    const RunResult update = SiteOf(box, "site", c.last);
    ASSERT_EQ(update.status, 0) << update.err;
    ASSERT_EQ(SiteOf(box, "full", c.last).status, 0);
    // Contents takes in the state file too, so the next update starts from the same state whether
    // this one was an update or a full build.
    EXPECT_EQ(Contents(box.dir / "site"), Contents(box.dir / "full"));
  }
}

// Proof that the days whose checksums are unchanged are not read: a row of
// the first day changed behind the checksums is refused by a full pass,
// not by an update that has no reason to read that day; with a state that
// does not fit, the update is the full pass and refuses it too.
TEST(Site, AnUpdateReadsOnlyTheDaysWhoseChecksumsChanged) {
  Recorded box;
  ASSERT_EQ(box.Site("site").status, 0);
  // A second copy of the same site, differing only in its state, which is replaced below by a
  // single line of text.
  std::filesystem::copy(box.dir / "site", box.dir / "unfit");
  testsupport::WriteFile(box.dir / "unfit/.korval-state", "KORVAL site state\n");
  AddNewDay(box);
  // The first day's checksums are not touched, so comparing checksums alone cannot reveal this
  // change; only reading the day's rows does.
  Sql(box.store,
      "UPDATE messages SET wa = wa + 1 WHERE (day, kind, home, box, no, written, exchanged) = "
      "(SELECT day, kind, home, box, no, written, exchanged FROM messages WHERE kind = 'N' AND "
      "day = " +
          std::to_string(DayOf(kDays.front())) + " LIMIT 1)");
  const RunResult update = SiteOf(box, "site", kNewDay);
  // Success is the proof here: had the update read the first day, it would have been refused like
  // the two builds below.
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_TRUE(std::filesystem::exists(box.dir / "site/public-2021-02-04.html"));
  const std::string refused =
      "Site: s.db: Speicher ist besch\x84"
      "digt: messages (Tag " +
      std::to_string(DayOf(kDays.front())) +
      ", Art N) passt nicht zur Pr\x81"
      "fsumme\n";
  // One site has a state that cannot be used and the other does not exist yet; both lead to a full
  // pass, which meets the changed row.
  for (const char* site : {"unfit", "new"}) {
    const RunResult full = SiteOf(box, site, kNewDay);
    EXPECT_EQ(full.status, 1) << site;
    EXPECT_EQ(full.err, refused) << site;
  }
}

// A state file that does not fit is input like any other: the update reads
// every row and writes what a full build writes; never a crash.
TEST(Site, AStateThatDoesNotFitIsNotUsed) {
  // Shares 4.1.21 with kDays but not its other days, so its state is well formed and yet belongs
  // to different data.
  Recorded other({{2020, 11, 2}, {2020, 11, 3}, {2021, 1, 4}});
  ASSERT_EQ(other.Site("site").status, 0);
  const std::string foreign = Read(other.dir / "site/.korval-state");
  const std::string foreignManifest = Read(other.dir / "site/site.json");
  const struct {
    const char* name;
    std::function<void(const std::string& site, const std::string& state)> spoil;
  } cases[] = {
      {"a byte changed",
       [](const std::string& site, std::string state) {
         // Flips a single bit in the middle; state is taken by value here so that it can be
         // changed.
         state[state.size() / 2] ^= 0x20;
         testsupport::WriteFile(site + "/.korval-state", state);
       }},
      {"cut short",
       [](const std::string& site, const std::string& state) {
         testsupport::WriteFile(site + "/.korval-state", state.substr(0, state.size() / 2));
       }},
      {"the checksum alone cut off",
       [](const std::string& site, const std::string& state) {
         // Everything but the last 8 bytes stays intact, so the missing checksum is the only thing
         // that can give the file away.
         testsupport::WriteFile(site + "/.korval-state", state.substr(0, state.size() - 8));
       }},
      {"empty", [](const std::string& site,
                   const std::string&) { testsupport::WriteFile(site + "/.korval-state", ""); }},
      {"missing", [](const std::string& site,
                     const std::string&) { std::filesystem::remove(site + "/.korval-state"); }},
      {"of another store, with its manifest",
       [&](const std::string& site, const std::string&) {
         // State and manifest fit each other here, so only a comparison with the store can show
         // that they are foreign.
         testsupport::WriteFile(site + "/.korval-state", foreign);
         testsupport::WriteFile(site + "/site.json", foreignManifest);
       }},
      {"of another store, beside this manifest",
       [&](const std::string& site, const std::string&) {
         testsupport::WriteFile(site + "/.korval-state", foreign);
       }},
      {"of an earlier manifest",
       [](const std::string& site, const std::string&) {
         std::string manifest = Read(site + "/site.json");
         // A blank before the last byte leaves the JSON's meaning alone but changes its bytes, and
         // that must be enough for the state to count as not belonging to this manifest.
         manifest.insert(manifest.size() - 1, " ");
         testsupport::WriteFile(site + "/site.json", manifest);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded box;
    ASSERT_EQ(box.Site("site").status, 0);
    c.spoil(box.dir / "site", Read(box.dir / "site/.korval-state"));
    // The new day comes after the damage, so the update has real work to do and cannot pass by
    // leaving the site as it is.
    AddNewDay(box);
    const RunResult update = SiteOf(box, "site", kNewDay);
    ASSERT_EQ(update.status, 0) << update.err;
    ASSERT_EQ(SiteOf(box, "full", kNewDay).status, 0);
    // The state is part of the comparison, so the unusable one must also have been replaced by a
    // good one.
    EXPECT_EQ(Contents(box.dir / "site"), Contents(box.dir / "full"));
  }
}

}  // namespace
