// Editor: a strategy built by hand from the catalogues the state sends, tested and saved into
// the bank. Every control is labelled; the genome and the raw reply stay behind "Ver JSON".
import { aviso, boton, campo, el, lista, opciones, tecleado, vaciar } from "../comun/dom.js";
import { NOMBRES_FECHA, esNumero, numeros } from "../comun/formatos.js";
import { accion } from "../comun/peticiones.js";
import { alEstado, estadoActual } from "../comun/almacen.js";
import { grafico, graficos } from "../comun/graficos.js";
import { NOMBRES, mercadosDe, tfsDe, valorLegible } from "../comun/piezas.js";
import { leerJson } from "../comun/json.js";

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
  // The fields of a filter gene; "n" counts bars where the filter reads a span of them.
  const CAMPOS = { n: "Periodo", lim: "Nivel", pct: "Distancia (%)", k: "Veces su media", desde: "Desde la hora de la sesión",
                   hasta: "Hasta la hora de la sesión", sobre: "Sentido", dias: "Días", meses: "Meses" };
  const EN_VELAS = new Set(["pendiente_f", "roc", "zona_fib", "cerca_maximo", "racha"]);
  const DIAS = ["lunes", "martes", "miércoles", "jueves", "viernes"];
  const SALIDAS = [["fija", "objetivo fijo"], ["arrastre", "stop que acompaña"], ["contraria", "señal contraria"]];

  const sim = el("select"), tf = el("select"), lado = el("select", {}, el("option", { value: "1", texto: "Compras" }), el("option", { value: "-1", texto: "Ventas" }));
  const fam = el("select"), ayudaFam = el("p", { clase: "suave" });
  const cajaParams = el("div");
  const filtro = el("select"), ayudaFiltro = el("p", { clase: "suave" }), cajaFiltro = el("div"), tfFiltro = el("select");
  const listaFiltros = el("ul", { clase: "filtros-editor", "aria-label": "Filtros añadidos" });
  const stop = el("input", { type: "text", value: "2", inputMode: "decimal" }), barras = el("input", { type: "text", value: "20", inputMode: "numeric" });
  const salida = el("select", {}, SALIDAS.map(([v, t]) => el("option", { value: v, texto: t })));
  const tp = el("input", { type: "text", value: "2", inputMode: "decimal" });
  const soloReglas = el("input", { type: "checkbox" });
  const avisoEd = el("div", { clase: "aviso", role: "status" });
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
  s.append(el("h2", { texto: "Editor de estrategias" }), el("div", { clase: "doble" },
    el("div", { clase: "panel izquierda" }, campo("Mercado del editor", sim), campo("Marco del editor", tf), campo("Lado del editor", lado),
      el("h3", { texto: "Entrada" }), campo("Señal de entrada", fam), ayudaFam, cajaParams,
      el("h3", { texto: "Filtros (hasta 4)" }), campo("Filtro", filtro), ayudaFiltro, cajaFiltro, campo("Marco del filtro", tfFiltro),
      boton("Añadir filtro", anadirFiltro), listaFiltros,
      el("h3", { texto: "Salida" }), campo("Stop (ATR, 0,25–10)", stop), campo("Barras máximas (1–1000)", barras), campo("Tipo de salida", salida),
      campo("Objetivo (veces el stop, 0,25–20)", tp),
      el("label", {}, soloReglas, " solo reglas"),
      el("div", { clase: "botones" }, boton("Probar", probar, { clase: "principal" }), boton("Guardar en el banco", guardar))),
    el("div", {}, avisoEd, resultado, el("div", { clase: "botones" }, verJson), cajaJson)));
  let voc = null, piezas = {}, tablaFiltros = {}, filtros = [];
  const params = [];
  const rango = (r) => Array.isArray(r) ? r : Array.isArray(r?.rango) ? r.rango : null;
  // A filter field's bounds come as {rango}; a plain list there is the values offered.
  const rangoFiltro = (forma) => Array.isArray(forma?.rango) ? forma.rango : null;
  const rangoTexto = (rr) => numeros.decimal(rr[0], 2) + "–" + numeros.decimal(rr[1], 2);
  const nombreFiltro = (k) => tablaFiltros[k]?.[0] ?? k;
  // A select of the catalogue's entries by their Spanish names, grouped as the catalogue groups them.
  function porGrupos(select, tabla, claves) {
    const grupos = new Map();
    for (const k of claves) {
      const g = tabla[k]?.[1] ?? "";
      if (!grupos.has(g)) grupos.set(g, []);
      grupos.get(g).push(el("option", { value: k, texto: tabla[k]?.[0] ?? k }));
    }
    vaciar(select, [...grupos.entries()].map(([g, os]) => g ? el("optgroup", { label: g }, os) : os));
  }
  function pintarParams() {
    params.length = 0;
    const rs = lista(voc?.rangos?.[fam.value]);
    const nombres = PARAMETROS[fam.value] || [];
    ayudaFam.textContent = piezas[fam.value]?.[2] ?? "";
    vaciar(cajaParams, rs.length ? rs.map((r, i) => {
      const rr = rango(r);
      const c = rr ? el("input", { type: "text", value: String(rr[0]), inputMode: "decimal" })
                   : el("select", {}, lista(r).map((x) => el("option", { value: String(x), texto: numeros.decimal(x, 2) })));
      params.push(c);
      return campo((nombres[i] ?? "Parámetro " + (i + 1)) + (rr ? " (" + rangoTexto(rr) + ")" : ""), c);
    }) : el("p", { clase: "suave", texto: "Esta señal no lleva parámetros." }));
    dibujar();
  }
  // One control per field of the chosen filter, each carrying the gene key it fills.
  function controlCampo(nombre, forma) {
    if (forma == null) return el("select", {}, el("option", { value: "true", texto: "por encima / al alza" }), el("option", { value: "false", texto: "por debajo / a la baja" }));
    if (forma === "dias" || forma === "meses") {
      const nombres = forma === "dias" ? DIAS : NOMBRES_FECHA.MMMM;
      const primero = forma === "dias" ? 0 : 1;
      return el("fieldset", { clase: "casillas" }, el("legend", { texto: CAMPOS[nombre] ?? nombre }),
        nombres.map((t, i) => el("label", {}, el("input", { type: "checkbox", value: String(i + primero), checked: i === 0 }), " " + t)));
    }
    const rr = rangoFiltro(forma);
    if (rr) return el("input", { type: "text", value: String(rr[0]), inputMode: "decimal" });
    return el("select", {}, lista(forma).map((x) => el("option", { value: String(x), texto: numeros.decimal(x, 2) })));
  }
  function pintarFiltro() {
    const cs = lista(voc?.campos?.[filtro.value]);
    ayudaFiltro.textContent = tablaFiltros[filtro.value]?.[2] ?? "";
    vaciar(cajaFiltro, cs.map(([nombre, forma]) => {
      const c = controlCampo(nombre, forma);
      c.dataset.campo = nombre;
      if (c.tagName === "FIELDSET") return c;
      const rr = rangoFiltro(forma);
      const etiqueta = (nombre === "n" && EN_VELAS.has(filtro.value) ? "Velas" : CAMPOS[nombre] ?? nombre) + (rr ? " (" + rangoTexto(rr) + ")" : "");
      return campo(etiqueta, c);
    }));
  }
  function valorCampo(c) {
    if (c.tagName === "FIELDSET") return [...c.querySelectorAll("input:checked")].map((m) => Number(m.value));
    if (c.dataset.campo === "sobre") return c.value === "true";
    return tecleado(c.value);
  }
  function anadirFiltro() {
    const f = { t: filtro.value };
    for (const c of cajaFiltro.querySelectorAll("[data-campo]")) f[c.dataset.campo] = valorCampo(c);
    if (tfFiltro.value) f.tf = tfFiltro.value;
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
      else partes.push((k === "n" && EN_VELAS.has(f.t) ? "Velas" : CAMPOS[k] ?? k) + " " + (esNumero(v) ? numeros.decimal(v, 2) : String(v)));
    }
    if (f.tf) partes.push("en velas de " + f.tf);
    return partes.join(" · ");
  }
  function pintarFiltros() {
    vaciar(listaFiltros, filtros.map((f, i) => el("li", {}, filtroLegible(f), " ",
      boton("Quitar", () => { filtros.splice(i, 1); pintarFiltros(); }, { "aria-label": "Quitar el filtro " + (i + 1) }))));
    dibujar();
  }
  function gen() {
    return { fam: fam.value, p: params.map((c) => tecleado(c.value)), filtros, stop: tecleado(stop.value),
             barras: tecleado(barras.value), salida: salida.value, tp: tecleado(tp.value) };
  }
  // The class goes with the market chosen, not with the one of the saved configuration.
  const mercadoElegido = () => lista(estadoActual()?.mercados).find((m) => m.sim === sim.value);
  function config() {
    const cfg = { ...(estadoActual()?.config || {}), sim: sim.value, tf: tf.value, lado: Number(lado.value) };
    const m = mercadoElegido();
    if (m?.clase) cfg.clase = m.clase;
    return cfg;
  }
  function dibujar() { vista.textContent = JSON.stringify(gen(), null, 1); }
  s.addEventListener("input", dibujar);
  fam.addEventListener("change", pintarParams);
  filtro.addEventListener("change", pintarFiltro);
  // The target is a multiple of the stop, and only the fixed exit has one.
  const pintarSalida = () => { tp.disabled = salida.value !== "fija"; };
  salida.addEventListener("change", () => { pintarSalida(); dibujar(); });
  // A filter may read a higher time frame of the chart's, unless the vocabulary says it cannot.
  function pintarTfFiltro() {
    const superiores = lista(voc?.tf_sup?.[tf.value]);
    const sinTf = lista(voc?.sin_tf).includes(filtro.value);
    vaciar(tfFiltro, el("option", { value: "", texto: "El de la estrategia" }),
      (sinTf ? [] : superiores).map((x) => el("option", { value: String(x), texto: String(x) })));
  }
  filtro.addEventListener("change", pintarTfFiltro);
  tf.addEventListener("change", pintarTfFiltro);
  sim.addEventListener("change", () => { opciones(tf, tfsDe(estadoActual(), sim.value)); pintarTfFiltro(); });

  // ---------- the reply, readable ----------

  const fechaCurva = (f) => {
    const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(f ?? ""));
    return m ? Date.UTC(+m[1], +m[2] - 1, +m[3]) / 1000 : null;
  };
  function tablaSegmentos(d) {
    const columnas = [["eleccion", "Elección"], ["ciegas", "A ciegas"]].filter(([k]) => d[k] && typeof d[k] === "object");
    const claves = [...new Set(columnas.flatMap(([k]) => Object.keys(d[k])))];
    return el("table", { "aria-label": "Estadísticas de la prueba", style: "width:auto; min-width:360px" },
      el("tr", {}, el("th", { texto: "" }), columnas.map(([, t]) => el("th", { scope: "col", texto: t, style: "text-align:right" }))),
      claves.map((k) => el("tr", {}, el("th", { scope: "row", texto: NOMBRES[k] || k }),
        columnas.map(([c]) => el("td", { clase: "n", texto: valorLegible(k, d[c][k]) })))));
  }
  function pintarResultado(d) {
    graficos.editor_curva?.destroy();
    delete graficos.editor_curva;
    const r = d.reglas || {};
    const partes = [el("h3", { texto: "Reglas" }), el("table", { "aria-label": "Reglas de la prueba" },
      el("tr", {}, el("th", { scope: "row", texto: "Entrada" }), el("td", { texto: r.entrada ?? "" })),
      lista(r.filtros).map((f) => el("tr", {}, el("th", { scope: "row", texto: "Filtro" }), el("td", { texto: f }))),
      el("tr", {}, el("th", { scope: "row", texto: "Salida" }), el("td", { texto: r.salida ?? "" })))];
    if (d.eleccion || d.ciegas) {
      partes.push(el("h3", { texto: "Resultado" }),
        el("p", { texto: "Elección " + numeros.fecha(d.desde) + " – " + numeros.fecha(d.corte) + " · a ciegas " + numeros.fecha(d.corte) +
                         " – " + numeros.fecha(d.hasta) + " · nota " + numeros.decimal(d.nota, 3) }),
        tablaSegmentos(d));
      const curva = lista(d.curva).filter((p) => Array.isArray(p) && fechaCurva(p[0]) != null);
      if (curva.length) {
        const caja = el("div", { clase: "panel", "aria-label": "Curva de la prueba" });
        partes.push(caja);
        resultado.hidden = false;
        vaciar(resultado, partes);
        grafico(caja, "editor_curva", "Capital de la prueba", "Capital", curva.map(([f]) => fechaCurva(f)),
                curva.map(([, v]) => (esNumero(v) ? v : null)), "#1f5fa8", true);
        return;
      }
    } else partes.push(el("p", { clase: "suave", texto: "Solo las reglas: no se ha probado con datos." }));
    resultado.hidden = false;
    vaciar(resultado, partes);
  }
  async function probar() {
    aviso(avisoEd, "Probando la estrategia…", "espera");
    const r = await accion({ accion: "editor_probar", config: config(), gen: gen(), solo_reglas: soloReglas.checked });
    let d;
    try { d = leerJson(r.texto); } catch { d = null; }
    if (!d) { aviso(avisoEd, r.texto, "mal"); return; }
    aviso(avisoEd, d.ok ? "Prueba hecha." : (d.texto ?? "La prueba no salió."), d.ok ? "ok" : "mal");
    crudo.hidden = false;
    crudo.textContent = JSON.stringify(d, null, 1);
    if (d.ok) pintarResultado(d);
    else { resultado.hidden = true; vaciar(resultado); }
  }
  async function guardar() {
    const r = await accion({ accion: "editor_guardar", config: config(), gen: gen() });
    aviso(avisoEd, r.texto, r.ok ? "ok" : "mal");
  }
  let huellaMercados = "";
  alEstado((e) => {
    if (!voc && e.editor) {
      voc = e.editor;
      piezas = e.piezas || {};
      tablaFiltros = e.filtros || {};
      porGrupos(fam, piezas, Object.keys(voc.rangos || {}));
      porGrupos(filtro, tablaFiltros, Object.keys(voc.campos || {}));
      pintarParams(); pintarFiltro(); pintarTfFiltro(); pintarSalida();
    }
    // The market lists follow the state's: a market imported meanwhile joins them.
    const h = JSON.stringify(lista(e.mercados));
    if (h !== huellaMercados && lista(e.mercados).length) {
      const primera = sim.options.length === 0;
      huellaMercados = h;
      opciones(sim, mercadosDe(e), primera ? e.config?.sim : null);
      opciones(tf, tfsDe(e, sim.value), primera ? e.config?.tf : null);
      pintarTfFiltro();
    }
  });
  return {};
} };
