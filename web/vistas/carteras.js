// Portfolios: the candidates, building one, the saved ones, and one portfolio with its
// correlations.
import { aviso, boton, campo, el, lista, vaciar } from "../comun/dom.js";
import { accion, leer, sinNombresInternos } from "../comun/peticiones.js";
import { alEstado } from "../comun/almacen.js";
import { esNumero, numeros, pc } from "../comun/formatos.js";
import { LADOS, cifra, envuelta } from "../comun/piezas.js";
import { diaEnSegundos, ejeAncho, ejeFechas, fechaEnEspanol, graficos, uPlot } from "../comun/graficos.js";
import { campoNumero, leerCampos } from "../comun/campos.js";
import { LIMITES } from "../comun/reglas.js";

// Light diverging colours: dark text stays readable on every one of them.
export function colorCorrelacion(c) {
  if (!esNumero(c)) return "#eef2f6";
  const a = Math.min(1, Math.abs(c));
  const [r, g, b] = c >= 0 ? [232, 134, 123] : [127, 176, 224];
  const mezcla = (x) => Math.round(255 + (x - 255) * a);
  return `rgb(${mezcla(r)},${mezcla(g)},${mezcla(b)})`;
}

export function tablaCorrelacion(m, etiqueta) {
  const ids = Object.keys(m || {});
  const t = el("table", { clase: "calor correlacion" },
    el("tr", {}, el("td"), ids.map((id) => el("th", { scope: "col", texto: id }))),
    ids.map((a) => el("tr", {}, el("th", { scope: "row", texto: a }), ids.map((b) => {
      const v = m[a]?.[b];
      return el("td", { style: "background:" + colorCorrelacion(v), title: a + " con " + b, texto: numeros.fijo(v, 2) });
    }))));
  return envuelta(t, etiqueta);
}

// A portfolio's stored summary as the page writes numbers and dates: the builder writes them as
// the program stores them ("1.28", "-5.45", "2019-01-02", "None").
export const resumenEscrito = (texto) => String(texto ?? "")
  .replace(/\b(\d{4}-\d{2}-\d{2})\b/g, (f) => numeros.fecha(f))
  .replace(/-?\d+\.\d+(?:e[-+]?\d+)?/g, (v) => numeros.decimal(Number(v), 6))
  .replace(/\bNone\b/g, "—");

const OBJETIVOS = { sharpe: "el Sharpe", ret_dd: "la rentabilidad / caída", estabilidad: "la estabilidad de la curva", anual: "la rentabilidad anual" };

// The strategies asked for that the portfolio left out, each with why, from what its record holds:
// no data, a weekly correlation above the limit with one that went in, the portfolio already at
// its size, or not improving the objective.
export function fueraDeLaCartera(d) {
  const elegidas = lista(d?.elegidas).map(String);
  // A record without its request (an older file) still names the strategies that had no data.
  const pedidas = Array.isArray(d?.peticion?.ids) ? d.peticion.ids.map(String) : Object.keys(d?.errores || {});
  const maxCorr = esNumero(d?.max_corr) ? d.max_corr : d?.peticion?.max_corr;
  const maxN = d?.peticion?.max_n;
  return pedidas.filter((id, i) => !elegidas.includes(id) && pedidas.indexOf(id) === i).map((id) => {
    const error = d.errores?.[id];
    if (error != null) return [id, "sin serie diaria: " + sinNombresInternos(resumenEscrito(error))];
    const corr = d.corr_semanal?.[id] || {};
    const choca = elegidas.map((e) => [e, corr[e]]).filter(([, c]) => esNumero(c) && esNumero(maxCorr) && c > maxCorr)
      .sort((a, b) => b[1] - a[1])[0];
    if (choca) return [id, "su correlación semanal con " + choca[0] + " es " + numeros.fijo(choca[1], 2) + ", más que el máximo de " + numeros.decimal(maxCorr, 2)];
    if (esNumero(maxN) && elegidas.length >= maxN) return [id, "la cartera ya tenía su máximo de " + numeros.entero(maxN) + " estrategias"];
    return [id, "sumarla no mejoraba " + (OBJETIVOS[d.objetivo] ?? "el objetivo") + " de la cartera"];
  });
}

