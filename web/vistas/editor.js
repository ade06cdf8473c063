// Editor: a strategy built by hand from the catalogues the state sends, tested and saved into
// the bank. Every control is labelled, every number is read at its field with the range the
// program really takes, and the result shown is always the one of the form as it stands: a
// change marks it out of date and "Guardar" tests before it saves. The genome and the raw reply
// stay behind "Ver JSON".
import { aviso, boton, campo, el, lista, opciones, vaciar } from "../comun/dom.js";
import { NOMBRES_FECHA, esNumero, numeros } from "../comun/formatos.js";
import { accion } from "../comun/peticiones.js";
import { alEstado, estadoActual } from "../comun/almacen.js";
import { grafico, graficos } from "../comun/graficos.js";
import { NOMBRES, mercadosDe, tfsDe, valorLegible } from "../comun/piezas.js";
import { leerJson } from "../comun/json.js";
import { mostrar } from "../comun/navegacion.js";
import { campoNumero, conComprobacion, leerCampos, numeroTecleado } from "../comun/campos.js";

// Minute time frames: the only ones with a New-York session of several bars.
export const enMinutos = (tf) => /^\d+m$/.test(String(tf ?? ""));

// The limits the program takes for a signal parameter of range [lo, hi]: up to 1.5 × hi when hi
// is above 3; whole numbers unless the range is of decimals, which keep one decimal.
export function limitesParametro([lo, hi]) {
  const tope = hi > 3 ? 1.5 * hi : hi;
  const decimal = !Number.isInteger(lo) || !Number.isInteger(hi);
  return decimal ? { min: lo, max: tope } : { entero: true, min: lo, max: Math.floor(tope) };
}

// A session hour as a New-York clock time: 0 is 9:30, 6 is 15:30.
const horaSesion = (h, fin = false) => {
  const m = 570 + 60 * h - (fin ? 1 : 0);
  return Math.floor(m / 60) + ":" + String(m % 60).padStart(2, "0");
};

