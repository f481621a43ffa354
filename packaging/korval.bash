# Bash completion for korval: the long options and their values, the
# slash options, and files or directories where a long option takes one.
_korval() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  local option=""
  # With "=" in COMP_WORDBREAKS, "--box=/sr" arrives as "--box" "=" "/sr".
  if [[ $cur == "=" ]]; then
    option=$prev
    cur=""
  elif [[ $prev == "=" && $COMP_CWORD -ge 2 ]]; then
    option=${COMP_WORDS[COMP_CWORD-2]}
  elif [[ $cur == --*=* ]]; then
    option=${cur%%=*}
    cur=${cur#*=}
  else
    # The value as the next argument: "--box /sr".
    case $prev in
      --box|--site|--config|--html|--metrics|--store|--charset|--warning|--critical|--from|--to|--empty|--timeout|--trend)
        option=$prev ;;
    esac
  fi
  case $option in
    --box|--site) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
    --config|--html|--metrics|--store) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    --charset) mapfile -t COMPREPLY < <(compgen -W "auto utf-8 cp437" -- "$cur"); return ;;
    --empty) mapfile -t COMPREPLY < <(compgen -W "ok warning critical unknown" -- "$cur"); return ;;
    --trend) mapfile -t COMPREPLY < <(compgen -W "week month" -- "$cur"); return ;;
    --warning|--critical|--from|--to|--timeout) COMPREPLY=(); return ;;
  esac
  if [[ $cur == /* && $cur != */*/* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "/P /L /? /W+ /W- /D: /H:" -- "$cur")
    [[ ${#COMPREPLY[@]} -eq 0 ]] && mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "--help --version --config= --box= --no-request-file --quiet
      --charset= --check --warning= --critical= --empty= --timeout= --stats --json --csv --from=
      --to= --html= --merge --store= --site= --metrics= --trend=" -- "$cur")
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _korval korval