export function cartera(caja, nombre, d) {
  graficos.cartera_curva?.destroy();
  delete graficos.cartera_curva;
  if (!d || typeof d !== "object" || !Object.keys(d).length) { vaciar(caja, el("p", { texto: "No se encontró la cartera." })); return; }
  const fuera = fueraDeLaCartera(d);
  const bloqueFuera = fuera.length ? el("div", {}, el("h3", { texto: fuera.length === 1 ? "Estrategia que se quedó fuera" : "Estrategias que se quedaron fuera" }),
    el("ul", { "aria-label": "Estrategias que se quedaron fuera" }, fuera.map(([id, por]) => el("li", { texto: id + ": " + por + "." })))) : null;
  if (d.ok === false) {
    vaciar(caja, el("div", { clase: "resultados" }, el("h3", { texto: "Cartera " + nombre }),
      el("p", { clase: "aviso mal", texto: resumenEscrito(sinNombresInternos(d.texto ?? "La cartera no se construyó.")) }), bloqueFuera));
    return;
  }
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
  const curva = el("div", { clase: "grafico panel", "aria-label": "Curva de la cartera" });
  const n = lista(d.elegidas).length || pesos.length;
  vaciar(caja, el("div", { clase: "resultados" },
    el("h3", { texto: "Cartera " + nombre }),
    el("p", { clase: "nota", texto: [n === 1 ? "1 estrategia" : numeros.entero(n) + " estrategias", d.hora ? "construida el " + d.hora : "",
      d.desde ? "periodo común del " + numeros.fecha(d.desde) + " al " + numeros.fecha(d.hasta) : "",
      esNumero(d.dias) ? numeros.entero(d.dias) + " días" : "", d.pesos_modo === "volatilidad" ? "pesos por volatilidad" : "pesos iguales"].filter(Boolean).join(" · ") }),
    el("div", { clase: "cifras" }, cifra("Anual", pc(m.anual)), cifra("Caída máxima", pc(m.caida)), cifra("Sharpe", numeros.fijo(m.sharpe, 2)),
      cifra("Rentabilidad / caída", numeros.fijo(m.ret_dd, 2))),
    bloqueFuera,
    curva,
    el("h3", { texto: "Pesos" }), envuelta(tablaPesos, "Pesos de la cartera"),
    el("div", { clase: "dos-calor" },
      el("div", {}, el("h3", { texto: "Correlación semanal" }), tablaCorrelacion(d.corr_semanal, "Correlación semanal")),
      el("div", {}, el("h3", { texto: "Correlación diaria" }), tablaCorrelacion(d.corr_diaria, "Correlación diaria")))));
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
  }, [ys.map((_, i) => diaEnSegundos(fechas[i])), ys, ...ids.map((id) => lista(d.curvas[id]).slice(0, ys.length))], curva);
}

