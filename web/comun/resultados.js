// Result views read as a trader reads them: the Monte Carlo confidence table and fan band, the
// walk-forward matrix and windows, a portfolio with its correlations, one funding account. Each
// is drawn from what the read routes already give; every value goes in as text.
import { el, vaciar, lista } from "./dom.js";
import { esNumero, numeros, formato, pc } from "./formatos.js";
import { graficos, graficoSeries, fechaEnEspanol, ejeAncho } from "./graficos.js";
import { leer } from "./peticiones.js";

export const R = {};
const num = (t) => (t == null || !/^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i.test(t) ? null : Number(t));
const ultimo = (a) => (lista(a).length ? a[a.length - 1] : null);
const segundos = (iso) => Date.parse(String(iso).slice(0, 10) + "T00:00:00Z") / 1000;
// Date ticks in Spanish form, as fine as the ticks' spacing: day and month, month, or year.
const marcasFecha = new Map();
function ejeFechas() {
  const forma = (o) => { const k = JSON.stringify(o); if (!marcasFecha.has(k)) marcasFecha.set(k, new Intl.DateTimeFormat("es-ES", { ...o, timeZone: "UTC" })); return marcasFecha.get(k); };
  return { values: (u, vs) => {
    const paso = vs.length > 1 ? vs[1] - vs[0] : 0;
    const f = paso >= 360 * 86400 ? forma({ year: "numeric" }) : paso >= 28 * 86400 ? forma({ month: "short", year: "2-digit" }) : forma({ day: "numeric", month: "short" });
    return vs.map((v) => f.format(new Date(v * 1000)));
  } };
}


// A table inside a box that scrolls sideways and takes the keyboard's focus.
function envuelta(tabla, etiqueta) {
  tabla.setAttribute("aria-label", etiqueta);
  return el("div", { clase: "envoltura", tabindex: 0, role: "group", "aria-label": etiqueta }, tabla);
}
const cifra = (t, v) => el("div", { clase: "cifra" }, el("span", { texto: t }), el("b", { texto: v }));
function moneda(v, codigo) {
  if (!esNumero(v)) return "—";
  try { return formato("m" + codigo, { style: "currency", currency: codigo || "USD", maximumFractionDigits: 0 }).format(v); }
  catch { return numeros.entero(v) + " " + String(codigo ?? ""); }
}

// ---------- Monte Carlo ----------

