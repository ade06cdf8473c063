#!/usr/bin/env bash
# The whole generator task process, timed: one run of "orvanta --tarea generador" in a fresh
# data folder on one market file, with the CPU share given, 30 generations of 150, seed 7.
# Prints wall seconds, strategies evaluated per second and the peak resident memory.
#
#   bench/tarea_generador.sh ORVANTA CSV CPU [GENERACIONES POBLACION]
#   bench/tarea_generador.sh --sintetico CSV     writes a 10-year hourly market to CSV
#
# Two builds side by side: run each with the same CSV and CPU share, alternating, and note
# the load average (`uptime`) of the machine.
set -euo pipefail

if [[ "${1:-}" == "--sintetico" ]]; then
    # A drifting walk with normal wicks and volume from 2015, prices to 6 decimals, fixed seed
    # (the market of generador_bench, drawn by awk).
    awk 'function normal(   u1, u2) {
            u1 = rand(); u2 = rand(); if (u1 < 1e-12) u1 = 1e-12;
            return sqrt(-2 * log(u1)) * cos(6.283185307179586 * u2);
        }
        BEGIN {
        srand(11); p = 1.1; t = 1420070400;
        for (i = 0; i < 10 * 365 * 24; i++) {
            o = p; c = o * (1 + 0.00002 + 0.002 * normal());
            w1 = 0.0008 * normal(); w2 = 0.0008 * normal();
            h = (o > c ? o : c) * (1 + (w1 < 0 ? -w1 : w1)); l = (o < c ? o : c) * (1 - (w2 < 0 ? -w2 : w2));
            printf "%d,%.6f,%.6f,%.6f,%.6f,%d\n", t + i * 3600, o, h, l, c, 100 + int(rand() * 900);
            p = c;
        }
    }' > "$2"
    exit 0
fi

orvanta=$(realpath "$1")
csv=$(realpath "$2")
cpu=$3
generaciones=${4:-30}
poblacion=${5:-150}

datos=$(mktemp -d)
trap 'rm -rf "$datos"' EXIT
mkdir -p "$datos/mercados" "$datos/banco"
cp "$csv" "$datos/mercados/forex_EURUSD.csv"
printf '{"cpu_generador": %s}\n' "$cpu" > "$datos/ajustes.json"
printf '{"clase": "forex", "sim": "EURUSD", "tf": "1h", "generaciones": %s, "poblacion": %s, "semilla": 7}\n' \
    "$generaciones" "$poblacion" > "$datos/banco/config.json"

# The task lowers its own priority; started higher it competes evenly with the machine's load.
(cd "$datos" && ORVANTA_DATOS="$datos" /usr/bin/time -f '%e %M' -o "$datos/tiempo" \
    nice -n -10 "$orvanta" --tarea generador > /dev/null 2>&1 || true)
read -r segundos kib < "$datos/tiempo"
evaluadas=$(grep -o '"evaluadas": *[0-9]*' "$datos/banco/estado.json" | grep -o '[0-9]*$')
awk -v s="$segundos" -v e="$evaluadas" -v k="$kib" \
    'BEGIN { printf "%.2f s  %d evaluadas  %.0f estrategias/s  pico %.0f MiB\n", s, e, e / s, k / 1024 }'
