#!/usr/bin/env bash
# The whole generator task process, timed: runs of "orvanta --tarea generador" in a fresh data
# folder on one market file, population 150 and seed 7 unless told, once per CPU share.
# For each share prints wall seconds, strategies evaluated per second, CPU used over wall time
# (cores) and evaluations per CPU second (steadier on a loaded machine), bytes the process
# wrote (write() calls and what reached the storage layer, from /proc/<pid>/io) and the peak
# resident memory.
#
#   bench/tarea_generador.sh ORVANTA CSV [GENERACIONES [POBLACION]]   (CPUS="1 8" by default)
#   MAS='"min_anual": 0, "min_pf": 1.0' bench/tarea_generador.sh ...   more keys of the run's configuration
#   bench/tarea_generador.sh --sintetico CSV     writes a 10-year hourly market to CSV
#
# Two builds side by side: run each with the same CSV and generations, alternating, and note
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
generaciones=${3:-30}
poblacion=${4:-150}

una_corrida() {
    local cpu=$1 datos
    datos=$(mktemp -d)
    mkdir -p "$datos/mercados" "$datos/banco"
    cp "$csv" "$datos/mercados/forex_EURUSD.csv"
    printf '{"cpu_generador": %s}\n' "$cpu" > "$datos/ajustes.json"
    printf '{"clase": "forex", "sim": "EURUSD", "tf": "1h", "generaciones": %s, "poblacion": %s, "semilla": 7%s}\n' \
        "$generaciones" "$poblacion" "${MAS:+, $MAS}" > "$datos/banco/config.json"

    # The task lowers its own priority; started higher it competes evenly with the machine's
    # load. Its heap gets large pages, as when the server starts it. The subshell reaps the task, so its own /proc io record then holds the task's.
    (
        cd "$datos"
        GLIBC_TUNABLES=${GLIBC_TUNABLES-glibc.malloc.hugetlb=1} ORVANTA_DATOS="$datos" /usr/bin/time -f '%e %U %S %M' -o "$datos/tiempo" \
            nice -n -10 "$orvanta" --tarea generador > /dev/null 2>&1 || true
        while read -r clave valor; do
            if [[ $clave == wchar: || $clave == write_bytes: ]]; then echo "$valor"; fi
        done < "/proc/$BASHPID/io" > "$datos/io"
    )
    local segundos usuario sistema kib wchar wbytes evaluadas
    read -r segundos usuario sistema kib < "$datos/tiempo"
    { read -r wchar; read -r wbytes; } < "$datos/io"
    evaluadas=$(grep -o '"evaluadas": *[0-9]*' "$datos/banco/estado.json" | grep -o '[0-9]*$')
    awk -v c="$cpu" -v s="$segundos" -v u="$usuario" -v y="$sistema" -v e="$evaluadas" -v k="$kib" \
        -v w="$wchar" -v b="$wbytes" 'BEGIN {
        printf "cpu %d: %.2f s  %d evaluadas  %.0f estrategias/s  CPU %.2f núcleos (%.1f s, %.0f estrategias por s de CPU)  escritos %.1f MiB (%.1f MiB al disco)  pico %.0f MiB\n",
            c, s, e, e / s, (u + y) / s, u + y, e / (u + y), w / 1048576, b / 1048576, k / 1024 }'
    rm -rf "$datos"
}

echo "$generaciones generaciones de $poblacion, carga: $(cut -d' ' -f1-3 /proc/loadavg)"
for cpu in ${CPUS:-1 8}; do una_corrida "$cpu"; done
