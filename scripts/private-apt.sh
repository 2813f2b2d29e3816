# Sourced by the scripts that fetch another Debian release's packages
# (fetch-debian-libc.sh, check-clap-peer.sh) without touching the system's
# apt configuration, state or cache, and without root.
#
#   private_apt DIR RELEASE ARCH...
# makes DIR hold a sources list for RELEASE (signed by the Debian archive
# keyring), an empty package state and a cache, and sets the array
# private_apt_options to the apt-get options that use them, for the native
# architecture amd64 and ARCH... . Then: apt-get "${private_apt_options[@]}" update.
private_apt() {
    local dir=$1 release=$2
    shift 2
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    mkdir -p "$dir"/{state/lists/partial,cache/archives/partial,parts,preferences}
    touch "$dir/state/status"
    echo "deb [signed-by=$keyring] http://deb.debian.org/debian $release main" >"$dir/sources.list"
    private_apt_options=(
        -o Dir::Etc::sourcelist="$dir/sources.list"
        -o Dir::Etc::sourceparts="$dir/parts"
        -o Dir::Etc::preferences="$dir/preferences/none"
        -o Dir::Etc::preferencesparts="$dir/preferences"
        -o Dir::State="$dir/state"
        -o Dir::State::status="$dir/state/status"
        -o Dir::Cache="$dir/cache"
        -o APT::Architecture=amd64
        -o APT::Architectures="$(
            IFS=,
            echo "$*"
        )"
        -o Debug::NoLocking=1
        -o APT::Sandbox::User="$(id -un)"
    )
}
