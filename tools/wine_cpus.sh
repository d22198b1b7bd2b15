# Wine on one processor: a file for bash to source.
#
#   source tools/wine_cpus.sh
#   wine_cpus                     # sets the array wine_cpus_command
#   "${wine_cpus_command[@]}" wine varnek.exe ARGS
#
# Every request that a Wine program makes of its wineserver wakes the server
# and then the program again. On two processors each of those wake-ups costs
# tens of microseconds; with the program and its server on one processor a
# request costs a third of that. wine_cpus, for the prefix in $WINEPREFIX
# (~/.wine when unset), decides where Wine runs and sets the bash array
# wine_cpus_command to the command to put before `wine`: (taskset -c CPUS),
# or () when nothing is pinned. It always returns 0; a pinning that cannot be
# made leaves Wine where the system puts it.
#
# VARNEK_CPUS chooses:
#   unset, or "auto"   one processor, chosen once per prefix while its server
#                      lives: the one the caller runs on when no server runs.
#   "off" or ""        nothing is pinned.
#   a taskset list     ("3", "2,5", "4-7"): the program runs there, and so
#                      does a server that wine_cpus starts.
#
# When no wineserver runs for the prefix, wine_cpus starts one on the chosen
# processors (it ends, as always, a few seconds after its last program) and
# notes its process id, the processors and its folder in $WINEPREFIX/.varnek-cpus; the
# next call that finds the same server running takes the same processors. A
# wineserver that wine_cpus did not start (one of `wineserver -p`, or of a
# program started without it) is left where it runs, and then nothing is
# pinned: a program pinned away from its server would pay every wake-up.
#
# wine_cpus_choose prints the processors that VARNEK_CPUS names, or with
# "auto" the one the caller runs on, and nothing when pinning is off: for a
# caller that runs its own server (bench/run) and pins it itself.
#
# The names that this file defines besides these two begin with _wine_cpus_.

# The process id of the prefix's wineserver, or nothing. A wineserver works
# in a folder named after the prefix's device and inode numbers.
_wine_cpus_server() {
  local prefix="$1" ids wanted pid
  ids="$(stat -L -c '%d %i' "$prefix" 2>/dev/null)" || return 0
  # shellcheck disable=SC2086
  wanted="$(printf 'server-%x-%x' $ids)"
  for pid in $(pgrep '^wineserver' 2>/dev/null); do
    if [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$wanted" ]; then
      printf '%s\n' "$pid"
      return 0
    fi
  done
}

# The processor this shell runs on: field 39 of its /proc stat line.
_wine_cpus_here() {
  local stat fields
  stat="$(cat "/proc/$BASHPID/stat" 2>/dev/null)" || return 0
  # The command name in parentheses may hold spaces; the fields after it do not.
  read -r -a fields <<<"${stat##*) }"
  # After the name, the state is field 3 of the line: index 0 here.
  printf '%s\n' "${fields[36]:-}"
}

# The processor list VARNEK_CPUS asks for: "auto", a list, or nothing for
# off (with a word on standard error when it is no list).
_wine_cpus_wanted() {
  local wanted="auto"
  if [ "${VARNEK_CPUS+set}" = set ]; then
    wanted="$VARNEK_CPUS"
  fi
  case "$wanted" in
    off|"") return 0 ;;
    auto) ;;
    *[!0-9,-]*) printf 'varnek: VARNEK_CPUS=%s is no processor list (such as 3 or 2,5 or 4-7); nothing is pinned\n' \
                  "$wanted" >&2
                return 0 ;;
  esac
  printf '%s\n' "$wanted"
}

wine_cpus_choose() {
  command -v taskset >/dev/null 2>&1 || return 0
  local wanted
  wanted="$(_wine_cpus_wanted)"
  if [ "$wanted" = auto ]; then
    _wine_cpus_here
  elif [ -n "$wanted" ]; then
    printf '%s\n' "$wanted"
  fi
}

wine_cpus() {
  wine_cpus_command=()
  # The way nearly every start takes forks nothing: the server noted for the
  # prefix still runs (the process of that id works in that server's folder)
  # and the choice stands. Each fork would cost a millisecond of every run.
  local prefix="${WINEPREFIX:-$HOME/.wine}"
  local note="$prefix/.varnek-cpus"
  local noted_pid="" noted_cpus="" noted_dir=""
  if [ "${VARNEK_CPUS-auto}" = auto ] &&
     [ -f "$note" ] && read -r noted_pid noted_cpus noted_dir <"$note" 2>/dev/null &&
     [ -n "$noted_pid" ] && [ -n "$noted_cpus" ] && [ -n "$noted_dir" ] &&
     [ "/proc/$noted_pid/cwd" -ef "$noted_dir" ] && command -v taskset >/dev/null; then
    # "-": a server that this file did not start, left where it runs.
    [ "$noted_cpus" = - ] || wine_cpus_command=(taskset -c "$noted_cpus")
    return 0
  fi
  command -v taskset >/dev/null 2>&1 || return 0
  local wanted
  wanted="$(_wine_cpus_wanted)"
  [ -n "$wanted" ] || return 0
  local server cpus
  server="$(_wine_cpus_server "$prefix")"
  if [ -n "$server" ]; then
    noted_pid="" noted_cpus="" noted_dir=""
    [ -f "$note" ] && read -r noted_pid noted_cpus noted_dir <"$note" 2>/dev/null
    if [ "$noted_pid" != "$server" ] || [ -z "$noted_cpus" ] || [ "$noted_cpus" = - ]; then
      # Not a server of ours: it stays where it runs, and so does Wine. The
      # note says so, for the starts that follow while it runs.
      printf '%s - %s\n' "$server" "$(readlink "/proc/$server/cwd")" >"$note" 2>/dev/null || true
      return 0
    fi
    cpus="$noted_cpus"
    if [ "$wanted" != auto ] && [ "$wanted" != "$noted_cpus" ]; then
      # Our own server follows a new choice, every thread of it.
      taskset -a -p -c "$wanted" "$server" >/dev/null 2>&1 || return 0
      cpus="$wanted"
      printf '%s %s %s\n' "$server" "$cpus" "$(readlink "/proc/$server/cwd")" >"$note" 2>/dev/null
    fi
    wine_cpus_command=(taskset -c "$cpus")
    return 0
  fi
  if [ "$wanted" = auto ]; then
    cpus="$(_wine_cpus_here)"
    [ -n "$cpus" ] || return 0
  else
    cpus="$wanted"
  fi
  [ -d "$prefix" ] || mkdir -p "$prefix" 2>/dev/null || return 0
  # The server goes into the background once it listens; it inherits the
  # processors it is started on, and so does every thread it makes.
  taskset -c "$cpus" wineserver >/dev/null 2>&1 || return 0
  server="$(_wine_cpus_server "$prefix")"
  [ -n "$server" ] || return 0
  printf '%s %s %s\n' "$server" "$cpus" "$(readlink "/proc/$server/cwd")" >"$note" 2>/dev/null || true
  wine_cpus_command=(taskset -c "$cpus")
  return 0
}
