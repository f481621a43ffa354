// The options of a run that the analyses read.
#include "analysis/runoptions.h"

#include "framework/paths.h"
#include "msgbase/v7disk.h"

namespace korval {

RunOptionsRecord RunOptions;

RuleOptions CurrentRuleOptions(const WalkOptions& walk) {
  RuleOptions rules;
  rules.OwnBoxMark = framework::OwnBoxMark();
  rules.WeekFilter = RunOptions.WeekFilter;
  rules.WeekdaysOnly = RunOptions.WeekdaysOnly;
  rules.KeepMessages = walk.KeepMessages;
  rules.AuthorEligible = &v7disk::UserEligible;
  return rules;
}

}  // namespace korval
