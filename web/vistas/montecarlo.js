// Monte Carlo view: the fan of resampled equity lines, their band, the confidence table and both
// histograms.
import { aviso, boton, campo, el, lista, vaciar } from "../comun/dom.js";
import { esNumero, numeros, pc } from "../comun/formatos.js";
import { leer } from "../comun/peticiones.js";
import { barrasHist, ejeAncho, graficoSeries, graficos, uPlot } from "../comun/graficos.js";
import { envuelta } from "../comun/piezas.js";
import { estrategiaAbierta } from "../comun/seleccion.js";

const ultimo = (a) => (lista(a).length ? a[a.length - 1] : null);

// The q-quantile of a histogram record {cuentas, bordes}, read linearly inside its bin.
export function cuantilHist(h, q) {
  const c = lista(h?.cuentas), b = lista(h?.bordes);
  const total = c.reduce((s, x) => s + (esNumero(x) ? x : 0), 0);
  if (!total || b.length !== c.length + 1) return null;
  const meta = q * total;
  let acumulado = 0;
  for (let i = 0; i < c.length; i++) {
    if (acumulado + c[i] >= meta && c[i] > 0) return b[i] + (b[i + 1] - b[i]) * ((meta - acumulado) / c[i]);
    acumulado += c[i];
  }
  return b[b.length - 1];
}

// Percentiles of the final result, the annual return and the maximum drawdown; the figures the
// route does not give are read from its histograms and marked "≈".
export function confianzaMc(d) {
  const fin = (k) => ultimo(d.banda?.[k]);
  const aprox = (v) => (v == null ? "—" : "≈ " + pc(v, 2));
  const filas = [
    ["Percentil 5 (peor 5 %)", pc(fin("5"), 2), pc(d.anual_p5, 2), pc(d.caida_p5, 2)],
    ["Mediana", pc(fin("50"), 2), pc(d.anual_p50, 2), aprox(cuantilHist(d.caidas, 0.5))],
    ["Percentil 95 (mejor 5 %)", pc(fin("95"), 2), aprox(cuantilHist(d.anuales, 0.95)), aprox(cuantilHist(d.caidas, 0.95))],
    ["La real", pc(ultimo(d.real), 2), pc(d.anual_real, 2), pc(d.caida_real, 2)],
  ];
  const t = el("table", { clase: "confianza-mc" },
    el("tr", {}, el("td"), ["Resultado final", "Rentabilidad anual", "Caída máxima"].map((x) => el("th", { scope: "col", texto: x }))),
    filas.map(([t0, ...vs]) => el("tr", {}, el("th", { scope: "row", texto: t0 }), vs.map((v) => el("td", { clase: "n", texto: v })))));
  return el("div", { clase: "resultados fila-mc" }, envuelta(t, "Confianza del Monte Carlo"),
    el("div", {}, el("p", { texto: "Pierden dinero el " + numeros.decimal(d.pierde, 1) + "\u00a0% de las " + numeros.entero(d.simulaciones) + " simulaciones." }),
      el("p", { clase: "nota", texto: "«≈»: leído del histograma de las simulaciones." }),
      el("p", { clase: "nota", texto: "Abanico: gris, simulaciones · azul, la real · verde, la mediana · ámbar, la banda del percentil 5 al 95." })));
}

// The fan: sample lines in grey, the 5–95 band shaded, the median and the real line on top.
export function abanico(caja, d) {
  graficos.mc_abanico?.destroy();
  vaciar(caja);
  const lineas = lista(d.lineas), banda = d.banda || {};
  const series = [
    ...lineas.map((l, i) => ({ label: "Simulación " + (i + 1), stroke: "#9aa9b8", width: 1, datos: l })),
    { label: "Percentil 5", stroke: "#c98a00", width: 2, dash: [6, 4], datos: lista(banda["5"]) },
    { label: "Mediana", stroke: "#2e8b3e", width: 2, datos: lista(banda["50"]) },
    { label: "Percentil 95", stroke: "#c98a00", width: 2, dash: [6, 4], datos: lista(banda["95"]) },
    { label: "Real", stroke: "#1f5fa8", width: 3, datos: lista(d.real) }];
  const p5 = lineas.length + 1;
  graficos.mc_abanico = new uPlot({
    title: "Capital simulado · " + d.id, width: Math.max(300, (caja.clientWidth || 584) - 24), height: 300, legend: { show: false },
    scales: { x: { time: false } },
    bands: [{ series: [p5 + 2, p5], fill: "rgba(201,138,0,0.14)" }],
    series: [{ label: "Operación" }, ...series.map((s) => ({ label: s.label, stroke: s.stroke, width: s.width, dash: s.dash, points: { show: false } }))],
    axes: [{}, { size: ejeAncho(60), values: (u, vs) => vs.map((v) => numeros.decimal(v, 1) + "\u00a0%") }],
  }, [lista(d.x), ...series.map((s) => s.datos)], caja);
}

