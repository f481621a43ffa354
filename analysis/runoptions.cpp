// The options of a run that the analyses read.
#include "analysis/runoptions.h"

#include "framework/paths.h"
#include "msgbase/v7disk.h"

namespace korval {

RunOptionsRecord RunOptions;

void SetWalkOptions(const WalkOptions& options) { RunOptions.Walk = options; }

const WalkOptions& CurrentWalkOptions() { return RunOptions.Walk; }

RuleOptions CurrentRuleOptions() {
  RuleOptions rules;
  rules.OwnBoxMark = framework::OwnBoxMark();
  rules.WeekFilter = RunOptions.WeekFilter;
  rules.WeekdaysOnly = RunOptions.WeekdaysOnly;
  rules.KeepMessages = RunOptions.Walk.KeepMessages;
  rules.AuthorEligible = &v7disk::UserEligible;
  return rules;
}

}  // namespace korval
