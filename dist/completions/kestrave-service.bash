# bash completion for kestrave-service

_kestrave_service()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
        --tls-cert | --tls-key | --trust-ca)
            _filedir
            return
            ;;
        --listen | --timeout | --max-chain-depth)
            return
            ;;
    esac
    COMPREPLY=($(compgen -W '--listen --tls-cert --tls-key --trust-ca --timeout
        --max-chain-depth --allow-private-targets --help --version' -- "$cur"))
}
complete -F _kestrave_service kestrave-service
