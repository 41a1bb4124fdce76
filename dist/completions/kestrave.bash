# bash completion for kestrave

_kestrave()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
        --ca)
            _filedir
            return
            ;;
        --service | --timeout)
            return
            ;;
    esac

    local commands='check history monitoring monitor unmonitor recheck reminders'
    local options='--service --ca --help'
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands $options" -- "$cur"))
        return
    fi
    case ${words[1]} in
        reminders) COMPREPLY=($(compgen -W "deliver $options --verbose" -- "$cur")) ;;
        check) COMPREPLY=($(compgen -W "$options --verbose --json --details --timeout" -- "$cur")) ;;
        monitor | recheck) COMPREPLY=($(compgen -W "$options --verbose --json --timeout" -- "$cur")) ;;
        *) COMPREPLY=($(compgen -W "$options --verbose --json" -- "$cur")) ;;
    esac
}
complete -F _kestrave kestrave