export const vista = { clave: "carteras", titulo: "Carteras", construir(s) {
  const candidatas = el("div");
  const nombre = el("input", { type: "text", value: "cartera" });
  const numericos = { max_n: campoNumero("Máximo de estrategias", LIMITES.max_n, { value: 5 }),
                      max_corr: campoNumero("Correlación máxima", LIMITES.max_corr, { value: 0.5 }) };
  const pesos = el("select", {}, el("option", { value: "iguales", texto: "Iguales" }), el("option", { value: "volatilidad", texto: "Por volatilidad" }));
  const avisoC = el("div", { clase: "aviso", role: "status" });
  const listaC = el("div"), una = el("div");
  s.append(el("h2", { texto: "Carteras" }), el("h3", { texto: "Candidatas" }), candidatas,
    el("div", { clase: "botones" }, campo("Nombre de la cartera", nombre), numericos.max_n.nodo, numericos.max_corr.nodo,
      campo("Pesos", pesos), boton("Construir cartera", construir, { clase: "principal" })),
    avisoC, el("h3", { texto: "Carteras guardadas" }), listaC, una);
  // The candidates ticked stay ticked while the list is drawn again.
  let marcas = [], huella = "";
  async function cargar() {
    const c = await leer("/api/candidatas");
    const l = Array.isArray(c.datos) ? c.datos : lista(c.datos?.lista);
    const marcadas = new Set(marcas.filter((m) => m.checked).map((m) => m.value));
    marcas = l.map((x) => el("input", { type: "checkbox", value: String(x.id ?? x), checked: marcadas.has(String(x.id ?? x)), "aria-label": "Elegir " + (x.id ?? x) }));
    const explica = "Candidatas: las estrategias que aprobaron su examen (las del banco y las ya probadas). Elige al menos dos: " +
      "la cartera se queda con las que la mejoran y dice por qué dejó fuera las demás.";
    const falta = l.length < 2 ? (l.length ? "Solo hay 1 candidata: " : "Aún no hay candidatas: ") +
      "examina más estrategias del banco (vista Estrategia, «Examen»); las que aprueben aparecerán aquí." : null;
    vaciar(candidatas, el("p", { clase: "suave", texto: explica }), falta ? el("p", { texto: falta }) : null,
      l.length ? el("table", { "aria-label": "Candidatas" },
        el("tr", {}, ["", "ID", "Mercado", "Lado", "Entrada", "Anual a ciegas", "Factor", "Caída", "Oper.", "Robustez"].map((x) => el("th", { scope: "col", texto: x }))),
        l.map((x, i) => el("tr", {}, el("td", {}, marcas[i]), el("td", { texto: String(x.id ?? x) }), el("td", { texto: [x.mercado, x.tf].filter(Boolean).join(" ") }),
          el("td", { texto: LADOS[String(x.lado)] ?? "" }), el("td", { texto: String(x.regla ?? "") }),
          el("td", { clase: "n", texto: pc(x.ciegas?.anual) }), el("td", { clase: "n", texto: numeros.fijo(x.ciegas?.pf, 2) }),
          el("td", { clase: "n", texto: pc(x.ciegas?.caida) }), el("td", { clase: "n", texto: numeros.entero(x.ciegas?.ops) }),
          el("td", { texto: x.pro ? String(x.pro) : "sin estudiar" })))) : null);
    huella = "";
    await cargarGuardadas();
  }
  // The saved portfolios and the build under way, as the route says them: drawn again when they
  // change, so a build started from any page shows when its file is written.
  async function cargarGuardadas() {
    const r = await leer("/api/carteras");
    const cs = Array.isArray(r.datos) ? r.datos : lista(r.datos?.lista);
    const corriendo = lista(r.datos?.en_marcha).map(String);
    if (construyendo && corriendo.includes(construyendo.nombre)) construyendo.visto = true;
    const hecha = construyendo && !corriendo.includes(construyendo.nombre) &&
      cs.find((x) => x.nombre === construyendo.nombre && (construyendo.visto || x.hora !== construyendo.hora));
    if (hecha) {
      if (hecha.ok === false) aviso(avisoC, "La cartera «" + hecha.nombre + "» no se construyó: " + resumenEscrito(sinNombresInternos(hecha.texto)), "mal");
      else aviso(avisoC, "Cartera «" + hecha.nombre + "» construida.", "ok");
      construyendo = null;
    }
    const h = JSON.stringify([cs, corriendo]);
    if (h === huella) return;
    huella = h;
    vaciar(listaC, corriendo.map((n) => el("p", { clase: "aviso espera", texto: "Construyendo la cartera «" + n + "»…" })),
      cs.length ? el("table", { "aria-label": "Carteras guardadas" }, el("tr", {}, ["Nombre", "Hora", "Resumen", ""].map((x) => el("th", { texto: x }))),
      cs.map((x) => el("tr", {}, el("td", { texto: x.nombre }), el("td", { texto: x.hora ?? "" }), el("td", { texto: resumenEscrito(sinNombresInternos(x.texto)) }),
        el("td", {}, boton("Abrir", () => abrir(x.nombre), { "aria-label": "Abrir la cartera " + x.nombre }),
          boton("Borrar", () => borrar(x.nombre), { "aria-label": "Borrar la cartera " + x.nombre }))))) : el("p", { texto: "No hay carteras guardadas." }));
  }
  let construyendo = null;
  alEstado(() => { if (!s.hidden) cargarGuardadas(); });
  async function abrir(n) {
    const r = await leer("/api/cartera?n=" + encodeURIComponent(n));
    cartera(una, n, r.estado === 200 ? r.datos : null);
  }
  // Every number right before anything is sent; a refusal leaves every tick and every field as it was.
  async function construir() {
    const v = leerCampos(numericos);
    if (!v) { aviso(avisoC, "No se ha construido: revisa los campos marcados en rojo.", "mal"); return; }
    const ids = marcas.filter((m) => m.checked).map((m) => m.value);
    aviso(avisoC, "Construyendo la cartera…", "espera");
    const r = await accion({ accion: "cartera_construir", nombre: nombre.value,
      peticion: { ids, max_n: v.max_n, max_corr: v.max_corr, pesos: pesos.value } });
    aviso(avisoC, r.texto, r.ok ? "ok" : "mal");
    // The reply names the portfolio; its notice lasts until the list holds it anew.
    const n = r.ok ? /«(.+)»/.exec(r.texto)?.[1] : null;
    if (n) construyendo = { nombre: n, hora: huellaHora(n) };
    cargarGuardadas();
  }
  const huellaHora = (n) => lista(JSON.parse(huella || "[]")[0]).find((x) => x.nombre === n)?.hora ?? null;
  async function borrar(n) {
    const r = await accion({ accion: "cartera_borrar", nombre: n });
    aviso(avisoC, r.texto, r.ok ? "ok" : "mal");
    vaciar(una);
    cargarGuardadas();
  }
  return { mostrar: cargar };
} };
