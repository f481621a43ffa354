#!/usr/bin/env bash
# The bash completion offers the options and their values.
# Usage: completion_check.sh COMPLETION_FILE
set -euo pipefail
source "$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _korval
  echo "${COMPREPLY[*]}"
}
[ "$(complete -p korval)" = "complete -F _korval korval" ] || fail "not registered"
[ "$(complete_words korval --ch)" = "--charset= --check" ] || fail "--ch: $(complete_words korval --ch)"
[ "$(complete_words korval --ver)" = "--version" ] || fail "--ver"
[ "$(complete_words korval --charset = u)" = "utf-8" ] || fail "--charset=u"
[ "$(complete_words korval --charset=c)" = "cp437" ] || fail "--charset=c in one word"
[ "$(complete_words korval /)" = "/P /L /? /W+ /W- /D: /H:" ] || fail "/"
[ "$(complete_words korval /W)" = "/W+ /W-" ] || fail "/W"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/boxdir" && touch "$dir/box.cfg"
[ "$(complete_words korval --box = "$dir/bo")" = "$dir/boxdir" ] || fail "--box= takes directories"
[ "$(complete_words korval --config = "$dir/box.")" = "$dir/box.cfg" ] || fail "--config= takes files"
[ -z "$(complete_words korval --warning = 1)" ] || fail "--warning= offers nothing"
# The value as the next argument.
[ "$(complete_words korval --box "$dir/bo")" = "$dir/boxdir" ] || fail "--box DIR"
[ "$(complete_words korval --config "$dir/box.")" = "$dir/box.cfg" ] || fail "--config FILE"
[ "$(complete_words korval --empty c)" = "critical" ] || fail "--empty c"
[ "$(complete_words korval --empty = w)" = "warning" ] || fail "--empty=w"
[ -z "$(complete_words korval --timeout 1)" ] || fail "--timeout offers nothing"
[ "$(complete_words korval --no)" = "--no-request-file" ] || fail "--no"
# The values of every option that takes a word, in each form.
for option in --trend --empty --charset; do
  case $option in
    --trend) all="week month" ;;
    --empty) all="ok warning critical unknown" ;;
    --charset) all="auto utf-8 cp437" ;;
  esac
  [ "$(complete_words korval "$option" = "")" = "$all" ] || fail "$option=: $(complete_words korval "$option" = "")"
  [ "$(complete_words korval "$option" "")" = "$all" ] || fail "$option VALUE: $(complete_words korval "$option" "")"
  [ "$(complete_words korval "$option=")" = "$all" ] || fail "$option= in one word"
done
[ "$(complete_words korval --trend = m)" = "month" ] || fail "--trend=m"
[ "$(complete_words korval --store = "$dir/box.")" = "$dir/box.cfg" ] || fail "--store= takes files"
[ "$(complete_words korval --ti)" = "--timeout=" ] || fail "--ti"
[ "$(complete_words korval --me)" = "--merge --metrics=" ] || fail "--me: $(complete_words korval --me)"
touch "$dir/korval.prom"
[ "$(complete_words korval --metrics = "$dir/korval.")" = "$dir/korval.prom" ] || fail "--metrics= takes files"
[ "$(complete_words korval --metrics "$dir/korval.")" = "$dir/korval.prom" ] || fail "--metrics FILE"
[ "$(complete_words korval --trend m)" = "month" ] || fail "--trend m"
echo "completion: ok"