// The q-quantile of a histogram record {cuentas, bordes}, read linearly inside its bin.
function cuantilHist(h, q) {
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
R.cuantilHist = cuantilHist;

// Percentiles of the final result, the annual return and the maximum drawdown; the figures the
// route does not give are read from its histograms and marked "≈".
R.confianzaMc = (d) => {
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
};

// The fan: sample lines in grey, the 5–95 band shaded, the median and the real line on top.
R.abanico = (caja, d) => {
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
};

// ---------- walk-forward ----------

// The walk-forward matrix cells, windows and studied span written in a robustness report.
R.leerInforme = (texto) => {
  const matriz = [], ventanas = [];
  let periodo = null;
  for (const l of String(texto ?? "").split("\n")) {
    let m = /matriz WF (\d+) tramos × (\d+) % fuera: (✔|✘) · WFE (\S+) · fuera (\S+) %\/año/.exec(l);
    if (m) matriz.push({ tramos: +m[1], fuera: +m[2], ok: m[3] === "✔", wfe: num(m[4]), anual: num(m[5]) });
    m = /^\s*tramo (\d+): dentro (\S+) %\/año → fuera \((\S+)→(\S+)\) (\S+) %\/año, (\S+) ops/.exec(l);
    if (m) ventanas.push({ tramo: +m[1], dentro: num(m[2]), desde: m[3], hasta: m[4], fuera: num(m[5]), ops: num(m[6]) });
    m = /Datos usados: (\S+) → (\S+)/.exec(l);
    if (m) periodo = { desde: m[1], hasta: m[2] };
  }
  return { matriz, ventanas, periodo };
};

// Matrix cells from a stored record's detail ("3×15%" -> [ok, wfe, annual]) when it has one.
function celdasDeRegistro(r) {
  const det = r?.matriz_wf?.detalle ?? r?.detalle;
  if (!det || typeof det !== "object") return [];
  return Object.entries(det).flatMap(([k, v]) => {
    const m = /^(\d+)×(\d+)%$/.exec(k);
    return m && Array.isArray(v) ? [{ tramos: +m[1], fuera: +m[2], ok: v[0] === true, wfe: v[1], anual: v[2] }] : [];
  });
}

// The first 3 × 3 block of neighbouring passing cells, in the order the study looks for it.
function bloque(ok, filas, columnas) {
  for (let i = 0; i + 3 <= filas; i++)
    for (let j = 0; j + 3 <= columnas; j++) {
      let todas = true;
      for (let a = i; a < i + 3; a++) for (let b = j; b < j + 3; b++) todas = todas && ok(a, b);
      if (todas) return { i, j };
    }
  return null;
}

R.matrizWf = (celdas) => {
  const tramos = [...new Set(celdas.map((c) => c.tramos))].sort((a, b) => a - b);
  const fueras = [...new Set(celdas.map((c) => c.fuera))].sort((a, b) => a - b);
  const en = (i, j) => celdas.find((c) => c.tramos === tramos[i] && c.fuera === fueras[j]);
  const b = bloque((i, j) => en(i, j)?.ok === true, tramos.length, fueras.length);
  const t = el("table", { clase: "calor matriz-wf" },
    el("tr", {}, el("th", { scope: "col", texto: "Ventanas × fuera de muestra" }), fueras.map((f) => el("th", { scope: "col", texto: numeros.entero(f) + "\u00a0%" }))),
    tramos.map((n, i) => el("tr", {}, el("th", { scope: "row", texto: numeros.entero(n) + " ventanas" }), fueras.map((f, j) => {
      const c = en(i, j);
      if (!c) return el("td", { texto: "—" });
      const dentro = b && i >= b.i && i < b.i + 3 && j >= b.j && j < b.j + 3;
      const bordes = dentro ? ["bloque", i === b.i && "b-arriba", i === b.i + 2 && "b-abajo", j === b.j && "b-izq", j === b.j + 2 && "b-der"] : [];
      return el("td", { clase: ["celda", c.ok ? "pasa" : "falla", ...bordes].filter(Boolean).join(" "),
                        style: "background:" + (c.ok ? "#cfe8d3" : "#f6d0cb"),
                        title: numeros.entero(n) + " ventanas, " + numeros.entero(f) + " % fuera" },
        el("b", { texto: c.ok ? "✔ pasa" : "✘ falla" }), el("small", { texto: "WFE " + numeros.fijo(c.wfe, 2) }),
        el("small", { texto: c.anual == null ? "sin operaciones" : pc(c.anual, 1) + " al año" }));
    }))));
  return { tabla: t, bloque: b, aprobadas: celdas.filter((c) => c.ok).length };
};

// Each window's out-of-sample span placed on the studied period, green when it earned.
R.ventanasWf = (ventanas, periodo) => {
  const t0 = segundos(periodo?.desde ?? ventanas[0]?.desde), t1 = segundos(periodo?.hasta ?? ultimo(ventanas)?.hasta);
  const ancho = t1 - t0;
  return el("table", { clase: "ventanas-wf" },
    el("tr", {}, ["Ventana", "Fuera de muestra", "Dentro", "Fuera", "Operaciones", "En el periodo"].map((x) => el("th", { scope: "col", texto: x }))),
    ventanas.map((v) => {
      const a = segundos(v.desde), z = segundos(v.hasta);
      const izq = ancho > 0 ? Math.max(0, (a - t0) / ancho * 100) : 0, largo = ancho > 0 ? Math.max(1, (z - a) / ancho * 100) : 100;
      const gana = esNumero(v.fuera) && v.fuera > 0;
      return el("tr", {}, el("th", { scope: "row", texto: "Ventana " + numeros.entero(v.tramo) }),
        el("td", { clase: "corto", texto: numeros.fecha(v.desde) + " – " + numeros.fecha(v.hasta) }),
        el("td", { clase: "n", texto: pc(v.dentro) + " al año" }),
        el("td", { clase: "n " + (gana ? "bien" : "mal"), texto: pc(v.fuera) + " al año" }),
        el("td", { clase: "n", texto: numeros.entero(v.ops) }),
        el("td", {}, el("div", { clase: "tira", role: "img", "aria-label": "del " + numeros.fecha(v.desde) + " al " + numeros.fecha(v.hasta) },
          el("span", { style: `left:${izq}%;width:${Math.min(largo, 100 - izq)}%;background:${gana ? "#2e8b3e" : "#c23b30"}` }))));
    }));
};

// A robustness verdict with its colour and the tests it passed and failed.
const PRUEBAS_PRO = [["wf", "paso adelante"], ["matriz", "matriz del paso adelante"], ["spp", "permutación de parámetros"],
  ["mc_ops", "Monte Carlo de operaciones"], ["mc_precios", "Monte Carlo de precios"]];
R.veredictoPro = (p) => {
  const v = String(p?.veredicto ?? "");
  const color = v === "ROBUSTA" ? "verde" : v === "DUDOSA" ? "ambar" : v.startsWith("FR") ? "rojo" : "gris";
  const pasa = PRUEBAS_PRO.filter(([k]) => p?.[k] === true).map(([, t]) => t), falla = PRUEBAS_PRO.filter(([k]) => p?.[k] === false).map(([, t]) => t);
  return el("span", {}, el("span", { clase: "marca " + color, role: "img", "aria-label": "veredicto " + color }), el("b", { texto: v || "—" }),
    pasa.length ? el("div", { clase: "suave", texto: "Pasa: " + pasa.join(", ") }) : null,
    falla.length ? el("div", { clase: "suave", texto: "Falla: " + falla.join(", ") }) : null);
};

// The walk-forward views of a study, just above its report; nothing when it has neither.
R.robustez = (ancla, texto, registro) => {
  let caja = ancla.previousElementSibling;
  if (!caja?.classList.contains("robustez-vista")) {
    caja = el("div", { clase: "resultados robustez-vista" });
    ancla.before(caja);
  }
  const leido = R.leerInforme(texto);
  const celdas = celdasDeRegistro(registro);
  const matriz = celdas.length ? celdas : leido.matriz;
  const partes = [];
  if (matriz.length) {
    const m = R.matrizWf(matriz);
    const ok = registro?.matriz ?? !!m.bloque;
    partes.push(el("h3", { texto: "Matriz del paso adelante" }),
      el("p", { clase: "nota", texto: numeros.entero(m.aprobadas) + " de " + numeros.entero(matriz.length) + " combinaciones aprobadas · bloque 3×3 aprobado: " +
        (ok ? "sí (recuadrado)" : "no") + (esNumero(registro?.wfe) ? " · WFE de la prueba principal " + numeros.fijo(registro.wfe, 2) : "") }),
      envuelta(m.tabla, "Matriz del paso adelante"));
  }
  if (leido.ventanas.length)
    partes.push(el("h3", { texto: "Ventanas del paso adelante" }), envuelta(R.ventanasWf(leido.ventanas, leido.periodo), "Ventanas del paso adelante"));
  vaciar(caja, partes);
  caja.hidden = !partes.length;
};

// ---------- portfolio ----------

// Light diverging colours: dark text stays readable on every one of them.
function colorCorrelacion(c) {
  if (!esNumero(c)) return "#eef2f6";
  const a = Math.min(1, Math.abs(c));
  const [r, g, b] = c >= 0 ? [232, 134, 123] : [127, 176, 224];
  const mezcla = (x) => Math.round(255 + (x - 255) * a);
  return `rgb(${mezcla(r)},${mezcla(g)},${mezcla(b)})`;
}
R.colorCorrelacion = colorCorrelacion;

R.tablaCorrelacion = (m, etiqueta) => {
  const ids = Object.keys(m || {});
  const t = el("table", { clase: "calor correlacion" },
    el("tr", {}, el("td"), ids.map((id) => el("th", { scope: "col", texto: id }))),
    ids.map((a) => el("tr", {}, el("th", { scope: "row", texto: a }), ids.map((b) => {
      const v = m[a]?.[b];
      return el("td", { style: "background:" + colorCorrelacion(v), title: a + " con " + b, texto: numeros.fijo(v, 2) });
    }))));
  return envuelta(t, etiqueta);
};

R.cartera = (caja, nombre, d) => {
  graficos.cartera_curva?.destroy();
  delete graficos.cartera_curva;
  if (!d || typeof d !== "object" || !Object.keys(d).length) { vaciar(caja, el("p", { texto: "No se encontró la cartera." })); return; }
  if (d.ok === false) { vaciar(caja, el("h3", { texto: "Cartera " + nombre }), el("p", { clase: "aviso mal", texto: String(d.texto ?? "La cartera no se construyó.") })); return; }
  const m = d.cartera || {};
  const pesos = Object.entries(d.pesos || {});
  const maxPeso = Math.max(0, ...pesos.map(([, w]) => (esNumero(w) ? w : 0)));
  const tablaPesos = el("table", {}, el("tr", {}, ["Estrategia", "Peso", "Anual sola", "Caída sola", "Sharpe sola"].map((x) => el("th", { scope: "col", texto: x }))),
    pesos.map(([id, w]) => {
      const s = d.solas?.[id] || {};
      return el("tr", {}, el("th", { scope: "row", texto: id }),
        el("td", { clase: "n" }, esNumero(w) ? numeros.fijo(w * 100, 1) + "\u00a0%" : "—", el("span", { clase: "peso", style: `width:${maxPeso ? Math.round(60 * w / maxPeso) : 0}px` })),
        el("td", { clase: "n", texto: pc(s.anual) }), el("td", { clase: "n", texto: pc(s.caida) }), el("td", { clase: "n", texto: numeros.fijo(s.sharpe, 2) }));
    }));
  const errores = Object.entries(d.errores || {});
  const curva = el("div", { clase: "grafico panel", "aria-label": "Curva de la cartera" });
  vaciar(caja, el("div", { clase: "resultados" },
    el("h3", { texto: "Cartera " + nombre }),
    el("p", { clase: "nota", texto: [d.hora ? "Construida el " + d.hora : "", d.desde ? "periodo común del " + numeros.fecha(d.desde) + " al " + numeros.fecha(d.hasta) : "",
      esNumero(d.dias) ? numeros.entero(d.dias) + " días" : "", d.pesos_modo === "volatilidad" ? "pesos por volatilidad" : "pesos iguales"].filter(Boolean).join(" · ") }),
    el("div", { clase: "cifras" }, cifra("Anual", pc(m.anual)), cifra("Caída máxima", pc(m.caida)), cifra("Sharpe", numeros.fijo(m.sharpe, 2)),
      cifra("Rentabilidad / caída", numeros.fijo(m.ret_dd, 2))),
    curva,
    el("h3", { texto: "Pesos" }), envuelta(tablaPesos, "Pesos de la cartera"),
    el("div", { clase: "dos-calor" },
      el("div", {}, el("h3", { texto: "Correlación semanal" }), R.tablaCorrelacion(d.corr_semanal, "Correlación semanal")),
      el("div", {}, el("h3", { texto: "Correlación diaria" }), R.tablaCorrelacion(d.corr_diaria, "Correlación diaria"))),
    errores.length ? el("div", {}, el("h3", { texto: "Estrategias que no entraron" }),
      el("ul", {}, errores.map(([id, e]) => el("li", { texto: id + ": " + String(e) })))) : null));
  const fechas = lista(d.fechas), ys = lista(d.curva);
  if (!ys.length) { curva.hidden = true; return; }
  const ids = Object.keys(d.curvas || {});
  const colores = ["#8a949e", "#c98a00", "#7a4fa0", "#2e8b3e", "#c23b30"];
  graficos.cartera_curva = new uPlot({
    title: "Curva combinada (%)", width: Math.max(300, (curva.clientWidth || 800) - 24), height: 260, fmtDate: fechaEnEspanol,
    scales: { x: { time: true } },
    series: [{ label: "Fecha", value: (u, v) => (v == null ? "—" : numeros.fecha(new Date(v * 1000).toISOString())) },
      { label: "Cartera", stroke: "#1f5fa8", width: 3, points: { show: false }, value: (u, v) => pc(v, 2) },
      ...ids.map((id, i) => ({ label: id, stroke: colores[i % colores.length], width: 1, points: { show: false }, value: (u, v) => pc(v, 2) }))],
    axes: [ejeFechas(), { size: ejeAncho(64), values: (u, vs) => vs.map((v) => numeros.decimal(v, 1) + "\u00a0%") }],
  }, [ys.map((_, i) => segundos(fechas[i])), ys, ...ids.map((id) => lista(d.curvas[id]).slice(0, ys.length))], curva);
};

// ---------- funding ----------

const ESTADOS_RETO = { en_curso: "En curso", aprobado: "Aprobado", suspendido_diaria: "Suspendido por la pérdida diaria",
  suspendido_maxima: "Suspendido por la pérdida máxima", suspendido_tiempo: "Suspendido por tiempo" };
const RESULTADOS = { aprueba: "aprobado", diaria: "suspendido por la pérdida diaria", maxima: "suspendido por la pérdida máxima", tiempo: "sin tiempo" };
R.estadoReto = (e) => ESTADOS_RETO[e] ?? (e == null ? "—" : String(e));

// Each day's daily-loss floor: the close before minus the rule's daily loss, the balance
// starting again at zero with each phase.
R.sueloDiario = (curva, cortes, perdidaDiaria) => {
  if (!esNumero(perdidaDiaria)) return curva.map(() => null);
  const inicios = new Set([0, ...lista(cortes)]);
  return curva.map((_, t) => +((inicios.has(t) ? 0 : curva[t - 1]) - perdidaDiaria).toFixed(3));
};

// Each day's profit target of its phase.
function objetivoPorDia(n, cortes, objetivos) {
  const c = lista(cortes);
  return Array.from({ length: n }, (_, t) => objetivos[c.filter((x) => x <= t).length] ?? null);
}

function graficoCuenta(caja, nombre, titulo, xs, curva, maxima, diaria, objetivo, tiempo) {
  graficos[nombre]?.destroy();
  vaciar(caja);
  const pct = (u, v) => pc(v, 2);
  graficos[nombre] = new uPlot({
    title: titulo, width: Math.max(300, (caja.clientWidth || 584) - 24), height: 300, fmtDate: fechaEnEspanol,
    scales: { x: { time: !!tiempo } },
    series: [tiempo ? { label: "Fecha", value: (u, v) => (v == null ? "—" : numeros.fecha(new Date(v * 1000).toISOString())) }
                    : { label: "Día", value: (u, v) => numeros.entero(v) },
      { label: "Saldo", stroke: "#1f5fa8", width: 2, value: pct },
      { label: "Suelo de pérdida máxima", stroke: "#c23b30", width: 2, dash: [6, 4], value: pct },
      { label: "Suelo de pérdida diaria", stroke: "#c98a00", width: 1.5, dash: [2, 3], value: pct },
      { label: "Objetivo", stroke: "#2e8b3e", width: 1.5, dash: [8, 4], value: pct }].map((x) => ({ ...x, points: { show: false } })),
    axes: [tiempo ? ejeFechas() : { values: (u, vs) => vs.map((v) => (Number.isInteger(v) ? numeros.entero(v) : "")) }, { size: ejeAncho(64), values: (u, vs) => vs.map((v) => numeros.decimal(v, 1) + "\u00a0%") }],
  }, [xs, curva, maxima, diaria, objetivo], caja);
}

// The verdict of every account for one strategy, best first.
R.veredictos = (v) => {
  const filas = lista(v);
  if (!filas.length) return el("p", { texto: "Sin operaciones en este tramo." });
  const t = el("table", { clase: "veredictos" },
    // How attempts end, as shares of them: not drawdowns.
    el("tr", {}, ["Cuenta", "Capital", "Tamaño", "Aprueban (% de intentos)", "Suspenden por pérdida diaria (% de intentos)",
      "Suspenden por pérdida máxima (% de intentos)", "Se quedan sin tiempo (% de intentos)", "Días (mediana)", "Coste por cuenta aprobada"]
      .map((x) => el("th", { scope: "col", texto: x }))),
    filas.map((x) => x.sin_datos
      ? el("tr", {}, el("th", { scope: "row", texto: String(x.nombre ?? x.id ?? "") }), el("td", { colSpan: 8, texto: "Sin intentos suficientes." }))
      : el("tr", {}, el("th", { scope: "row", texto: String(x.nombre ?? x.id ?? "") }),
        el("td", { clase: "n", texto: moneda(x.capital, x.moneda) }),
        el("td", { clase: "n", texto: "×" + numeros.decimal(x.multiplicador, 2) }),
        el("td", { clase: "n " + (x.aprueba >= 50 ? "bien" : ""), texto: numeros.decimal(x.aprueba, 1) + "\u00a0%" }),
        el("td", { clase: "n", texto: numeros.decimal(x.diaria, 1) + "\u00a0%" }),
        el("td", { clase: "n", texto: numeros.decimal(x.maxima, 1) + "\u00a0%" }),
        el("td", { clase: "n", texto: numeros.decimal(x.tiempo, 1) + "\u00a0%" }),
        el("td", { clase: "n", texto: numeros.entero(x.dias_mediana) }),
        el("td", { clase: "n", texto: moneda(x.coste_por_aprobada, x.moneda) }))));
  return t;
};

// One account: its figures, an example attempt against its floors and target, the pass rate by
// size and the days to pass side by side, then why attempts failed.
R.cuenta = (cajas, d) => {
  const { detalle, tamanos, dias, ejemplos } = cajas;
  const regla = d.regla || {};
  const caminos = lista(d.caminos);
  const eleccion = el("select", { "aria-label": "Intento de ejemplo" }, caminos.map((e, i) => el("option", { value: String(i),
    texto: "Desde el " + numeros.fecha(e.inicio) + " · " + (RESULTADOS[e.resultado] ?? String(e.resultado ?? "")) + " · " + numeros.entero(e.dias) + " días" })));
  const motivos = d.motivos && typeof d.motivos === "object" ? d.motivos : {};
  const dd = d.dias || {};
  const graficos = el("div", { clase: "cuenta-graficos" }, el("div", {}, el("label", { clase: "eleccion" }, el("span", { texto: "Intento de ejemplo" }), eleccion), ejemplos), el("div", {}, tamanos, dias));
  vaciar(detalle, el("div", { clase: "resultados" },
    el("h3", { texto: "Cuenta " + String(regla.nombre ?? regla.id ?? "") + " · tamaño ×" + numeros.decimal(d.multiplicador, 2) }),
    el("div", { clase: "cifras" }, cifra("Aprueba", numeros.decimal(d.aprueba, 1) + "\u00a0%"), cifra("Intentos", numeros.entero(d.intentos)),
      cifra("Días hasta aprobar (mediana)", numeros.entero(dd.mediana)), cifra("Coste por cuenta aprobada", moneda(d.coste, regla.moneda)),
      cifra("Mejor tamaño", "×" + numeros.decimal(d.mejor, 2)), cifra("Pérdida diaria / máxima", (esNumero(regla.perdida_diaria) ? numeros.decimal(regla.perdida_diaria, 2) + "\u00a0%" : "—") + " / " + numeros.decimal(regla.perdida_max, 2) + "\u00a0%"),
      cifra("Objetivos", lista(d.objetivos).map((o) => numeros.decimal(o, 2) + "\u00a0%").join(" + ") || "—"), cifra("Periodo", numeros.fecha(d.desde) + " – " + numeros.fecha(d.hasta))),
    graficos,
    el("div", { clase: "dos-calor" },
      el("div", {}, el("h3", { texto: "Cómo acaban los intentos" }), envuelta(el("table", {}, Object.entries(motivos).map(([k, v]) =>
        el("tr", {}, el("th", { scope: "row", texto: { aprueba: "Aprueban", diaria: "Pérdida diaria", maxima: "Pérdida máxima", tiempo: "Sin tiempo" }[k] ?? k }),
          el("td", { clase: "n", texto: numeros.decimal(v, 1) + "\u00a0%" })))), "Cómo acaban los intentos")),
      el("div", {}, el("h3", { texto: "Días hasta aprobar" }), envuelta(el("table", {}, [["minimo", "Mínimo"], ["p25", "Percentil 25"], ["mediana", "Mediana"], ["p75", "Percentil 75"], ["maximo", "Máximo"]]
        .map(([k, t]) => el("tr", {}, el("th", { scope: "row", texto: t }), el("td", { clase: "n", texto: numeros.entero(dd[k]) })))), "Días hasta aprobar")))));
  const pintar = () => {
    const e = caminos[+eleccion.value] || {};
    const curva = lista(e.curva);
    graficoCuenta(ejemplos, "fondeo_ejemplos", "Intento desde el " + numeros.fecha(e.inicio) + " (% de la cuenta)", curva.map((_, i) => i + 1), curva,
      lista(e.suelo), R.sueloDiario(curva, e.fases, regla.perdida_diaria), objetivoPorDia(curva.length, e.fases, lista(d.objetivos)), false);
  };
  eleccion.addEventListener("change", pintar);
  if (caminos.length) pintar(); else ejemplos.hidden = true;
  const c = lista(d.curva);
  graficoSeries(tamanos, "fondeo_tamanos", "Aprobados por tamaño (%)", c.map((x) => x.m), [{ label: "Aprueba", stroke: "#2e8b3e", datos: c.map((x) => x.aprueba) }], { ejeX: "Tamaño", alto: 200 });
  const h = lista(d.histograma);
  graficoSeries(dias, "fondeo_dias", "Días hasta aprobar", h.map((x) => (x.desde + x.hasta) / 2), [{ label: "Intentos", stroke: "#1f5fa8", datos: h.map((x) => x.n) }], { barras: true, ejeX: "Días", alto: 200 });
};

// A live challenge's balance day by day against both floors and its target.
let reglasDirecto = null;
R.retoDirecto = async (caja, x) => {
  if (!reglasDirecto) reglasDirecto = lista((await leer("/api/fondeo_reglas")).datos?.reglas);
  const regla = reglasDirecto.find((r) => r.id === x.regla) || {};
  const curva = lista(x.curva), fechas = lista(x.fechas);
  const xs = curva.map((_, i) => (fechas[i] ? segundos(fechas[i]) : null));
  const tiempo = xs.every((v) => Number.isFinite(v));
  graficoCuenta(caja, "reto_directo", "Reto " + x.rid + " · " + x.estrategia + " · " + R.estadoReto(x.estado) + " (% de la cuenta)",
    tiempo ? xs : curva.map((_, i) => i + 1), curva, lista(x.suelos), R.sueloDiario(curva, x.cortes, regla.perdida_diaria),
    objetivoPorDia(curva.length, x.cortes, lista(regla.fases)), tiempo);
};
