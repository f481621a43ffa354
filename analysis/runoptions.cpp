// The options of a run that the analyses read.
#include "analysis/runoptions.h"

#include "framework/paths.h"
#include "msgbase/v7disk.h"

namespace korval {

RunOptionsRecord RunOptions;

namespace {

WalkOptions walk;

}  // namespace

void SetWalkOptions(const WalkOptions& options) { walk = options; }

const WalkOptions& CurrentWalkOptions() { return walk; }

RuleOptions CurrentRuleOptions() {
  RuleOptions rules;
  rules.OwnBoxMark = framework::OwnBoxMark();
  rules.WeekFilter = RunOptions.WeekFilter;
  rules.WeekdaysOnly = RunOptions.WeekdaysOnly;
  rules.KeepMessages = walk.KeepMessages;
  rules.AuthorEligible = &v7disk::UserEligible;
  return rules;
}

}  // namespace korval
