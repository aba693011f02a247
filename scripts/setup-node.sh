#!/usr/bin/env bash
# Installs the MCP TypeScript SDK for the Node client test, as pinned by its
# package-lock.json; quick when the installed tree matches the lock.
set -euo pipefail
node_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/assistant/mcp_node" && pwd)"
stamp="$node_dir/node_modules/.setup-stamp"
want="$(sha1sum "$node_dir/package-lock.json" | cut -d' ' -f1)-$(node --version)"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "setup: installing node packages"
  (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  echo "$want" > "$stamp"
fi
