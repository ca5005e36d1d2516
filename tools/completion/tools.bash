# bash completion for qkpack and qkunpack                      -*- shell-script -*-
# Installed as bash-completion/completions/qkpack and .../qkunpack, where
# bash-completion loads it on the first use of either; it needs nothing of
# bash-completion, so it can also be sourced alone.

# The word under the cursor and the one before it, with "--opt=value" taken as
# "--opt value": bash breaks words at "=".
_qk_current_words()
{
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
}

# COMPREPLY: the words of $1 that start with $cur.
_qk_reply_words()
{
    mapfile -t COMPREPLY < <(compgen -W "$1" -- "$cur")
}

# COMPREPLY: the paths that start with $cur: folders only (no $1), folders and
# the files that match the glob $1, or everything ("*").
_qk_reply_paths()
{
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(
        if [[ $1 == '*' ]]; then
            compgen -f -- "$cur"
        else
            compgen -d -- "$cur"
            [[ -z $1 ]] || compgen -f -X "!$1" -- "$cur"
        fi
    )
}

_qkpack()
{
    local cur prev
    _qk_current_words
    case $prev in
        --setup | --main) _qk_reply_paths '*.[eE][xX][eE]' && return ;;
        --order) _qk_reply_paths '*' && return ;;
        --members | -o | --output) _qk_reply_paths '' && return ;;
        --volumes | --disk-count) _qk_reply_words '1 2 3 4' && return ;;
        --sign-command) mapfile -t COMPREPLY < <(compgen -c -- "$cur") && return ;;
        --exclude | --uninstaller | --max-volume-size) COMPREPLY=() && return ;;
    esac
    if [[ $cur == -* ]]; then
        _qk_reply_words '--setup --main --members --order --exclude --no-default-excludes
            --uninstaller --no-uninstaller --volumes --disk-count --max-volume-size --fast
            --sign-command -o --output --force -q --quiet -h --help --version'
    else
        _qk_reply_paths '*'
    fi
}

_qkunpack()
{
    local cur prev
    _qk_current_words
    # The command is the first word that is no option; qkunpack's own options take
    # no value. After it, the words that are neither options nor their values are
    # MEDIUM and, for extract, the names.
    local command= positionals=0 i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $command ]]; then
            [[ $word == -* ]] || command=$word
        elif [[ $word == = ]]; then
            ((i++))
        elif [[ $word == @(-d|--directory|--volume-dir|--volumes|--only|--exclude) ]]; then
            [[ ${COMP_WORDS[i + 1]} == = ]] || ((i++))
        elif [[ $word != -* ]]; then
            ((positionals++))
        fi
    done
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            _qk_reply_words '-h --help --version'
        else
            _qk_reply_words 'list test extract'
        fi
        return
    fi
    case $prev in
        -d | --directory | --volume-dir) _qk_reply_paths '' && return ;;
        --volumes) _qk_reply_words '1 2 3 4' && return ;;
        --only | --exclude) COMPREPLY=() && return ;;
    esac
    local options='-h --help --volume-dir --volumes'
    case $command in
        list) options+=' --json -v --verbose' ;;
        test) options+=' --json -q --quiet' ;;
        extract) options+=' -d --directory --flat --force --skip-existing --only --exclude -q --quiet' ;;
        *) COMPREPLY=() && return ;;
    esac
    if [[ $cur == -* ]]; then
        _qk_reply_words "$options"
    elif ((positionals == 0)); then
        _qk_reply_paths '*.[eE][xX][eE]'  # MEDIUM: the setup executable or its folder
    else
        COMPREPLY=()  # the names of extract are members of the medium, not files here
    fi
}

complete -F _qkpack qkpack qkpack.exe
complete -F _qkunpack qkunpack qkunpack.exe
