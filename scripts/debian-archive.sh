# shellcheck shell=bash
# debian-archive.sh: sourced by the scripts that fetch from Debian's archive
# (fetch-debian-libc.sh, test-debian.sh), so that they fetch from wherever
# this machine's apt fetches Debian from: a local mirror or a caching proxy
# written into the sources then needs no change here.
#
# debian_archive_uri prints the archive's address, the first that answers:
#   1. TARNCOMP_DEBIAN_MIRROR, when set (an address such as
#      http://mirror.example/debian);
#   2. apt's own index targets (`apt-get indextargets`): the repository whose
#      Release file says Origin and Label "Debian" (the main archive, not
#      the security one), as apt read it at its last `apt-get update`;
#   3. the sources themselves (/etc/apt/sources.list, sources.list.d/*.list
#      and *.sources): the first address whose path ends in /debian, for a
#      machine whose package lists have not been fetched yet;
#   4. http://deb.debian.org/debian, Debian's own redirector.
# A proxy set in apt's configuration (Acquire::http::Proxy) applies to the
# private apt runs of fetch-debian-libc.sh as to any other, since they read
# the machine's apt.conf; debian_archive_proxy prints it for tools that do
# not read apt's configuration (debootstrap honours http_proxy).

debian_archive_uri() {
    local uri
    if [[ -n ${TARNCOMP_DEBIAN_MIRROR:-} ]]; then
        echo "${TARNCOMP_DEBIAN_MIRROR%/}"
        return
    fi
    # shellcheck disable=SC2016  # $(REPO_URI) is apt's field, not the shell's
    uri=$(apt-get indextargets --format '$(REPO_URI)' 'Origin: Debian' 'Label: Debian' \
        'Identifier: Packages' 2>/dev/null | head -n1)
    if [[ -z $uri ]]; then
        uri=$(debian_archive_uri_from_sources)
    fi
    uri=${uri:-http://deb.debian.org/debian}
    echo "${uri%/}"
}

# The first archive address in the sources files whose path ends in /debian.
debian_archive_uri_from_sources() {
    local etc=/etc/apt
    eval "$(apt-config shell etc Dir::Etc/d 2>/dev/null)"
    local files=("$etc"/sources.list "$etc"/sources.list.d/*.list "$etc"/sources.list.d/*.sources)
    local file
    for file in "${files[@]}"; do
        [[ -r $file ]] || continue
        # One-line form: deb [options] URI SUITE ...; deb822 form: URIs: URI ...
        sed -nE -e 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+).*/\2/p' \
            -e 's/^URIs:[[:space:]]*//p' "$file" | tr ' ' '\n'
    done | grep -E '^(https?|file)://.*/debian/?$' | head -n1
}

# The HTTP proxy apt is configured with, if any.
debian_archive_proxy() {
    local proxy=
    eval "$(apt-config shell proxy Acquire::http::Proxy 2>/dev/null)"
    [[ $proxy == DIRECT ]] && proxy=
    echo "$proxy"
}

# debian_bootstrap RELEASE TARGET LOG PACKAGE...: a minimal root file system
# of RELEASE with PACKAGE... (and what they depend on) in the folder TARGET,
# by debootstrap from the archive above, its output in LOG. On failure
# prints the end of LOG and returns non-zero.
debian_bootstrap() {
    local release=$1 target=$2 log=$3 archive proxy
    shift 3
    archive=$(debian_archive_uri)
    proxy=$(debian_archive_proxy)
    echo "debootstrap $release into $target from $archive"
    # debootstrap reads no apt configuration: hand it apt's proxy, if any.
    if ! http_proxy=${http_proxy:-$proxy} debootstrap --variant=minbase \
        --include="$(
            IFS=,
            echo "$*"
        )" "$release" "$target" "$archive" >"$log" 2>&1; then
        tail -n 20 "$log" >&2
        return 1
    fi
}

# fetch_once TOOL CACHE: the start of a fetch into the folder CACHE, one at a
# time (steps that run side by side may both ask for it). When CACHE was
# fetched already, says so, prints CACHE and ends the script; otherwise
# checks that Debian's archive keyring is there to verify what comes.
fetch_once() {
    local tool=$1 cache=$2
    mkdir -p "$(dirname "$cache")"
    exec 9>"$cache.lock"
    flock 9
    if [[ -f $cache/.complete ]]; then
        echo "$tool: already fetched ($(cat "$cache/.complete"))"
        echo "$cache"
        exit 0
    fi
    [[ -r $debian_keyring ]] || {
        echo "$tool: no Debian archive keyring at $debian_keyring" \
            "(scripts/setup-deps.sh installs debian-archive-keyring)" >&2
        exit 1
    }
}
debian_keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# private_apt DIR RELEASE ARCHITECTURE...: an apt of its own in DIR (sources,
# state and cache there; the machine's package lists stay untouched, and no
# root is needed) for RELEASE's main section from the archive above, for the
# architectures given (the first as the native one). Its options land in the
# array apt_options, and its package lists are fetched.
private_apt() {
    local dir=$1 release=$2
    shift 2
    local architectures=("$@") archive
    mkdir -p "$dir"/{state/lists/partial,cache/archives/partial,parts,preferences}
    touch "$dir/state/status"
    archive=$(debian_archive_uri)
    echo "deb [signed-by=$debian_keyring] $archive $release main" >"$dir/sources.list"
    apt_options=(
        -o Dir::Etc::sourcelist="$dir/sources.list"
        -o Dir::Etc::sourceparts="$dir/parts"
        -o Dir::Etc::preferences="$dir/preferences/none"
        -o Dir::Etc::preferencesparts="$dir/preferences"
        -o Dir::State="$dir/state"
        -o Dir::State::status="$dir/state/status"
        -o Dir::Cache="$dir/cache"
        -o APT::Architecture="${architectures[0]}"
        -o APT::Architectures="$(
            IFS=,
            echo "${architectures[*]}"
        )"
        -o Debug::NoLocking=1
        # Only the package lists: no translated descriptions.
        -o Acquire::Languages=none
        -o APT::Sandbox::User="$(id -un)"
    )
    echo "package lists of Debian $release from $archive"
    apt-get "${apt_options[@]}" -qq update
}
