# bash completion for kestrave

_kestrave()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
        --ca | --from)
            _filedir
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W "json csv" -- "$cur"))
            return
            ;;
        --service | --timeout)
            return
            ;;
    esac

    local commands='check history monitoring monitor unmonitor recheck reminders export import calendar'
    local options='--service --ca --help'
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands $options" -- "$cur"))
        return
    fi
    case ${words[1]} in
        reminders) COMPREPLY=($(compgen -W "deliver $options --verbose" -- "$cur")) ;;
        check) COMPREPLY=($(compgen -W "$options --verbose --json --details --timeout" -- "$cur")) ;;
        recheck) COMPREPLY=($(compgen -W "$options --verbose --json --timeout" -- "$cur")) ;;
        monitor) COMPREPLY=($(compgen -W "$options --verbose --from --timeout" -- "$cur")) ;;
        export) COMPREPLY=($(compgen -W "$options --verbose --format" -- "$cur")) ;;
        import)
            COMPREPLY=($(compgen -W "$options --verbose" -- "$cur"))
            [[ $cur == -* ]] || _filedir '@(json|csv)'
            ;;
        calendar | unmonitor) COMPREPLY=($(compgen -W "$options --verbose" -- "$cur")) ;;
        *) COMPREPLY=($(compgen -W "$options --verbose --json" -- "$cur")) ;;
    esac
}
complete -F _kestrave kestrave
