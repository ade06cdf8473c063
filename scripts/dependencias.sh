#!/usr/bin/env bash
# Installs the Debian packages the build needs (we run as root). Quick when all are present.
set -euo pipefail
PAQUETES=(g++ cmake ninja-build pkg-config tzdata
  nlohmann-json3-dev libmicrohttpd-dev libcpp-httplib-dev libcurl4-openssl-dev libssl-dev ca-certificates libzip-dev liblzma-dev
  libhowardhinnant-date-dev libicu-dev libxxhash-dev libgtest-dev libgmock-dev libbenchmark-dev
  nodejs chromium)
faltan=()
for p in "${PAQUETES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltan+=("$p")
done
if [ ${#faltan[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q "${faltan[@]}" || { apt-get update -q && apt-get install -y -q "${faltan[@]}"; }
fi
# npm comes with some builds of nodejs and apart in Debian's.
if ! command -v npm >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q npm || { apt-get update -q && apt-get install -y -q npm; }
fi
