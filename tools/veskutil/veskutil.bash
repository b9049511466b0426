# bash completion for veskutil: commands, actions, options in option position, settings
# files, and the section names and keys of the file being edited (asked of veskutil itself,
# so they are read as the programs read them).  Needs nothing beyond bash 4.4.

_veskutil_locales="cs_CZ de_DE en_US es_ES fr_FR hu_HU it_IT ja_JP ko_KR pl_PL pt_BR pt_PT ru_RU zh_CN zh_TW"

# _veskutil_reply WORDS CURRENT: the words (none holding blanks) that begin with CURRENT.
_veskutil_reply()
{
    mapfile -t COMPREPLY < <(compgen -W "$1" -- "$2")
}

# _veskutil_names CURRENT FILE [SECTION]: the section names of FILE, or the keys of SECTION.
_veskutil_names()
{
    local current=$1 name names=()
    shift
    mapfile -d '' names < <(veskutil settings list --names -z -- "$@" 2>/dev/null)
    COMPREPLY=()
    for name in "${names[@]}"; do
        [[ $name == "$current"* ]] && COMPREPLY+=("$name")
    done
}

# The arguments of "veskutil settings ACTION": options until the first operand or "--",
# then FILE, SECTION and KEY.
_veskutil_settings()
{
    local action=${COMP_WORDS[2]} current=${COMP_WORDS[COMP_CWORD]} word i
    local operands=() ended=
    for ((i = 3; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $ended && ${#operands[@]} -eq 0 && $word == -?* ]]; then
            [[ $word == -- ]] && ended=1
            continue
        fi
        operands+=("$word")
    done
    if [[ -z $ended && ${#operands[@]} -eq 0 && $current == -* ]]; then
        case $action in
            set) _veskutil_reply "--stdin --strip-newline --help --" "$current" ;;
            list) _veskutil_reply "--json -z --names --help --" "$current" ;;
            *) _veskutil_reply "--help --" "$current" ;;
        esac
        return
    fi
    case ${#operands[@]} in
        0)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$current")
            ;;
        1) _veskutil_names "$current" "${operands[0]}" ;;
        2) [[ $action != list ]] && _veskutil_names "$current" "${operands[0]}" "${operands[1]}" ;;
    esac
}

_veskutil()
{
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        _veskutil_reply "settings locations locale version help --help --version" "$current"
        return
    fi
    case ${COMP_WORDS[1]} in
        settings)
            if ((COMP_CWORD == 2)); then
                _veskutil_reply "get set remove list --help" "$current"
            else
                _veskutil_settings
            fi
            ;;
        locations)
            if [[ $previous == --locale ]]; then
                _veskutil_reply "$_veskutil_locales" "$current"
            else
                _veskutil_reply "--locale --json --help" "$current"
            fi
            ;;
        locale) _veskutil_reply "--strict --help $_veskutil_locales" "$current" ;;
        version) _veskutil_reply "--json --help" "$current" ;;
        help) ((COMP_CWORD == 2)) && _veskutil_reply "settings locations locale version" "$current" ;;
    esac
}

complete -F _veskutil veskutil
