// Charts (uPlot, from its npm package, bundled with the page and its style sheet): every chart the
// page draws is kept under one name in `graficos`, so a view redraws its own and the window's
// width reaches all.
import uPlot from "uplot";
import "uplot/dist/uPlot.min.css";
import { numeros, NOMBRES_FECHA } from "./formatos.js";
import { vaciar } from "./dom.js";

export { uPlot };
export const graficos = {};

// "2024-01-02" (or a longer ISO text) → the day's start in seconds, UTC.
export const diaEnSegundos = (iso) => Date.parse(String(iso).slice(0, 10) + "T00:00:00Z") / 1000;
// Date ticks in Spanish form, as fine as the ticks' spacing: day and month, month, or year.
const marcasFecha = new Map();
export function ejeFechas() {
  const forma = (o) => {
    const k = JSON.stringify(o);
    if (!marcasFecha.has(k)) marcasFecha.set(k, new Intl.DateTimeFormat("es-ES", { ...o, timeZone: "UTC" }));
    return marcasFecha.get(k);
  };
  return { values: (u, vs) => {
    const paso = vs.length > 1 ? vs[1] - vs[0] : 0;
    const f = paso >= 360 * 86400 ? forma({ year: "numeric" }) : paso >= 28 * 86400 ? forma({ month: "short", year: "2-digit" }) : forma({ day: "numeric", month: "short" });
    return vs.map((v) => f.format(new Date(v * 1000)));
  } };
}

// uPlot writes month and day names in English unless it is given the reader's own.
export const fechaEnEspanol = (plantilla) => uPlot.fmtDate(plantilla, NOMBRES_FECHA);

// The width a chart may take inside `caja`: its content box.
export function anchoGrafico(caja) {
  const e = getComputedStyle(caja);
  const ancho = caja.clientWidth - parseFloat(e.paddingLeft || 0) - parseFloat(e.paddingRight || 0);
  return Math.max(300, Math.floor(ancho > 0 ? ancho : 560));
}
// A y axis as wide as its longest label ("-12.500 %"), so none is clipped.
export const ejeAncho = (minimo = 50) => (u, valores) => Math.max(minimo, 14 + 7.5 * Math.max(0, ...(valores || []).map((v) => String(v).length)));

// Charts follow the width of their boxes when the window or the view changes.
export function ajustarGraficos() {
  for (const u of Object.values(graficos)) {
    const caja = u?.root?.parentElement;
    if (!caja || !caja.isConnected || caja.offsetParent === null) continue;
    const ancho = anchoGrafico(caja);
    if (Math.abs(ancho - u.width) > 2) u.setSize({ width: ancho, height: u.height });
  }
}
let esperaAjuste = null;
window.addEventListener("resize", () => { clearTimeout(esperaAjuste); esperaAjuste = setTimeout(ajustarGraficos, 100); });

// A uPlot chart of one series inside `caja`, kept under graficos[nombre].
export function grafico(caja, nombre, titulo, etiqueta, xs, ys, color, tiempo) {
  graficos[nombre]?.destroy();
  vaciar(caja);
  const ancho = Math.max(300, (caja.clientWidth || 584) - 24);
  const u = new uPlot({
    title: titulo, width: ancho, height: 240, fmtDate: fechaEnEspanol,
    scales: { x: { time: !!tiempo } },
    series: [{ label: tiempo ? "Fecha" : "Operación", value: (u, v) => v == null ? "—" : tiempo ? numeros.fecha(new Date(v * 1000).toISOString()) : numeros.entero(v) },
             { label: etiqueta, stroke: color, width: 2, fill: color + "22", value: (u, v) => numeros.porcentaje(v == null ? null : v / 100, 2) }],
    axes: [{}, { size: ejeAncho(64), values: (u, vs) => vs.map((v) => numeros.decimal(v, 1) + "\u00a0%") }],
  }, [xs, ys], caja);
  graficos[nombre] = u;
  return u;
}

// Charts of several series (lines or bars), kept under graficos[nombre].
export function graficoSeries(caja, nombre, titulo, xs, series, { barras = false, leyenda = true, alto = 240, ejeX = "" } = {}) {
  graficos[nombre]?.destroy();
  vaciar(caja);
  const ancho = Math.max(300, (caja.clientWidth || 584) - 24);
  const u = new uPlot({
    title: titulo, width: ancho, height: alto, legend: { show: leyenda },
    // Bars keep half a bin of room at each end, so the first and last are drawn whole.
    scales: { x: barras && xs.length > 1 ? { time: false, range: (u, lo, hi) => [lo - (xs[1] - xs[0]) / 2, hi + (xs[1] - xs[0]) / 2] } : { time: false } },
    series: [{ label: ejeX, value: (u, v) => v == null ? "—" : numeros.decimal(v, 2) },
             ...series.map((s) => ({ label: s.label, stroke: s.stroke, width: s.width ?? 2, dash: s.dash,
                                     fill: barras ? s.stroke + "aa" : s.fill,
                                     paths: barras ? uPlot.paths.bars({ size: [0.9, 100] }) : undefined,
                                     points: { show: false }, value: (u, v) => v == null ? "—" : numeros.decimal(v, 2) }))],
    axes: [{ values: (u, vs) => vs.map((v) => numeros.decimal(v, 2)) }, { size: ejeAncho(60), values: (u, vs) => vs.map((v) => numeros.decimal(v, 1)) }],
  }, [xs, ...series.map((s) => s.datos)], caja);
  graficos[nombre] = u;
  return u;
}
// Bar centres of a histogram record {cuentas, bordes}.
export function barrasHist(h) {
  const c = Array.isArray(h?.cuentas) ? h.cuentas : [], b = Array.isArray(h?.bordes) ? h.bordes : [];
  return { xs: c.map((_, i) => ((b[i] ?? i) + (b[i + 1] ?? i + 1)) / 2), ys: c };
}
