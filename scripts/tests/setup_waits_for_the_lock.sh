#!/usr/bin/env bash
# scripts/setup with stand-ins for dpkg-query, fuser and apt-get on PATH: one package is missing
# and another install holds dpkg's lock. Setup must say it waits and ask apt to wait for the lock
# instead of failing at once.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
stand_ins="$(mktemp -d)"
trap 'rm -rf "$stand_ins"' EXIT
cat >"$stand_ins/dpkg-query" <<'STAND_IN'
#!/usr/bin/env bash
# Every package is installed but ccache.
[ "${!#}" = ccache ] && exit 1
echo "install ok installed"
STAND_IN
cat >"$stand_ins/fuser" <<'STAND_IN'
#!/usr/bin/env bash
exit 0
STAND_IN
cat >"$stand_ins/apt-get" <<STAND_IN
#!/usr/bin/env bash
echo "\$*" >>"$stand_ins/apt-get.calls"
STAND_IN
cat >"$stand_ins/sudo" <<'STAND_IN'
#!/usr/bin/env bash
exec "$@"
STAND_IN
chmod +x "$stand_ins"/*
out="$(PATH="$stand_ins:$PATH" bash "$root/scripts/setup")"
echo "$out"
grep -q "setup: installing ccache" <<<"$out"
grep -q "setup: another package install is running; waiting for it to finish" <<<"$out"
calls="$(cat "$stand_ins/apt-get.calls")"
echo "$calls"
[ "$(grep -c -- '-o DPkg::Lock::Timeout=900' <<<"$calls")" -eq 2 ]
grep -q -- 'install -y -qq --no-install-recommends ccache' <<<"$calls"
echo "setup waits for the lock"
