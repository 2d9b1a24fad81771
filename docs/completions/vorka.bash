# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for vorka, vorka-decode, vorka-encode and vorka-channel.
# Installed once under each command's name, so bash-completion finds it by
# the command. Options come from the command's own --help.

_vorka_choices() {
    case $1 in
    --mode) [[ $2 == vorka-encode ]] && echo "bpsk qpsk cw" || echo "bpsk qpsk" ;;
    --squelch) echo "auto off" ;;
    --afc) echo "on off" ;;
    --receiver) echo "seed enhanced" ;;
    --format) echo "text json" ;;
    --ptt) echo "none rigctld rigctld: hamlib: COM1 COM2 COM3 COM4" ;;
    esac
}

_vorka_tool() {
    local cur prev cmd=${1##*/} opts files=""
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $cmd in
    vorka | vorka-decode | vorka-encode | vorka-channel) ;;
    *) return 0 ;;
    esac
    case $prev in
    -s | --settings | -o | --output | --echo | --waterfall) files=1 ;;
    esac
    if [[ -n $files ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
    fi
    local choices
    choices=$(_vorka_choices "$prev" "$cmd")
    if [[ -n $choices ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$choices" -- "$cur")
        return 0
    fi
    case $prev in
    --freq | --rate | --seconds | --min-freq | --max-freq | --snr | --offset | --drift | --ppm | --seed | --device | --rig)
        return 0
        ;;
    esac
    if [[ $cur == -* ]]; then
        # The options as the program's own help lists them, so none is missed.
        opts=$("$1" --help 2>/dev/null | grep -oE -- '--[a-z][a-z-]*[a-z]' | sort -u)
        mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
    elif [[ $cmd != vorka && $cmd != vorka-encode ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
}

complete -o filenames -F _vorka_tool vorka vorka-decode vorka-encode vorka-channel
