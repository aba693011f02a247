#!/usr/bin/env bash
# Installs what the build and the tests need; quick when everything is present.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

mapfile -t pkgs < <(grep -vE '^\s*(#|$)' "$here/debian-packages.txt")
# Names installed packages provide count too: a nodejs built with its own npm
# conflicts with the separate npm package, which apt then could not install.
provided=" $(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null \
  | awk -F'|' '$1 ~ /^ii/ { print $2 }' | tr ',' '\n' | sed -E 's/\(.*\)//; s/ //g' | tr '\n' ' ') "
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
     && [[ "$provided" != *" $p "* ]]; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Python packages for tests and macros, for whichever python3 is first on PATH.
py=python3
stamp="$here/../build/.pip-stamp"
want="$(sha1sum "$here/python-requirements.txt" | cut -d' ' -f1)-$($py -c 'import sys;print(sys.executable)')"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  if ! $py -c 'import openpyxl, pyarrow, polars, python_calamine, uv, pytest' 2>/dev/null; then
    echo "setup: installing python packages"
    $py -m pip install -q -r "$here/python-requirements.txt" 2>/dev/null \
      || $py -m pip install -q --break-system-packages -r "$here/python-requirements.txt"
  fi
  mkdir -p "$(dirname "$stamp")"
  echo "$want" > "$stamp"
fi

# The MCP TypeScript SDK for the Node client test.
"$here/setup-node.sh"
