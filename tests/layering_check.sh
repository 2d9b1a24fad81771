#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that no include runs up the layers:
#   core/      includes no Qt header, no operating-system or device-library
#              header, and nothing outside core/ by a quoted path;
#   core/rx/, core/tx/  (the signal chains, each stage usable alone) include
#              nothing from core/station/;
#   platform/  includes nothing from gui/ or tools/.
# A folder that does not exist has nothing to check; the output says which
# folders were checked and how many files each held.
#
# Usage: tests/layering_check.sh [ROOT]   (ROOT defaults to the source tree)
# Exit status: 0 no violation, 1 violations (one line each), 2 bad usage.
set -uo pipefail

if [ $# -gt 1 ]; then
  echo "usage: layering_check.sh [ROOT]" >&2
  exit 2
fi
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
if [ ! -d "$root" ]; then
  echo "layering: $root is not a directory" >&2
  exit 2
fi
root=$(cd "$root" && pwd -P)

# Headers that tie code to an operating system, a window system or a device
# library: by name, and by the directory they live in.
os_headers=' unistd.h fcntl.h termios.h pthread.h poll.h dirent.h dlfcn.h pwd.h grp.h
  sched.h semaphore.h spawn.h syslog.h glob.h libgen.h netdb.h ifaddrs.h
  portaudio.h pa_linux_alsa.h sndfile.h sndfile.hh soxr.h hamlib.h windows.h '
os_dirs='sys arpa net netinet linux asm mach alsa jack pulse hamlib X11 xcb'

violations=0
say() {
  echo "layering: $1"
  violations=$((violations + 1))
}

# An include as written: <path> or "path".
shown() {
  if [ "$1" = '<' ]; then echo "<$2>"; else echo "\"$2\""; fi
}

# Where a quoted include can resolve: beside the including file, from the
# layer's own root (a target may put it on the include path), from ROOT.
# Prints the candidates that exist, as paths relative to ROOT.
resolve() {
  local file_dir=$1 layer=$2 path=$3 candidate
  for candidate in "$file_dir/$path" "$root/$layer/$path" "$root/$path"; do
    if [ -e "$candidate" ]; then
      candidate=$(realpath -m "$candidate")
      echo "${candidate#"$root"/}"
    fi
  done
}

# Prints "LINE<TAB>KIND<TAB>PATH" for every #include in the file; KIND is < or ".
includes() {
  awk '
    /^[ \t]*#[ \t]*include/ {
      s = $0
      sub(/^[ \t]*#[ \t]*include(_next)?[ \t]*/, "", s)
      kind = substr(s, 1, 1)
      if (kind != "<" && kind != "\"") next
      rest = substr(s, 2)
      n = index(rest, kind == "<" ? ">" : "\"")
      if (n > 1) print NR "\t" kind "\t" substr(rest, 1, n - 1)
    }' "$1"
}

source_files() {
  find "$1" -type f \( -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.cpp' \
    -o -name '*.cc' -o -name '*.cxx' -o -name '*.ipp' -o -name '*.inl' \) | LC_ALL=C sort
}

check_core_file() {
  local file=$1 rel=${1#"$root"/} dir line kind path first hits hit inside
  dir=$(dirname "$file")
  while IFS=$'\t' read -r line kind path; do
    [ -n "$path" ] || continue
    first=${path%%/*}
    if [[ $path == Q* || $path =~ ^q[a-z0-9_]+\.h$ ]]; then
      say "$rel:$line: includes $(shown "$kind" "$path") (Qt) in core/"
      continue
    fi
    if [[ $os_headers == *" $path "* || ($path == */* && " $os_dirs " == *" $first "*) ]]; then
      say "$rel:$line: includes $(shown "$kind" "$path") (an operating-system or device header) in core/"
      continue
    fi
    if [ "$kind" = '"' ]; then
      hits=$(resolve "$dir" core "$path")
      inside=0
      while IFS= read -r hit; do
        [ -n "$hit" ] || continue
        if [[ $hit == core/* ]]; then
          inside=1
          if [[ ($rel == core/rx/* || $rel == core/tx/*) && $hit == core/station/* ]]; then
            say "$rel:$line: includes \"$path\", which is $hit, the station, in a signal chain"
            inside=2
            break
          fi
        else
          say "$rel:$line: includes \"$path\", which is $hit, outside core/"
          inside=2
          break
        fi
      done <<<"$hits"
      if [ "$inside" = 0 ]; then
        say "$rel:$line: includes \"$path\", which is not a file in core/"
      fi
    fi
  done < <(includes "$file")
}

check_platform_file() {
  local file=$1 rel=${1#"$root"/} dir line kind path hits hit
  dir=$(dirname "$file")
  while IFS=$'\t' read -r line kind path; do
    [ -n "$path" ] || continue
    if [[ $path == gui/* || $path == tools/* ]]; then
      say "$rel:$line: includes $(shown "$kind" "$path") from a higher layer in platform/"
      continue
    fi
    [ "$kind" = '"' ] || continue
    hits=$(resolve "$dir" platform "$path")
    while IFS= read -r hit; do
      if [[ $hit == gui/* || $hit == tools/* ]]; then
        say "$rel:$line: includes \"$path\", which is $hit, a higher layer, in platform/"
        break
      fi
    done <<<"$hits"
  done < <(includes "$file")
}

for layer in core platform; do
  if [ ! -d "$root/$layer" ]; then
    echo "layering: $layer/ not present, nothing to check"
    continue
  fi
  count=0
  while IFS= read -r file; do
    [ -n "$file" ] || continue
    count=$((count + 1))
    "check_${layer}_file" "$file"
  done < <(source_files "$root/$layer")
  echo "layering: checked $layer/ ($count files)"
done

if [ "$violations" -gt 0 ]; then
  echo "layering: $violations violation(s)"
  exit 1
fi
echo "layering: no include runs up the layers"
exit 0