// A failure as the route stores it names the program's failure kind ("No se pudo calcular:
// Parada: No encuentro G99999"): a person reads what it means.
export function textoFallo(texto, ident) {
  const t = String(texto ?? "");
  const m = /No encuentro (G\d+)/.exec(t);
  if (m) return "No hay ninguna estrategia " + m[1] + " en el banco ni en sus archivos.";
  return t.replace(/^(No se pudo calcular: )(?:[A-Z][A-Za-z]*: )+/, "$1").replace(/^No se pudo calcular: /, "No se pudo calcular el Monte Carlo de " + ident + ": ");
}

export const vista = { clave: "montecarlo", titulo: "Monte Carlo", construir(s) {
  const id = el("input", { type: "text", placeholder: "G00001" });
  const avisoMc = el("div", { clase: "aviso", role: "status" });
  const cajaAbanico = el("div", { clase: "grafico panel", "aria-label": "Abanico de Monte Carlo" });
  const cajaCaidas = el("div", { clase: "grafico panel", "aria-label": "Histograma de caídas" });
  const cajaAnuales = el("div", { clase: "grafico panel", "aria-label": "Histograma de rentabilidades anuales" });
  const confianza = el("div");
  s.append(el("h2", { texto: "Monte Carlo de una estrategia" }),
    el("div", { clase: "botones" }, campo("ID para el Monte Carlo", id), boton("Calcular Monte Carlo", () => calcular(id.value))),
    avisoMc, confianza, cajaAbanico, el("div", { clase: "graficos" }, cajaCaidas, cajaAnuales));
  let pedido = 0;
  async function calcular(ident) {
    const este = ++pedido;
    vaciar(confianza);
    aviso(avisoMc, "Calculando el Monte Carlo de " + ident + "…", "espera");
    const r = await leer("/api/montecarlo?id=" + encodeURIComponent(ident.trim()));
    if (este !== pedido) return;
    const d = r.datos;
    if (!d || !d.ok) {
      aviso(avisoMc, d?.texto ? textoFallo(d.texto, ident.trim().toUpperCase()) : "No hubo respuesta del servidor.", "mal");
      // Another strategy's charts would stand under a notice that is not theirs.
      for (const k of ["mc_abanico", "mc_caidas", "mc_anuales"]) { graficos[k]?.destroy(); delete graficos[k]; }
      for (const caja of [cajaAbanico, cajaCaidas, cajaAnuales]) vaciar(caja);
      return;
    }
    aviso(avisoMc, "Monte Carlo de " + d.id + ": " + numeros.entero(d.simulaciones) + " simulaciones de " +
      numeros.entero(d.operaciones) + " operaciones (" + numeros.fecha(d.desde) + " – " + numeros.fecha(d.hasta) + ")", "ok");
    vaciar(confianza, confianzaMc(d));
    abanico(cajaAbanico, d);
    const c = barrasHist(d.caidas), a = barrasHist(d.anuales);
    graficoSeries(cajaCaidas, "mc_caidas", "Caída máxima (%)", c.xs, [{ label: "Simulaciones", stroke: "#c23b30", datos: c.ys }], { barras: true, ejeX: "Caída" });
    graficoSeries(cajaAnuales, "mc_anuales", "Rentabilidad anual (%)", a.xs, [{ label: "Simulaciones", stroke: "#1f5fa8", datos: a.ys }], { barras: true, ejeX: "Anual" });
  }
  return { mostrar: (ident) => {
    if (ident) { id.value = ident; calcular(ident); }
    else if (!id.value.trim() && estrategiaAbierta()) id.value = estrategiaAbierta();
  } };
} };
