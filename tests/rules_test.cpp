// The counting rules of both analyses, in process: one walked entry and its
// text's header against the run's options and the own box mark, each case
// with the skip reason or the run times it must give.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "analysis/pms.h"
#include "analysis/public.h"
#include "analysis/runoptions.h"
#include "tools/boxbuilder/boxbuilder.h"

namespace {

using korval::MsgHeader;
using korval::RuleOptions;
using korval::Verdict;
using results::Skip;

constexpr char kOwn = 'K';

// Friday, 15 March 2024, and the day after (a Saturday).
int16_t Friday() { return boxbuilder::DayNumberOf(2024, 3, 15); }
int16_t Saturday() { return static_cast<int16_t>(Friday() + 1); }

// User 7 is not on the user list (no eligible author); every other is.
bool EligibleButSeven(int32_t n) { return n != 7; }

RuleOptions Options(char filter = ' ', bool keep = false) {
  RuleOptions o;
  o.OwnBoxMark = kOwn;
  o.WeekFilter = filter != ' ';
  o.WeekdaysOnly = filter == '+';
  o.KeepMessages = keep;
  o.AuthorEligible = &EligibleButSeven;
  return o;
}

// Written at writtenMinute of writtenDay, exchanged two hours and ten
// minutes later on the same day.
struct Entry {
  char origin = 'N';
  int16_t userNo = 0;
  std::string von = "Hans @ XY";
  int16_t writtenDay = 0;  // 0: Friday()
  int16_t writtenMinute = 600;
  int16_t exchMinute = 730;
  char arrivalState = 'A';
  int16_t arrivalDay = 0;  // 0: Friday()
  int16_t arrivalMinute = 800;
};

v7disk::ParEntry ParOf(const Entry& e) {
  v7disk::ParEntry p;
  p.State = ' ';
  p.MsgNo = 42;
  p.Origin = e.origin;
  p.UserNo = e.userNo;
  p.ExchDay = Friday();
  p.ExchMinute = e.exchMinute;
  p.ArrivalState = e.arrivalState;
  p.ArrivalDay = e.arrivalDay == 0 ? Friday() : e.arrivalDay;
  p.ArrivalMinute = e.arrivalMinute;
  return p;
}

MsgHeader HeaderOf(const Entry& e) {
  MsgHeader h;
  h.Von = e.von;
  h.An = "Eva @ Q7 ";
  h.WrittenDay = e.writtenDay == 0 ? Friday() : e.writtenDay;
  h.WrittenMinute = e.writtenMinute;
  return h;
}

// What a case must give: a skip reason, or a message of this kind with
// these run times (results::kNone where one does not apply).
struct Expected {
  std::optional<Skip> skip;
  char kind = 0;
  int32_t we = results::kNone, wa = results::kNone, ea = results::kNone;
};

Expected Skipped(Skip reason) { return {reason}; }
Expected Counted(char kind, int32_t we, int32_t wa, int32_t ea = results::kNone) {
  return {std::nullopt, kind, we, wa, ea};
}

struct Case {
  const char* name;
  Entry entry;
  RuleOptions options;
  Expected expected;
};

void ExpectVerdict(const Case& c, const Verdict& verdict) {
  SCOPED_TRACE(c.name);
  if (c.expected.skip) {
    ASSERT_TRUE(std::holds_alternative<Skip>(verdict));
    EXPECT_EQ(std::get<Skip>(verdict), *c.expected.skip);
    return;
  }
  ASSERT_TRUE(std::holds_alternative<results::Message>(verdict))
      << "skipped: " << static_cast<int>(std::get<Skip>(verdict));
  const results::Message& m = std::get<results::Message>(verdict);
  EXPECT_EQ(m.Kind, c.expected.kind);
  EXPECT_EQ(m.WE, c.expected.we);
  EXPECT_EQ(m.WA, c.expected.wa);
  EXPECT_EQ(m.EA, c.expected.ea);
}

TEST(PublicRules, EachRuleInItsOrder) {
  const Case cases[] = {
      {"from the net, a VolpNet box",
       {},
       Options(),
       Counted(results::kNetwork, results::kNone, 130)},
      {"local by an eligible user",
       {.origin = kOwn, .userNo = 3},
       Options(),
       Counted(results::kLocal, 130, results::kNone)},
      {"local author not on the user list",
       {.origin = kOwn, .userNo = 7},
       Options(),
       Skipped(Skip::NotCandidate)},
      {"local without a user record",
       {.origin = kOwn, .userNo = 0},
       Options(),
       Skipped(Skip::NotCandidate)},
      // The sender box rule is the net's alone: a local writer needs none.
      {"local writer without a box",
       {.origin = kOwn, .userNo = 3, .von = "Eva"},
       Options(),
       Counted(results::kLocal, 130, results::kNone)},
      {"sender without @", {.von = "Hans"}, Options(), Skipped(Skip::SenderBox)},
      {"sender box of four characters",
       {.von = "Hans @ X.ZER"},
       Options(),
       Skipped(Skip::SenderBox)},
      {"sender box of three after blanks and a tab",
       {.von = "Hans @ \tABC"},
       Options(),
       Counted(results::kNetwork, results::kNone, 130)},
      {"empty box behind @",
       {.von = "Hans @   "},
       Options(),
       Counted(results::kNetwork, results::kNone, 130)},
      // A foreign sender box is decided before the writing time.
      {"foreign box and no writing date",
       {.von = "X @ FIDO", .writtenDay = 1},
       Options(),
       Skipped(Skip::SenderBox)},
      {"written on 01.01.80, the fallback date",
       {.writtenDay = 731},
       Options(),
       Skipped(Skip::NoWrittenTime)},
      {"writing minute past the day",
       {.writtenMinute = 1440},
       Options(),
       Skipped(Skip::MinuteOutOfRange)},
      {"writing minute below 0", {.writtenMinute = -1}, Options(), Skipped(Skip::MinuteOutOfRange)},
      {"/W+ and written on a Friday",
       {},
       Options('+'),
       Counted(results::kNetwork, results::kNone, 130)},
      {"/W+ and written on a Saturday",
       {.writtenDay = Saturday()},
       Options('+'),
       Skipped(Skip::WeekFilter)},
      {"/W- and written on a Friday", {}, Options('-'), Skipped(Skip::WeekFilter)},
      {"/W- and written on a Saturday",
       {.writtenDay = Saturday(), .writtenMinute = 0},
       Options('-'),
       Counted(results::kNetwork, results::kNone, 0)},
      {"exchanged before written: 0, not negative",
       {.writtenMinute = 800},
       Options(),
       Counted(results::kNetwork, results::kNone, 0)},
  };
  for (const Case& c : cases) {
    const v7disk::ParEntry entry = ParOf(c.entry);
    ExpectVerdict(c, korval::PublicVerdict(entry, HeaderOf(c.entry), c.options));
    // The rule decided before the text agrees with the verdict.
    const bool early = c.expected.skip == Skip::NotCandidate;
    EXPECT_EQ(korval::PublicSkipBeforeText(entry, c.options).has_value(), early) << c.name;
  }
}

TEST(PmRules, EachRuleInItsOrder) {
  const Entry pm{.origin = kOwn, .userNo = 3};
  const auto with = [&](auto change) {
    Entry e = pm;
    change(e);
    return e;
  };
  const Case cases[] = {
      {"written here by a user, arrival known", pm, Options(), Counted(results::kPm, 130, 200, 70)},
      // The PM rules ask no user list, sender box or weekday.
      {"author not on the user list", with([](Entry& e) { e.userNo = 7; }), Options(),
       Counted(results::kPm, 130, 200, 70)},
      {"/W- and written on a Thursday",
       with([](Entry& e) { e.writtenDay = static_cast<int16_t>(Friday() - 1); }), Options('-'),
       Counted(results::kPm, 130 + 1440, 200 + 1440, 70)},
      {"written in another box", with([](Entry& e) { e.origin = 'N'; }), Options(),
       Skipped(Skip::NotCandidate)},
      {"no user record", with([](Entry& e) { e.userNo = 0; }), Options(),
       Skipped(Skip::NotCandidate)},
      {"arrival not known", with([](Entry& e) { e.arrivalState = ' '; }), Options(),
       Skipped(Skip::NoArrival)},
      {"arrival dated 01.01.80", with([](Entry& e) { e.arrivalDay = 731; }), Options(),
       Skipped(Skip::NoArrival)},
      {"no writing date", with([](Entry& e) { e.writtenDay = 731; }), Options(),
       Skipped(Skip::NoWrittenTime)},
      {"writing minute past the day", with([](Entry& e) { e.writtenMinute = 1500; }), Options(),
       Skipped(Skip::MinuteOutOfRange)},
      {"exchange minute past the day", with([](Entry& e) { e.exchMinute = 1440; }), Options(),
       Skipped(Skip::MinuteOutOfRange)},
      {"arrived before the exchange: EA 0", with([](Entry& e) { e.arrivalMinute = 700; }),
       Options(), Counted(results::kPm, 130, 130, 0)},
  };
  for (const Case& c : cases) {
    const v7disk::ParEntry entry = ParOf(c.entry);
    ExpectVerdict(c, korval::PmVerdict(entry, HeaderOf(c.entry), c.options));
    const bool early = c.expected.skip == Skip::NotCandidate ||
                       (c.expected.skip == Skip::NoArrival && c.entry.arrivalState != 'A');
    EXPECT_EQ(korval::PmSkipBeforeText(entry, c.options).has_value(), early) << c.name;
  }
}

// The number, peer box and writer only where the options keep messages.
TEST(Rules, KeptMessagesNameNumberPeerBoxAndWriter) {
  const Entry net{.von = "Hans @ xy "};
  const Entry local{.origin = kOwn, .userNo = 3, .von = "Eva @ K"};
  const Entry pm{.origin = kOwn, .userNo = 3, .von = "Eva"};
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    const RuleOptions options = Options(' ', keep);
    const auto n =
        std::get<results::Message>(korval::PublicVerdict(ParOf(net), HeaderOf(net), options));
    const auto l =
        std::get<results::Message>(korval::PublicVerdict(ParOf(local), HeaderOf(local), options));
    const auto p = std::get<results::Message>(korval::PmVerdict(ParOf(pm), HeaderOf(pm), options));
    EXPECT_EQ(n.MsgNo, keep ? 42 : 0);
    EXPECT_EQ(n.Box.str(), keep ? "XY" : "");
    EXPECT_EQ(n.Writer.str(), keep ? "Hans @ xy " : "");
    EXPECT_EQ(l.Box.str(), "");  // a local message names no peer box
    EXPECT_EQ(l.Writer.str(), keep ? "Eva @ K" : "");
    EXPECT_EQ(p.Box.str(), keep ? "Q7" : "");  // the PM's target, from its AN line
    EXPECT_EQ(p.Writer.str(), keep ? "Eva" : "");
    EXPECT_EQ(p.ArrivalDay, Friday());
    EXPECT_EQ(p.ArrivalMinute, 800);
  }
}

// Without a user list every author's record counts.
TEST(Rules, WithoutAUserListEveryAuthorCounts) {
  RuleOptions options = Options();
  options.AuthorEligible = nullptr;
  const Entry local{.origin = kOwn, .userNo = 7};
  EXPECT_TRUE(std::holds_alternative<results::Message>(
      korval::PublicVerdict(ParOf(local), HeaderOf(local), options)));
}

}  // namespace
