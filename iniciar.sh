#!/usr/bin/env bash
# Builds the program and starts it: the web interface on 127.0.0.1:8710 with the default data folder.
# On a first start the sample markets of examples/ go into the data folder, so there is something
# to work on without a download. Its arguments go to the program ("--puerto N").
set -euo pipefail
cd "$(dirname "$0")"
# The help answers at once: nothing is installed or built for it.
case "${1:-}" in
  -h|--help)
    cat <<'FIN'
Uso: bash iniciar.sh [--puerto N]
  Instala lo que falte, compila Orvanta y lo arranca. La página queda en http://127.0.0.1:8710
  (con --puerto N, en el puerto N, de 1 a 65535); ábrela en el navegador.
  Los datos van a ~/.orvanta, o a la carpeta que diga la variable ORVANTA_DATOS; la primera
  vez se copian allí los mercados de ejemplo de examples/.
  Para cerrarlo: «Ajustes» → «Salir» en la página, o Ctrl-C aquí.
  Ya compilado, build/bin/orvanta --help explica el resto de opciones del programa.
FIN
    exit 0 ;;
esac
bash scripts/dependencias.sh
# The page's bundler (esbuild) at the versions of the lock file, which the build writes the page
# with: installed on a first start and again after the lock file changed.
if [ ! -x node_modules/.bin/esbuild ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target orvanta

# The data folder as the program decides it (paths/rutas.cpp, base_usuario): ORVANTA_DATOS when
# set, else the per-user folder. A relative ORVANTA_DATOS counts from here, as for the program.
if [ -n "${ORVANTA_DATOS:-}" ]; then
  datos=$ORVANTA_DATOS
else
  casa=${HOME:-}
  [ -n "$casa" ] || casa=$(getent passwd "$(id -u)" | cut -d: -f6)
  [ -n "$casa" ] || casa=/
  if [ "$(uname -s)" = Darwin ]; then
    datos="$casa/Library/Application Support/Orvanta"
  else
    datos="$casa/.orvanta"
  fi
fi

# Sample markets only into a market folder without any candle file; never over a file.
shopt -s nullglob
ejemplos=(examples/mercados/*.csv)
propios=("$datos"/mercados/*.csv)
if [ ${#ejemplos[@]} -gt 0 ] && [ ${#propios[@]} -eq 0 ]; then
  # The data folder holds the access token: owner-only, as the program makes it.
  [ -d "$datos" ] || mkdir -p -m 700 "$datos"
  mkdir -p "$datos/mercados"
  copiados=()
  for f in "${ejemplos[@]}"; do
    destino="$datos/mercados/$(basename "$f")"
    [ -e "$destino" ] || { cp "$f" "$destino" && copiados+=("$(basename "$f")"); }
  done
  [ ${#copiados[@]} -eq 0 ] || echo "Mercados de ejemplo copiados en $datos/mercados/: ${copiados[*]}"
fi
shopt -u nullglob

exec build/bin/orvanta "$@"
