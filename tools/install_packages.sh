#!/usr/bin/env bash
# Installs the Debian packages of a list that are missing (the Makefile's set-up commands call it with
# the packages of what they build and run):
#
#   tools/install_packages.sh <package>...
#
# Does nothing when every package is installed. Otherwise, as root (through sudo when started by
# another user), apt-get installs the missing ones without their recommendations, and no service comes
# up because of it: the tests start the IRC server and the bot they need themselves, on ports of their
# own, and a site's server has no use for a service a package brought along.
# - During the install /usr/sbin/policy-rc.d refuses every start and restart a package's scripts ask
#   for (Debian's invoke-rc.d and deb-systemd-invoke both ask it), so that nothing starts, not even
#   for a moment; it is removed afterwards, also when the install fails. One the administrator put
#   there is kept: it decides, and a service it let start that was not running before is stopped again.
# - A service the install enabled at boot that was not enabled before (ngircd's package does, for one)
#   is disabled again: its rc.d start links become stop links and its systemd links are removed, so
#   that a later upgrade of the package leaves it disabled.
# Another installer (unattended upgrades, a second make) may hold the package lock: apt waits up to
# APT_LOCK_WAIT seconds for it, and a step that still fails is tried again APT_TRIES times in all,
# APT_RETRY_PAUSE seconds apart, before the install gives up. Two of these installs run one after the
# other: the second waits up to INSTALL_LOCK_WAIT seconds for the first.
set -euo pipefail

APT_LOCK_WAIT=${APT_LOCK_WAIT:-120}
APT_TRIES=${APT_TRIES:-5}
APT_RETRY_PAUSE=${APT_RETRY_PAUSE:-15}
INSTALL_LOCK_WAIT=${INSTALL_LOCK_WAIT:-1800}

readonly policy=/usr/sbin/policy-rc.d
readonly policy_mark="# A refusal written by the site's tools/install_packages.sh for one install, removed after it."
readonly install_lock=/run/lock/site-install-packages.lock

