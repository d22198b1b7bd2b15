# What ./varnek, ./run-tests and bench/run do alike to set themselves up: the
# tools and the Debian packages that bring them, Wine's preloader, and the
# Wine prefix with its server. A file for bash to source; it defines
# functions and variables and runs nothing.
#
#   setup_name=NAME                 the word its error lines begin with
#   say() { ...; }                  how the caller tells what it does
#   source tools/setup.sh
#   setup_need_build                the tools that build the program and run it
#   setup_need COMMAND PACKAGE      one more tool, found on PATH
#   setup_need_file PATH PACKAGE    one more file or folder that must be there
#   setup_install || exit N         installs what is missing (Debian, as root),
#                                   or says which packages to install
#   setup_check_preloader || exit N
#   setup_wine_env PREFIX           the environment of every Wine start
#   setup_prefix_made               0 when the prefix has been created
#   setup_make_prefix               creates it (wineboot -i); 1 with its output
#   setup_wine_server               a persistent wineserver for the prefix,
#                                   ended when the script exits
#   setup_at_exit COMMAND           COMMAND runs when the script exits
#
# ./varnek sources this file on every start, and the way to a build that is
# up to date calls only setup_wine_env and setup_prefix_made: nothing here
# forks on that way (each fork would cost a millisecond of every run).
#
# The names that this file defines begin with setup_ (and _setup_).

# Wine's preloader reserves the addresses that Windows programs expect
# before anything else can take them. Debian's wine64 starts through the
# preloader beside it when it is there, and silently without it when it is
# not: then about one start in 10,000 ends with status 1 and no output
# before the program runs.
setup_preloader=/usr/lib/wine/wine64-preloader

# The packages still to install.
setup_missing=()

setup_error() {
  printf '%s: %s\n' "${setup_name:-setup}" "$*" >&2
}

setup_need() {
  command -v "$1" >/dev/null 2>&1 || setup_missing+=("$2")
}

setup_need_file() {
  [ -e "$1" ] || setup_missing+=("$2")
}

# The cross compiler, its resource compiler, Wine with its preloader, and the
# build tools.
setup_need_build() {
  setup_need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64
  setup_need x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64
  setup_need wine wine64
  [ -x "$setup_preloader" ] || setup_missing+=(wine64-preloader)
  setup_need cmake cmake
  setup_need ninja ninja-build
}

# Installs what is missing, quietly; shows apt-get's words only when it
# fails. Without root (or apt-get) it names the packages and returns 1.
setup_install() {
  [ ${#setup_missing[@]} -gt 0 ] || return 0
  local packages
  # Each package once, in the order first named.
  local package seen=" "
  packages=()
  for package in "${setup_missing[@]}"; do
    case "$seen" in
      *" $package "*) ;;
      *) packages+=("$package"); seen="$seen$package " ;;
    esac
  done
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    setup_error "missing packages: ${packages[*]}"
    setup_error "install them with: sudo apt-get install ${packages[*]}"
    return 1
  fi
  say "installing what is missing: ${packages[*]}"
  local log
  log="$(mktemp)" || return 1
  if ! { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y "${packages[@]}"; } \
       >"$log" 2>&1 </dev/null; then
    cat "$log" >&2; rm -f "$log"
    setup_error "could not install ${packages[*]}"
    return 1
  fi
  rm -f "$log"
  setup_missing=()
  return 0
}

setup_check_preloader() {
  [ -x "$setup_preloader" ] && return 0
  setup_error "Wine's preloader $setup_preloader is missing or not executable (package wine64-preloader)"
  setup_error "without it a start of Wine now and then ends with status 1 before the program runs"
  return 1
}

# The environment of every Wine start: no debug channels, the prefix, and no
# menu builder, which would write menu entries and file types of the prefix
# into the user's data folder (the program needs none of them).
setup_wine_env() {
  export WINEDEBUG=-all
  # Set, it tells Wine's loader that it already runs through the preloader.
  unset WINELOADERNOEXEC
  export WINEPREFIX="$1"
  case ";${WINEDLLOVERRIDES:-};" in
    *";winemenubuilder.exe=d;"*) ;;
    *) export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d" ;;
  esac
}

setup_prefix_made() {
  [ -d "$WINEPREFIX/drive_c/windows/system32" ]
}

# Creates the prefix; on failure shows wineboot's words and returns 1.
setup_make_prefix() {
  mkdir -p "$WINEPREFIX" || return 1
  local log
  log="$(mktemp)" || return 1
  if ! wineboot -i >"$log" 2>&1 </dev/null; then
    cat "$log" >&2; rm -f "$log"
    setup_error "wineboot could not create the prefix in $WINEPREFIX"
    return 1
  fi
  rm -f "$log"
}

# One long-lived wineserver for the whole script, ended when it exits. It
# starts before wineboot: a server that wineboot started itself ends a few
# seconds after its last client, and a program that connects just then fails
# with "Connection reset by peer".
setup_wine_server() {
  mkdir -p "$WINEPREFIX" || return 1
  # A server that runs already for the prefix (a warm one of the user's)
  # serves the script as well.
  wineserver -p
  local prefix
  printf -v prefix '%q' "$WINEPREFIX"
  setup_at_exit "WINEPREFIX=$prefix wineserver -k 2>/dev/null"
}

_setup_exit_commands=()
_setup_exit() {
  local command
  for command in "${_setup_exit_commands[@]}"; do
    eval "$command"
  done
}

setup_at_exit() {
  _setup_exit_commands+=("$1")
  trap _setup_exit EXIT
}