export const vista = { clave: "editor", titulo: "Editor", construir(s) {
  // What each signal parameter means, in the order of its ranges; unnamed ones are numbered.
  const PARAMETROS = {
    ema: ["Media rápida", "Media lenta"], medias_triple: ["Media corta", "Media intermedia", "Media larga"],
    precio_media: ["Media"], macd: ["Media rápida", "Media lenta"], di: ["Periodo"], adx_sube: ["Nivel del ADX"],
    sar: ["Paso (centésimas)", "Aceleración máxima (centésimas)"], supertrend: ["Periodo", "Múltiplo del ATR (décimas)"],
    aroon: ["Periodo"], kama: ["Periodo"], hull: ["Periodo"], trix: ["Periodo"], pendiente: ["Velas"], momento: ["Velas"],
    rsi: ["Periodo", "Nivel"], stochrsi: ["Periodo", "Nivel"], estocastico: ["Periodo", "Nivel"], cci: ["Periodo", "Nivel"],
    williams: ["Periodo", "Zona"], ultosc: ["Nivel"], cmo: ["Periodo", "Nivel"], boll: ["Periodo", "Desviaciones"],
    donchian: ["Velas"], keltner: ["Media", "Múltiplo del ATR"], interior: ["Velas"], rango_apertura: ["Velas de apertura"],
    fib_rebote: ["Velas del impulso", "Nivel (0: 38,2 %, 1: 50 %, 2: 61,8 %, 3: 78,6 %)"],
    fib_ruptura: ["Velas del impulso", "Nivel (0: 38,2 %, 1: 50 %, 2: 61,8 %, 3: 78,6 %)"],
    pivote: ["Nivel (0: pivote, 1: R1 o S1)"], doble_suelo: ["Velas", "Diferencia máxima (décimas de %)"],
    obv: ["Media"], mfi: ["Periodo", "Nivel"], ruptura_volumen: ["Velas", "Volumen (décimas de su media)"],
    vela_volumen: ["Volumen (décimas de su media)"],
  };
  // Parameters that must grow from one to the next, and what is said when they do not.
  const CRECIENTES = { ema: "tiene que ser mayor que la media rápida", macd: "tiene que ser mayor que la media rápida",
    medias_triple: "tiene que ser mayor que la media anterior" };
  // The fields of a filter gene, named apart from the signal's; "n" counts bars where the filter
  // reads a span of them.
  const CAMPOS = { n: "Periodo del filtro", lim: "Nivel del filtro", pct: "Distancia del filtro (%)", k: "Veces su media",
    desde: "Desde la hora de la sesión", hasta: "Hasta la hora de la sesión", sobre: "Sentido", dias: "Días", meses: "Meses" };
  const ENTEROS_FILTRO = new Set(["n", "desde", "hasta"]);
  const EN_VELAS = new Set(["pendiente_f", "roc", "zona_fib", "cerca_maximo", "racha"]);
  const DIAS = ["lunes", "martes", "miércoles", "jueves", "viernes"];
  const SALIDAS = [["fija", "objetivo fijo"], ["arrastre", "stop que acompaña"], ["contraria", "señal contraria"]];
  const ENTRADAS = [["mercado", "a mercado (apertura siguiente)"], ["stop", "orden stop (confirma el movimiento)"],
    ["limite", "orden limitada (espera un retroceso)"]];
  const SOLO_MINUTOS = " (solo en velas de minutos)";

  const sim = el("select"), tf = el("select"), lado = el("select", {}, el("option", { value: "1", texto: "Compras" }), el("option", { value: "-1", texto: "Ventas" }));
  const fam = el("select"), ayudaFam = el("p", { clase: "suave" });
  const cajaParams = el("div");
  const tipoEntrada = el("select", {}, ENTRADAS.map(([v, t]) => el("option", { value: v, texto: t })));
  const distancia = campoNumero("Distancia de la orden (ATR)", { min: 0.05, max: 3 }, { value: 0.25 });
  const vence = campoNumero("Velas que espera la orden", { entero: true, min: 1, max: 20 }, { value: 3 });
  const cajaOrden = el("div", {}, distancia.nodo, vence.nodo);
  const filtro = el("select"), ayudaFiltro = el("p", { clase: "suave" }), cajaFiltro = el("div"), tfFiltro = el("select");
  const avisoFiltro = el("div", { clase: "aviso", role: "status" });
  const listaFiltros = el("ul", { clase: "filtros-editor", "aria-label": "Filtros añadidos" });
  const stop = campoNumero("Stop (ATR)", { min: 0.25, max: 10 }, { value: 2 });
  const barras = campoNumero("Velas como máximo", { entero: true, min: 1, max: 1000 }, { value: 20 });
  const salida = el("select", {}, SALIDAS.map(([v, t]) => el("option", { value: v, texto: t })));
  const tp = campoNumero("Objetivo (veces el stop)", { min: 0.25, max: 20 }, { value: 2 });
  const conBe = el("input", { type: "checkbox" });
  const be = campoNumero("Breakeven al ganar (veces el riesgo)", { min: 0.25, max: 10 }, { value: 1 });
  const notaBe = el("span", { clase: "suave" });
  const sesion = el("input", { type: "checkbox" }), notaSesion = el("span", { clase: "suave" });
  const soloReglas = el("input", { type: "checkbox" });
  const avisoEd = el("div", { clase: "aviso", role: "status" });
  const probarB = boton("Probar", probar, { clase: "principal" }), guardarB = boton("Guardar en el banco", guardar);
  const caduco = el("p", { clase: "aviso caduco", role: "status", hidden: true });
  const resultado = el("div", { role: "region", "aria-label": "Resultado de la prueba", hidden: true });
  const vista = el("pre", { "aria-label": "Genoma", tabIndex: 0 });
  const crudo = el("pre", { "aria-label": "Resultado en JSON", tabIndex: 0, hidden: true });
  const cajaJson = el("div", { id: "editor-json", hidden: true }, el("h3", { texto: "Genoma en JSON" }), vista, crudo);
  const verJson = boton("Ver JSON", () => {
    const abrir = cajaJson.hidden;
    cajaJson.hidden = !abrir;
    verJson.setAttribute("aria-expanded", String(abrir));
    verJson.textContent = abrir ? "Ocultar JSON" : "Ver JSON";
  }, { "aria-expanded": "false", "aria-controls": "editor-json" });
  const izquierda = el("div", { clase: "panel izquierda" }, campo("Mercado del editor", sim), campo("Marco del editor", tf), campo("Lado del editor", lado),
    el("h3", { texto: "Entrada" }), campo("Señal de entrada", fam), ayudaFam, cajaParams,
    campo("Orden de entrada", tipoEntrada), cajaOrden,
    el("h3", { texto: "Filtros (hasta 4)" }), campo("Filtro", filtro), ayudaFiltro, cajaFiltro, campo("Marco del filtro", tfFiltro),
    boton("Añadir filtro", anadirFiltro), avisoFiltro, listaFiltros,
    el("h3", { texto: "Salida" }), stop.nodo, barras.nodo, campo("Tipo de salida", salida), tp.nodo,
    el("label", {}, conBe, " Stop a la entrada (breakeven) ", notaBe), be.nodo,
    el("label", {}, sesion, " Cerrar al acabar el día de Nueva York ", notaSesion),
    el("label", {}, soloReglas, " solo reglas"),
    el("div", { clase: "botones" }, probarB, guardarB), avisoEd);
  s.append(el("h2", { texto: "Editor de estrategias" }), el("div", { clase: "doble" }, izquierda,
    el("div", {}, caduco, resultado, el("div", { clase: "botones" }, verJson), cajaJson)));

  let voc = null, piezas = {}, tablaFiltros = {}, filtros = [];
  let params = [], camposFiltro = {};
  const rangoFiltro = (forma) => Array.isArray(forma?.rango) ? forma.rango : null;
  const nombreFiltro = (k) => tablaFiltros[k]?.[0] ?? k;
  const soloMinutosSenal = (k) => !!piezas[k]?.[3];
  const soloMinutosFiltro = (k) => !!tablaFiltros[k]?.[3];

  // A select of the catalogue's entries by their Spanish names, grouped as the catalogue groups
  // them; those that need minute bars are offered only on a minute time frame.
  function porGrupos(select, tabla, claves) {
    const grupos = new Map();
    for (const k of claves) {
      const g = tabla[k]?.[1] ?? "";
      if (!grupos.has(g)) grupos.set(g, []);
      grupos.get(g).push(el("option", { value: k, texto: tabla[k]?.[0] ?? k }));
    }
    vaciar(select, [...grupos.entries()].map(([g, os]) => g ? el("optgroup", { label: g }, os) : os));
  }
  function marcarMinutos(select, tabla) {
    const minutos = enMinutos(tf.value);
    for (const o of select.options) {
      const solo = !!tabla[o.value]?.[3];
      o.disabled = solo && !minutos;
      o.textContent = (tabla[o.value]?.[0] ?? o.value) + (solo && !minutos ? SOLO_MINUTOS : "");
    }
  }

  function pintarParams() {
    const rs = lista(voc?.rangos?.[fam.value]);
    const nombres = PARAMETROS[fam.value] || [];
    ayudaFam.textContent = piezas[fam.value]?.[2] ?? "";
    params = rs.map((r, i) => {
      const limites = limitesParametro(r);
      const c = campoNumero(nombres[i] ?? "Parámetro " + (i + 1), limites, { value: r[0] });
      const decimal = !limites.entero;
      const crece = CRECIENTES[fam.value] && i > 0;
      if (!decimal && !crece) return c;
      return conComprobacion(c, (v) => {
        if (decimal && Number(v.toFixed(1)) !== v) return "Como mucho un decimal: el programa lo redondearía.";
        const antes = crece ? numeroTecleado(params[i - 1].control.value) : null;
        if (crece && Number.isFinite(antes) && !(v > antes)) return CRECIENTES[fam.value] + " (" + numeros.decimal(antes, 2) + ").";
        return null;
      });
    });
    vaciar(cajaParams, params.length ? params.map((c) => c.nodo) : el("p", { clase: "suave", texto: "Esta señal no lleva parámetros." }));
    cambio();
  }

  // One control per field of the chosen filter, each carrying the gene key it fills.
  function controlCampo(nombre, forma) {
    if (forma == null) return el("select", { "aria-label": CAMPOS.sobre }, el("option", { value: "true", texto: "por encima / al alza" }), el("option", { value: "false", texto: "por debajo / a la baja" }));
    if (forma === "dias" || forma === "meses") {
      const nombres = forma === "dias" ? DIAS : NOMBRES_FECHA.MMMM;
      const primero = forma === "dias" ? 0 : 1;
      return el("fieldset", { clase: "casillas" }, el("legend", { texto: CAMPOS[nombre] ?? nombre }),
        nombres.map((t, i) => el("label", {}, el("input", { type: "checkbox", value: String(i + primero) }), " " + t)));
    }
    const rr = rangoFiltro(forma);
    const etiqueta = nombre === "n" && EN_VELAS.has(filtro.value) ? "Velas del filtro" : CAMPOS[nombre] ?? nombre;
    if (rr) return campoNumero(etiqueta, { min: rr[0], max: rr[1], ...(ENTEROS_FILTRO.has(nombre) ? { entero: true } : {}) }, { value: rr[0] });
    return el("select", { "aria-label": etiqueta }, lista(forma).map((x) => el("option", { value: String(x), texto: numeros.decimal(x, 2) })));
  }
  const horaFiltro = el("p", { clase: "suave", "aria-live": "polite" });
  function pintarHoras() {
    const d = numeroTecleado(camposFiltro.desde?.control.value), h = numeroTecleado(camposFiltro.hasta?.control.value);
    horaFiltro.textContent = Number.isInteger(d) && Number.isInteger(h) && h > d
      ? "Ahora: de " + horaSesion(d) + " a " + horaSesion(h, true) + ", hora de Nueva York." : "";
  }
  function pintarFiltro() {
    const cs = lista(voc?.campos?.[filtro.value]);
    const hora = cs.some(([n]) => n === "desde");
    ayudaFiltro.textContent = (tablaFiltros[filtro.value]?.[2] ?? "") + (hora
      ? ". Las horas cuentan desde la apertura de Nueva York, a las 9:30 de allí: 0 es de 9:30 a 10:29, 1 de 10:30 a 11:29… 6 de 15:30 a 16:29. " +
        "«Hasta» no entra: desde 0 hasta 2 deja pasar de 9:30 a 11:29." : "");
    camposFiltro = {};
    aviso(avisoFiltro, "");
    vaciar(cajaFiltro, cs.map(([nombre, forma]) => {
      const c = controlCampo(nombre, forma);
      if (c.tagName === "FIELDSET" || c.tagName === "SELECT") {
        c.dataset.campo = nombre;
        camposFiltro[nombre] = { control: c };
        return c.tagName === "FIELDSET" ? c : campo(c.getAttribute("aria-label"), c);
      }
      camposFiltro[nombre] = nombre === "hasta"
        ? conComprobacion(c, (v) => {
          const d = numeroTecleado(camposFiltro.desde?.control.value);
          return Number.isFinite(d) && !(v > d) ? "Tiene que ser mayor que «Desde» (" + numeros.entero(d) + ")." : null;
        })
        : c;
      return c.nodo;
    }), hora ? horaFiltro : null);
    if (hora) { for (const k of ["desde", "hasta"]) camposFiltro[k].control.addEventListener("input", pintarHoras); pintarHoras(); }
  }
  // The filter as the form holds it, each field read at the field; null when one is wrong.
  function leerFiltro() {
    const numericos = Object.fromEntries(Object.entries(camposFiltro).filter(([, c]) => c.leer));
    const valores = leerCampos(numericos);
    let bien = !!valores;
    const f = { t: filtro.value };
    for (const [nombre, c] of Object.entries(camposFiltro)) {
      if (c.leer) { if (valores) f[nombre] = valores[nombre]; continue; }
      if (c.control.tagName === "FIELDSET") {
        f[nombre] = [...c.control.querySelectorAll("input:checked")].map((m) => Number(m.value));
        const falta = !f[nombre].length;
        c.control.toggleAttribute("aria-invalid", falta);
        if (falta) bien = false;
      } else f[nombre] = nombre === "sobre" ? c.control.value === "true" : Number(c.control.value);
    }
    if (tfFiltro.value) f.tf = tfFiltro.value;
    return bien ? f : null;
  }
  // A day or month ticked mends its group at once.
  cajaFiltro.addEventListener("change", (ev) => {
    const grupo = ev.target.closest("fieldset[aria-invalid]");
    if (grupo && grupo.querySelector("input:checked")) { grupo.removeAttribute("aria-invalid"); aviso(avisoFiltro, ""); }
  });
  function anadirFiltro() {
    if (filtros.length >= 4) { aviso(avisoFiltro, "Como mucho 4 filtros: quita alguno antes de añadir otro.", "mal"); return; }
    if (soloMinutosFiltro(filtro.value) && !enMinutos(tf.value)) {
      aviso(avisoFiltro, "«" + nombreFiltro(filtro.value) + "» solo funciona en velas de minutos: elige otro filtro u otro marco.", "mal");
      return;
    }
    const f = leerFiltro();
    if (!f) {
      const sinCasillas = [...cajaFiltro.querySelectorAll("fieldset[aria-invalid]")].map((x) => (x.dataset.campo === "dias" ? "algún día" : "algún mes"));
      aviso(avisoFiltro, "No se ha añadido: " + (sinCasillas.length ? "marca " + sinCasillas.join(" y ") + "." : "revisa los campos marcados en rojo."), "mal");
      return;
    }
    aviso(avisoFiltro, "");
    filtros.push(f);
    pintarFiltros();
  }
  // A filter as a person reads it: its name, each field, the direction and the time frame.
  function filtroLegible(f) {
    const partes = [nombreFiltro(f.t)];
    for (const [k, v] of Object.entries(f)) {
      if (k === "t" || k === "tf") continue;
      if (k === "sobre") partes.push(v ? "por encima / al alza" : "por debajo / a la baja");
      else if (k === "dias") partes.push(lista(v).map((d) => DIAS[d] ?? d).join(", "));
      else if (k === "meses") partes.push(lista(v).map((m) => NOMBRES_FECHA.MMMM[m - 1] ?? m).join(", "));
      else partes.push((k === "n" && EN_VELAS.has(f.t) ? "Velas" : (CAMPOS[k] ?? k).replace(/ del filtro/, "")) + " " + (esNumero(v) ? numeros.decimal(v, 2) : String(v)));
    }
    if (f.tf) partes.push("en velas de " + f.tf);
    return partes.join(" · ");
  }
  function pintarFiltros() {
    vaciar(listaFiltros, filtros.map((f, i) => el("li", {}, filtroLegible(f), " ",
      boton("Quitar", () => { filtros.splice(i, 1); pintarFiltros(); }, { "aria-label": "Quitar el filtro " + (i + 1) }))));
    cambio();
  }

  // The exit and entry controls that only some choices have.
  function pintarSalida() {
    const fija = salida.value === "fija", arrastre = salida.value === "arrastre";
    tp.control.disabled = !fija;
    // A tick that does not apply stays, greyed out and said, for when it applies again.
    conBe.disabled = arrastre;
    notaBe.textContent = arrastre ? "(no con stop que acompaña)" : "";
    be.control.disabled = !conBe.checked || arrastre;
    const minutos = enMinutos(tf.value);
    sesion.disabled = !minutos;
    notaSesion.textContent = minutos ? "" : SOLO_MINUTOS.trim();
    const orden = tipoEntrada.value !== "mercado";
    distancia.control.disabled = vence.control.disabled = !orden;
    cajaOrden.hidden = !orden;
  }
  // A filter may read a higher time frame of the chart's, unless the vocabulary says it cannot.
  function pintarTfFiltro() {
    const superiores = lista(voc?.tf_sup?.[tf.value]);
    const sinTf = lista(voc?.sin_tf).includes(filtro.value);
    opciones(tfFiltro, [["", "El de la estrategia"], ...(sinTf ? [] : superiores).map((x) => [String(x), String(x)])]);
  }
  function pintarMarco() {
    marcarMinutos(fam, piezas);
    marcarMinutos(filtro, tablaFiltros);
    pintarTfFiltro();
    pintarSalida();
  }

  // The genome of the form. `leido`: every number read at its field (null when one is wrong);
  // otherwise the numbers as typed, for the JSON view.
  const numeroVisto = (c) => { const v = numeroTecleado(c.control.value); return v == null || Number.isNaN(v) ? c.control.value : v; };
  function gen(leido = null) {
    const n = (k, c) => (leido ? leido[k] : numeroVisto(c));
    const g = { fam: fam.value, p: params.map((c, i) => n("p" + i, c)), filtros, stop: n("stop", stop), barras: n("barras", barras), salida: salida.value };
    if (salida.value === "fija") g.tp = n("tp", tp);
    g.be = conBe.checked && !conBe.disabled ? n("be", be) : 0;
    g.sesion = sesion.checked && !sesion.disabled;
    if (tipoEntrada.value !== "mercado") g.entrada = { tipo: tipoEntrada.value, k: n("k", distancia), vence: n("vence", vence) };
    return g;
  }
  // Every field of the form read; the genome, or null when something is wrong (each wrong field
  // marked, the first one focused, and said beside the buttons).
  function leerForm() {
    // In the order of the form, so the first wrong one is the first the person meets.
    const campos = {};
    params.forEach((c, i) => { campos["p" + i] = c; });
    if (!distancia.control.disabled) Object.assign(campos, { k: distancia, vence });
    Object.assign(campos, { stop, barras });
    if (!tp.control.disabled) campos.tp = tp;
    if (!be.control.disabled) campos.be = be;
    const leido = leerCampos(campos);
    const minutos = enMinutos(tf.value);
    const fuera = [];
    fam.toggleAttribute("aria-invalid", soloMinutosSenal(fam.value) && !minutos);
    if (fam.hasAttribute("aria-invalid")) fuera.push("la señal «" + (piezas[fam.value]?.[0] ?? fam.value) + "» solo funciona en velas de minutos");
    const superiores = lista(voc?.tf_sup?.[tf.value]);
    filtros.forEach((f, i) => {
      const mal = (soloMinutosFiltro(f.t) && !minutos) || (!!f.tf && !superiores.includes(f.tf));
      listaFiltros.children[i]?.toggleAttribute("aria-invalid", mal);
      if (mal) fuera.push("el filtro " + (i + 1) + " («" + nombreFiltro(f.t) + "») no funciona en velas de " + tf.value + (f.tf ? " con velas de " + f.tf : ""));
    });
    if (fuera.length) {
      decir("No se puede en " + tf.value + ": " + fuera.join("; ") + ". Cámbialo o elige otro marco.", "mal");
      (fam.hasAttribute("aria-invalid") ? fam : listaFiltros).focus?.();
      return null;
    }
    if (!leido) {
      const malos = Object.values(campos).filter((c) => c.control.hasAttribute("aria-invalid")).map((c) => c.control.getAttribute("aria-label"));
      decir("No se ha enviado nada: revisa " + (malos.length === 1 ? "el campo" : "los campos") + " marcado" + (malos.length === 1 ? "" : "s") +
            " en rojo (" + malos.join(", ") + ").", "mal");
      return null;
    }
    return gen(leido);
  }
  // The notice sits under the buttons: where the person just clicked.
  function decir(texto, tipo) {
    aviso(avisoEd, texto, tipo);
    if (texto) avisoEd.scrollIntoView({ block: "nearest" });
  }
  // The class goes with the market chosen, not with the one of the saved configuration.
  const mercadoElegido = () => lista(estadoActual()?.mercados).find((m) => m.sim === sim.value);
  function config() {
    const cfg = { ...(estadoActual()?.config || {}), sim: sim.value, tf: tf.value, lado: Number(lado.value) };
    const m = mercadoElegido();
    if (m?.clase) cfg.clase = m.clase;
    return cfg;
  }

  // What the form says now, to know whether the result shown is of this strategy.
  const huella = () => JSON.stringify([sim.value, tf.value, lado.value, gen()]);
  let probada = null;
  function cambio() {
    vista.textContent = JSON.stringify(gen(), null, 1);
    if (probada == null || resultado.hidden) return;
    const distinta = huella() !== probada;
    caduco.hidden = !distinta;
    caduco.textContent = distinta ? "La estrategia ha cambiado desde esta prueba: las cifras de abajo son de la anterior. Pulsa «Probar» para ver la de ahora." : "";
    resultado.classList.toggle("caducado", distinta);
    // A notice of the earlier test or save no longer speaks of what the form holds.
    if (distinta && avisoEd.classList.contains("ok")) aviso(avisoEd, "");
  }
  izquierda.addEventListener("input", cambio);
  izquierda.addEventListener("change", cambio);
  fam.addEventListener("change", pintarParams);
  filtro.addEventListener("change", () => { pintarFiltro(); pintarTfFiltro(); });
  for (const x of [salida, conBe, tipoEntrada]) x.addEventListener("change", pintarSalida);
  tf.addEventListener("change", pintarMarco);
  sim.addEventListener("change", () => { opciones(tf, tfsDe(estadoActual(), sim.value)); pintarMarco(); });

  // ---------- the reply, readable ----------

  const fechaCurva = (f) => {
    const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(f ?? ""));
    return m ? Date.UTC(+m[1], +m[2] - 1, +m[3]) / 1000 : null;
  };
  // A segment the market gives too few bars is not run: said, instead of its empty figures.
  const pocosDatos = (d, k) => esNumero(d.velas?.[k]) && esNumero(d.velas?.minimo) && d.velas[k] < d.velas.minimo;
  const NOMBRE_TRAMO = { eleccion: "Elección", ciegas: "A ciegas" };
  function tablaSegmentos(d) {
    const columnas = Object.keys(NOMBRE_TRAMO).filter((k) => d[k] && typeof d[k] === "object");
    const claves = [...new Set(columnas.flatMap((k) => Object.keys(d[k])))];
    const celda = (c, k) => {
      if (pocosDatos(d, c)) return "—";
      if (d[c].ops === 0 && k !== "ops") return "—";
      return valorLegible(k, d[c][k]);
    };
    return el("table", { "aria-label": "Estadísticas de la prueba", style: "width:auto; min-width:360px" },
      el("tr", {}, el("th", { texto: "" }), columnas.map((c) => el("th", { scope: "col", style: "text-align:right",
        texto: NOMBRE_TRAMO[c] + (pocosDatos(d, c) ? " (pocos datos)" : d[c].ops === 0 ? " (sin operaciones)" : "") }))),
      claves.map((k) => el("tr", {}, el("th", { scope: "row", texto: NOMBRES[k] || k }),
        columnas.map((c) => el("td", { clase: "n", texto: celda(c, k) })))));
  }
  function avisosDeDatos(d) {
    return Object.keys(NOMBRE_TRAMO).filter((c) => d[c]).map((c) => pocosDatos(d, c)
      ? "«" + NOMBRE_TRAMO[c] + "»: muy pocos datos. " + sim.value + " en " + tf.value + " da a este tramo " + numeros.entero(d.velas[c]) +
        " velas y hacen falta " + numeros.entero(d.velas.minimo) + " para probarlo: no tiene operaciones ni cifras."
      : d[c].ops === 0 ? "«" + NOMBRE_TRAMO[c] + "»: ninguna operación en este tramo, así que no hay cifras que dar." : null).filter(Boolean);
  }
  function pintarResultado(d) {
    graficos.editor_curva?.destroy();
    delete graficos.editor_curva;
    const r = d.reglas || {};
    const partes = [el("h3", { texto: "Reglas" }), el("table", { "aria-label": "Reglas de la prueba" },
      el("tr", {}, el("th", { scope: "row", texto: "Entrada" }), el("td", { texto: r.entrada ?? "" })),
      lista(r.filtros).map((f) => el("tr", {}, el("th", { scope: "row", texto: "Filtro" }), el("td", { texto: f }))),
      el("tr", {}, el("th", { scope: "row", texto: "Salida" }), el("td", { texto: r.salida ?? "" })))];
    resultado.hidden = false;
    resultado.classList.remove("caducado");
    caduco.hidden = true;
    if (!(d.eleccion || d.ciegas)) {
      partes.push(el("p", { clase: "suave", texto: "Solo las reglas: no se ha probado con datos." }));
      vaciar(resultado, partes);
      return;
    }
    partes.push(el("h3", { texto: "Resultado" }),
      el("p", { texto: "Elección " + numeros.fecha(d.desde) + " – " + numeros.fecha(d.corte) + " · a ciegas " + numeros.fecha(d.corte) +
                       " – " + numeros.fecha(d.hasta) + " · nota " + numeros.decimal(d.nota, 3) }),
      ...avisosDeDatos(d).map((t) => el("p", { clase: "aviso mal", texto: t })),
      tablaSegmentos(d));
    const curva = lista(d.curva).filter((p) => Array.isArray(p) && fechaCurva(p[0]) != null);
    const caja = el("div", { clase: "panel", "aria-label": "Curva de la prueba" },
      curva.length ? null : el("p", { clase: "suave", texto: "Sin curva: la prueba no tiene operaciones." }));
    partes.push(caja);
    vaciar(resultado, partes);
    if (curva.length)
      grafico(caja, "editor_curva", "Capital de la prueba", "Capital", curva.map(([f]) => fechaCurva(f)),
              curva.map(([, v]) => (esNumero(v) ? v : null)), "#1f5fa8", true);
  }
  // The test of the form as it stands; the result drawn, or null with the reason said.
  async function correrPrueba(g, solo) {
    const hecha = huella();
    decir("Probando la estrategia…", "espera");
    const r = await accion({ accion: "editor_probar", config: config(), gen: g, solo_reglas: solo });
    let d;
    try { d = leerJson(r.texto); } catch { d = null; }
    if (!d) { decir(r.texto, "mal"); return null; }
    crudo.hidden = false;
    crudo.textContent = JSON.stringify(d, null, 1);
    if (!d.ok) { decir(d.texto ?? "La prueba no salió.", "mal"); resultado.hidden = true; caduco.hidden = true; vaciar(resultado); return null; }
    probada = hecha;
    pintarResultado(d);
    cambio();
    return d;
  }
  async function ocupado(trabajo) {
    probarB.disabled = guardarB.disabled = true;
    try { await trabajo(); } finally { probarB.disabled = guardarB.disabled = false; }
  }
  function probar() {
    const g = leerForm();
    if (!g) return;
    return ocupado(async () => { if (await correrPrueba(g, soloReglas.checked)) decir("Prueba hecha.", "ok"); });
  }
  // Saving tests first, so the figures on screen are those of the strategy saved.
  function guardar() {
    const g = leerForm();
    if (!g) return;
    return ocupado(async () => {
      const d = await correrPrueba(g, false);
      if (!d) return;
      const cortos = Object.keys(NOMBRE_TRAMO).filter((c) => pocosDatos(d, c)).map((c) => NOMBRE_TRAMO[c].toLowerCase());
      if (cortos.length && !confirm("El tramo " + cortos.join(" y el ") + " de " + sim.value + " en " + tf.value + " tiene muy pocos datos para probarse: " +
                                    "la estrategia no puede ganar a ciegas y el examinador no la examinará. ¿Guardarla de todos modos?")) {
        decir("No se ha guardado: el resultado de la prueba está a la derecha.", "");
        return;
      }
      decir("Guardando…", "espera");
      const r = await accion({ accion: "editor_guardar", config: config(), gen: g });
      decir(r.texto, r.ok ? "ok" : "mal");
      const id = r.ok ? /^(G\d+) /.exec(r.texto)?.[1] : null;
      if (id) avisoEd.append(" ", boton("Abrir " + id, () => mostrar("estrategia", id)));
    });
  }

  let huellaMercados = "";
  alEstado((e) => {
    let nuevo = false;
    if (!voc && e.editor) {
      voc = e.editor;
      piezas = e.piezas || {};
      tablaFiltros = e.filtros || {};
      porGrupos(fam, piezas, Object.keys(voc.rangos || {}));
      porGrupos(filtro, tablaFiltros, Object.keys(voc.campos || {}));
      pintarParams(); pintarFiltro();
      nuevo = true;
    }
    // The market lists follow the state's: a market imported meanwhile joins them.
    const h = JSON.stringify(lista(e.mercados));
    if (h !== huellaMercados && lista(e.mercados).length) {
      const primera = sim.options.length === 0;
      huellaMercados = h;
      opciones(sim, mercadosDe(e), primera ? e.config?.sim : null);
      opciones(tf, tfsDe(e, sim.value), primera ? e.config?.tf : null);
      nuevo = true;
    }
    if (voc && nuevo) { pintarMarco(); cambio(); }
  });
  return {};
} };