[[ $# -gt 0 ]] || { echo "usage: $0 <package>..." >&2; exit 2; }

installed() {  # package
  dpkg-query -W -f='${Status}\n' "$1" 2> /dev/null | grep -q "install ok installed"
}

missing_packages() {  # package...
  local package
  for package in "$@"; do installed "$package" || echo "$package"; done
}

missing=$(missing_packages "$@")
[[ -n $missing ]] || exit 0

if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo > /dev/null; then
    echo "missing packages: ${missing//$'\n'/ }; installing them needs root (run this as root, or install sudo)" >&2
    exit 1
  fi
  exec sudo -- env APT_LOCK_WAIT="$APT_LOCK_WAIT" APT_TRIES="$APT_TRIES" APT_RETRY_PAUSE="$APT_RETRY_PAUSE" \
    INSTALL_LOCK_WAIT="$INSTALL_LOCK_WAIT" bash "$0" "$@"
fi

exec 9> "$install_lock"
if ! flock -w "$INSTALL_LOCK_WAIT" 9; then
  echo "another package install has held $install_lock for $INSTALL_LOCK_WAIT s: giving up" >&2
  exit 1
fi
# A run before this one may have installed some of them meanwhile.
missing=$(missing_packages "$@")
[[ -n $missing ]] || exit 0

# step <command>...: the command, tried again after a pause while it fails, APT_TRIES times in all.
step() {
  local try=1
  until "$@"; do
    if [[ $try -ge $APT_TRIES ]]; then echo "package step failed $try times: $*" >&2; return 1; fi
    echo "package step failed (is another installer running?), trying again in $APT_RETRY_PAUSE s"
    sleep "$APT_RETRY_PAUSE"
    try=$((try + 1))
  done
}

# The refusal is ours while its file holds our mark; one of ours left by a run that was killed is
# replaced, any other kept.
ours() { [[ -f $policy && ! -L $policy ]] && grep -qxF "$policy_mark" "$policy"; }
policy_written=false
write_refusal() {
  if ours; then rm -f "$policy"; fi
  if [[ -e $policy || -L $policy ]]; then
    echo "kept the administrator's $policy: it decides which services may start during the install"
    return
  fi
  local fresh
  fresh=$(mktemp "$policy.XXXXXX")
  printf '#!/bin/sh\n%s\nexit 101\n' "$policy_mark" > "$fresh"
  chmod 755 "$fresh"
  # A link cannot replace a file there: one the administrator wrote meanwhile stays.
  if ln "$fresh" "$policy" 2> /dev/null; then policy_written=true; fi
  rm -f "$fresh"
  $policy_written || echo "kept the administrator's $policy: it decides which services may start during the install"
}

# The services enabled at boot, one a line: "sysv <script>" for an rc.d start link, "systemd <unit>"
# for a link under a target's wants or requires folder.
enabled_services() {
  local link
  for link in /etc/rc[S2345].d/S[0-9][0-9]*; do
    if [[ -L $link ]]; then echo "sysv ${link#/etc/rc?.d/S[0-9][0-9]}"; fi
  done
  for link in /etc/systemd/system/*.wants/* /etc/systemd/system/*.requires/*; do
    if [[ -L $link ]]; then echo "systemd ${link##*/}"; fi
  done
}

# disable <kind> <name>: a service the install enabled, disabled again (sysv: update-rc.d also
# disables the systemd unit of the script's name).
disable() {
  case $1 in
    sysv) update-rc.d "$2" disable > /dev/null ;;
    systemd)
      if command -v systemctl > /dev/null; then systemctl --root=/ --quiet disable "$2"
      else rm -f /etc/systemd/system/*.wants/"$2" /etc/systemd/system/*.requires/"$2"; fi ;;
  esac && echo "disabled $2 at boot: the install enabled it, nothing here asked for it" ||
    echo "could not disable $2, which the install enabled at boot" >&2
}

# stop_if_running <kind> <name>: a service the administrator's policy let the install start, stopped.
stop_if_running() {
  case $1 in
    sysv) if [[ -x /etc/init.d/$2 ]] && "/etc/init.d/$2" status > /dev/null 2>&1; then invoke-rc.d "$2" stop; else return 0; fi ;;
    systemd) if systemctl --quiet is-active "$2" 2> /dev/null; then deb-systemd-invoke stop "$2"; else return 0; fi ;;
  esac
  echo "stopped $2: the install started it, nothing here asked for it"
}

# The lines of the second list that the first does not hold.
added() { comm -13 <(sort -u <<< "$1") <(sort -u <<< "$2"); }

# The services the install enabled, disabled again (and stopped, where a policy of the administrator
# let them start). A script's systemd unit of the same name goes with the script.
undo_new_services() {
  local newly_enabled kind name
  newly_enabled=$(added "$enabled_before" "$(enabled_services)")
  while read -r kind name; do
    [[ -n $kind ]] || continue
    if [[ $kind == systemd ]] && grep -qxF "sysv ${name%.service}" <<< "$newly_enabled"; then continue; fi
    if ! $policy_written; then stop_if_running "$kind" "$name"; fi
    disable "$kind" "$name"
  done <<< "$newly_enabled"
}

# Whatever ends the install (a failure, an interrupt), the services it enabled are disabled and the
# refusal removed: a package configured before a failure may have enabled its service.
finish() {
  local status=$?
  set +e  # the refusal goes whatever else fails here
  if [[ -n ${enabled_before+set} ]]; then undo_new_services; fi
  if $policy_written && ours; then rm -f "$policy"; fi
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

write_refusal
enabled_before=$(enabled_services)
mapfile -t packages <<< "$missing"
echo "installing: ${packages[*]}"
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$APT_LOCK_WAIT")
step "${apt[@]}" update -qq
step "${apt[@]}" install -y --no-install-recommends "${packages[@]}"
