// Strategy view: one strategy of the bank, its equity with the underwater pane on one time
// axis, the segments it was chosen, tested blind and held back on, its trades tied to the chart,
// and its tests.
import { aviso, el, lista, vaciar } from "../comun/dom.js";
import { NOMBRES_FECHA, esNumero, numeros } from "../comun/formatos.js";
import { accion, descargar, leer, pedir } from "../comun/peticiones.js";
import { alEstado, estadoActual, sondeoLeido, sondeoTrasAhora } from "../comun/almacen.js";
import { mostrar } from "../comun/navegacion.js";
import { anchoGrafico, graficos, uPlot } from "../comun/graficos.js";
import { LADOS, NOMBRES, tablaClaves, tablaLista, valorLegible } from "../comun/piezas.js";
import { abrirEstrategia } from "../comun/seleccion.js";
import { CRITERIOS_EXAMEN, RESERVA_DIAS, finReserva, textoCriterio } from "../comun/reglas.js";

export const vista = { clave: "estrategia", titulo: "Estrategia", construir(s) {
  const titulo = el("h2", { texto: "Estrategia" });
  const avisoEst = el("div", { clase: "aviso", role: "status" });
  const cabecera = el("p");
  const tramosLista = el("ul", { clase: "tramos", "aria-label": "Tramos de la curva" });
  const cajaCapital = el("div", { "aria-label": "Curva de capital" });
  const cajaCaida = el("div", { "aria-label": "Curva de caída" });
  const verTodo = el("button", { type: "button", texto: "Ver toda la curva", disabled: true, al_click: () => volver() });
  const cajaOps = el("div", { clase: "operaciones-caja" });
  const lateral = el("div", { clase: "lateral" });
  const avisoDetalle = el("div", { clase: "aviso", role: "status" });
  const cuerpo = el("div", { clase: "pestanas" });
  const salida = el("pre", { hidden: true, "aria-label": "Reglas exportadas", tabIndex: 0 });
  // Why the Expert Advisor cannot be exported, said before the click.
  const negativaEa = el("p", { clase: "aviso mal", hidden: true });
  let id = null;
  const b = (t, f) => el("button", { type: "button", texto: t, al_click: f });
  const descargarEa = b("Descargar Expert Advisor", async () => {
    const r = await descargar("/api/mt5?id=" + encodeURIComponent(id), "Orvanta_" + id + ".mq5");
    aviso(avisoEst, r.texto, r.ok ? "ok" : "mal");
  });
  s.append(titulo, cabecera,
    el("div", { clase: "botones" },
      b("Examen", () => hacer({ accion: "examen", id })),
      b("Reserva", reservar),
      b("Robustez rápida", () => robustez(true)),
      b("Robustez completa", () => robustez(false)),
      b("Ficha para imprimir", ficha),
      b("Exportar reglas", exportarReglas),
      descargarEa),
    negativaEa, avisoEst, salida,
    el("div", { clase: "rejilla-estrategia" },
      el("div", {},
        el("div", { clase: "panel" }, tramosLista, cajaCapital, cajaCaida,
          el("div", { clase: "botones" }, verTodo,
            el("span", { clase: "suave", texto: "Arrastra sobre el gráfico para acercarte; doble clic o Escape para volver." }))),
        avisoDetalle, cajaOps),
      lateral),
    cuerpo);

  // A test started from here is followed until the state's task list shows it ended (in a poll
  // sent after the start); then the strategy is read again and its verdict said in words.
  let pendiente = null, registro = null, detalleActual = null;
  const TAREAS = { examen: "examinando", reserva: "reservando" };
  const veredicto = (tipo, r) => {
    if (!r || typeof r !== "object") return null;
    if (r.error) return "terminó con un error: " + r.error;
    const si = tipo === "examen" ? r.aprobado : r.aprobada;
    return tipo === "examen" ? (si ? "aprueba el examen" : "suspende el examen") : (si ? "aprueba la reserva" : "suspende la reserva");
  };
  // A look at the reserve spends one of the month's attempts: said first, with the exam's verdict.
  // A repeat spends none (the program refuses it), so it goes without a question.
  function reservar() {
    const e = estadoActual() || {};
    const probada = registro?.reserva && typeof registro.reserva === "object";
    if (!probada) {
      const quedan = esNumero(e.max_reserva) && esNumero(e.intentos_reserva) ? Math.max(0, e.max_reserva - e.intentos_reserva) : null;
      // None left: said at once, and nothing is asked nor sent.
      if (quedan === 0) {
        aviso(avisoEst, "No quedan intentos de la reserva este mes: ya se han usado los " + numeros.entero(e.max_reserva) + ". " + id +
          " podrá probarse en la reserva el mes que viene.", "mal");
        return;
      }
      const ex = registro?.examen && typeof registro.examen === "object" ? registro.examen : null;
      const examen = !ex ? id + " aún no tiene examen." : ex.aprobado === true ? id + " aprobó su examen." : id + " suspendió su examen.";
      const intentos = quedan == null ? "Gasta uno de los intentos de este mes." : "Gasta uno de los intentos de este mes: quedan " +
        numeros.entero(quedan) + " de " + numeros.entero(e.max_reserva) + ".";
      if (!confirm("¿Probar " + id + " en la reserva? " + intentos + " " + examen + " Cada estrategia se prueba en la reserva una sola vez.")) return;
    }
    hacer({ accion: "reserva", id });
  }
  async function hacer(peticion) {
    const r = await accion(peticion);
    aviso(avisoEst, r.texto, r.ok ? "ok" : "mal");
    if (r.ok) pendiente = { tipo: peticion.accion, id: peticion.id, desde: sondeoTrasAhora(), previo: registro?.[peticion.accion] ?? null };
  }
  let mirando = false;
  alEstado(async (e) => {
    const p = pendiente;
    if (!p || mirando || sondeoLeido() < p.desde) return;
    mirando = true;
    try {
      // A robustness study is not in the state's task list: its own list says which one runs.
      const sigue = p.tipo === "robustez" ? (await leer("/api/pro")).datos?.en_marcha === p.id : !!e[TAREAS[p.tipo]];
      if (sigue || pendiente !== p) return;
      pendiente = null;
      if (p.id !== id) return;
      await abrir(id, true);
      if (id !== p.id) return;
      if (p.tipo === "robustez") { aviso(avisoEst, "La robustez de " + id + " ha terminado: su informe está en el banco.", "ok"); return; }
      const ahora = registro?.[p.tipo] ?? null;
      const nombre = p.tipo === "examen" ? "El examen" : "La prueba en la reserva";
      // The reserve is looked at once per strategy: a repeat leaves the record as it was.
      if (JSON.stringify(ahora) !== JSON.stringify(p.previo))
        aviso(avisoEst, nombre + " de " + id + " ha terminado: " + (veredicto(p.tipo, ahora) ?? "sin veredicto") + ".", "ok");
      else if (p.tipo === "reserva" && p.previo && typeof p.previo === "object")
        aviso(avisoEst, "La reserva de " + id + " no se repite: ya se probó" + (p.previo.hora ? " el " + p.previo.hora : "") + " (" +
          (p.previo.aprobada ? "aprobada" : "suspendida") + "). Cada estrategia se prueba en la reserva una sola vez; no se gastó ningún intento.", "mal");
      else aviso(avisoEst, nombre + " de " + id + " terminó sin dejar un resultado nuevo.", "mal");
    } finally { mirando = false; }
  });
  // The study's report is followed in the bank view; a refusal stays here. The strategy is
  // read again when the study ends.
  async function robustez(rapida) {
    const r = await accion({ accion: "pro", id, rapido: rapida });
    if (r.ok) { pendiente = { tipo: "robustez", id, desde: sondeoTrasAhora() }; mostrar("banco", { informe: id.trim().toUpperCase(), texto: r.texto }); }
    else aviso(avisoEst, r.texto, "mal");
  }
  async function ficha() {
    const ventana = window.open("", "_blank");
    const r = await pedir("/ficha?id=" + encodeURIComponent(id));
    if (r.status !== 200) { ventana?.close(); aviso(avisoEst, "No hay ficha de " + id + ".", "mal"); return; }
    const url = URL.createObjectURL(new Blob([await r.text()], { type: "text/html;charset=utf-8" }));
    if (ventana) ventana.location = url; else window.open(url, "_blank");
  }
  async function exportarReglas() {
    const r = await leer("/api/exportar?id=" + encodeURIComponent(id));
    if (r.estado !== 200 || !r.datos) { aviso(avisoEst, "No se encontró la estrategia.", "mal"); return; }
    aviso(avisoEst, r.datos.ok ? "Reglas guardadas en " + (r.datos.ruta ?? "") : r.datos.texto, r.datos.ok ? "ok" : "mal");
    salida.hidden = false;
    salida.textContent = r.datos.texto ?? "";
    if (r.datos.ok) releer();
  }
  // The record read again without recomputing the trades: for steps that change no trade.
  async function releer() {
    const este = id;
    const r = await leer("/api/estrategia?id=" + encodeURIComponent(id));
    if (este !== id || r.estado !== 200 || !r.datos) return;
    registro = r.datos;
    pintarLateral(r.datos, detalleActual);
  }

  // ---------- the two panes ----------

  const DIA = 86400;
  // "2016-03-25" or "2016-03-25 10:00" (UTC) → seconds.
  const segundos = (f) => {
    const m = /^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2}))?/.exec(String(f ?? ""));
    return m ? Date.UTC(+m[1], +m[2] - 1, +m[3], +(m[4] || 0), +(m[5] || 0)) / 1000 : null;
  };
  const fechaDe = (t) => numeros.fecha(new Date(t * 1000).toISOString().slice(0, 10));
  // Drawdown in percent of each point of an equity curve given in percent, from the highest
  // level reached since the start (the start itself counts as a high of 0 %).
  function bajoElAgua(ys) {
    let pico = 1;
    return ys.map((v) => {
      if (!esNumero(v)) return null;
      const q = 1 + v / 100;
      pico = Math.max(pico, q);
      return (q / pico - 1) * 100;
    });
  }
  let tramos = [], completo = null, ops = [], elegida = null;
  // The reserve starts where its record says, else where the blind segment ends (the funding
  // route gives that end); only without either is it placed after the last blind trade.
  let finCiegas = null, inicioEleccion = null;
  function tramosDe(x, xs) {
    // The selection starts where its segment does, not at the first trade the curve shows.
    const inicio = inicioEleccion ?? xs[0], fin = xs[xs.length - 1];
    const corte = segundos(x.corte);
    const registro = x.reserva && typeof x.reserva === "object" ? x.reserva : null;
    const sabido = segundos(registro?.desde) ?? finCiegas;
    const desde = sabido ?? fin + DIA;
    const hasta = sabido != null && corte != null && corte < sabido ? finReserva(corte, sabido) : desde + RESERVA_DIAS * DIA;
    const estado = registro ? (registro.aprobada ? "aprobada" : "suspendida") : "sin probar";
    return [
      { nombre: "Elección", desde: inicio, hasta: corte ?? desde, fondo: "rgba(31,95,168,0.07)" },
      corte != null ? { nombre: "A ciegas", desde: corte, hasta: desde, fondo: "rgba(201,138,0,0.13)" } : null,
      { nombre: "Reserva", estado, desde, hasta, fondo: "rgba(46,139,62,0.12)" },
    ].filter(Boolean);
  }
  const recorte = (u, dibujar) => {
    const { ctx, bbox } = u;
    ctx.save();
    ctx.beginPath();
    ctx.rect(bbox.left, bbox.top, bbox.width, bbox.height);
    ctx.clip();
    dibujar(ctx, bbox);
    ctx.restore();
  };
  function pintarTramos(u) {
    recorte(u, (ctx, bbox) => {
      for (const t of tramos) {
        const x0 = u.valToPos(t.desde, "x", true), x1 = u.valToPos(t.hasta, "x", true);
        ctx.fillStyle = t.fondo;
        ctx.fillRect(x0, bbox.top, x1 - x0, bbox.height);
      }
      const o = elegida == null ? null : ops[elegida];
      if (o) {
        const x0 = u.valToPos(o.desde, "x", true), x1 = u.valToPos(o.hasta, "x", true);
        ctx.fillStyle = "rgba(18,38,63,0.14)";
        ctx.fillRect(x0 - 1, bbox.top, Math.max(3, x1 - x0 + 2), bbox.height);
      }
    });
  }
  function pintarRotulos(u) {
    const px = uPlot.pxRatio;
    recorte(u, (ctx, bbox) => {
      ctx.font = 12 * px + "px system-ui, sans-serif";
      ctx.fillStyle = "#2b3744";
      ctx.textAlign = "left";
      ctx.textBaseline = "top";
      for (const t of tramos) {
        const x0 = Math.max(bbox.left, u.valToPos(t.desde, "x", true));
        ctx.fillText(t.nombre, x0 + 4 * px, bbox.top + 4 * px);
      }
    });
  }
  // Entries as triangles (up for buys, down for sells), exits as rings, at the equity of the day.
  function pintarOperaciones(u) {
    const px = uPlot.pxRatio;
    recorte(u, (ctx) => {
      ops.forEach((o, i) => {
        if (o.yEntrada == null) return;
        const marcada = i === elegida;
        const r = (marcada ? 7 : 4) * px;
        ctx.fillStyle = ctx.strokeStyle = marcada ? "#b36b00" : "#12263f";
        ctx.lineWidth = (marcada ? 2 : 1) * px;
        const xe = u.valToPos(o.desde, "x", true), ye = u.valToPos(o.yEntrada, "y", true);
        const d = o.compra ? 1 : -1;
        ctx.beginPath();
        ctx.moveTo(xe, ye - d * r); ctx.lineTo(xe - r, ye + d * r); ctx.lineTo(xe + r, ye + d * r);
        ctx.closePath();
        ctx.fill();
        const xs = u.valToPos(o.hasta, "x", true), ys = u.valToPos(o.ySalida, "y", true);
        ctx.beginPath();
        ctx.arc(xs, ys, r * 0.8, 0, 2 * Math.PI);
        ctx.fillStyle = "#fff";
        ctx.fill();
        ctx.stroke();
      });
    });
  }
  let sincronizando = false;
  const sincronizar = (otro) => (u, clave) => {
    if (clave !== "x" || sincronizando || !otro()) return;
    sincronizando = true;
    try { otro().setScale("x", { min: u.scales.x.min, max: u.scales.x.max }); } finally { sincronizando = false; }
    const acercado = completo && (u.scales.x.min > completo.min + 1 || u.scales.x.max < completo.max - 1);
    verTodo.disabled = !acercado;
  };
  // Dates of the time axis in UTC, the way a Spanish reader writes them, finer as one zooms in.
  const dosCifras = (n) => String(n).padStart(2, "0");
  const ejeFechas = (u, vs, _eje, _espacio, paso) => vs.map((v) => {
    const d = new Date(v * 1000);
    const dia = dosCifras(d.getUTCDate()) + "/" + dosCifras(d.getUTCMonth() + 1);
    if (paso >= 365 * DIA) return String(d.getUTCFullYear());
    if (paso >= 28 * DIA) return NOMBRES_FECHA.MMM[d.getUTCMonth()] + (d.getUTCMonth() === 0 || v === vs[0] ? " " + d.getUTCFullYear() : "");
    if (paso >= DIA) return dia + (v === vs[0] ? "/" + d.getUTCFullYear() : "");
    return dia + " " + dosCifras(d.getUTCHours()) + ":" + dosCifras(d.getUTCMinutes());
  });
  function panel(caja, titulo, alto, serie, datos, dibujos, otro, conEjeX) {
    return new uPlot({
      title: titulo, width: anchoGrafico(caja), height: alto, tzDate: (t) => uPlot.tzDate(new Date(t * 1000), "Etc/UTC"),
      scales: { x: { time: true } },
      cursor: { sync: { key: "estrategia" }, bind: { dblclick: () => () => { volver(); return null; } } },
      series: [{ label: "Fecha", value: (u, v) => v == null ? "—" : fechaDe(v) }, serie],
      axes: [conEjeX ? { values: ejeFechas } : { size: 8, values: (u, vs) => vs.map(() => "") },
             { size: 70, values: (u, vs) => vs.map((v) => numeros.decimal(v, 1) + "\u00a0%") }],
      hooks: { drawClear: [pintarTramos], draw: dibujos, setScale: [sincronizar(otro)] },
    }, datos, caja);
  }
  function pintarCurvas(x) {
    for (const k of ["capital", "caida"]) { graficos[k]?.destroy(); delete graficos[k]; }
    vaciar(cajaCapital); vaciar(cajaCaida); vaciar(tramosLista);
    const curva = (Array.isArray(x.curva) ? x.curva : []).filter((p) => Array.isArray(p) && segundos(p[0]) != null);
    if (!curva.length) { cajaCapital.append(el("p", { texto: "Esta estrategia no tiene curva." })); return; }
    const xs = curva.map(([f]) => segundos(String(f).slice(0, 10)));
    const ys = curva.map(([, v]) => (esNumero(v) ? v : null));
    tramos = tramosDe(x, xs);
    completo = { min: Math.min(xs[0], tramos[0].desde), max: Math.max(xs[xs.length - 1], tramos[tramos.length - 1].hasta) };
    elegida = null;
    const grupo = " · " + x.id + " · " + (x.grupo ?? "");
    // Taller panes where the window has room for them.
    const alto = Math.round(Math.max(220, Math.min(360, window.innerHeight * 0.3)));
    const capital = panel(cajaCapital, "Capital" + grupo, alto,
      { label: "Capital " + x.id, stroke: "#1f5fa8", width: 2, fill: "#1f5fa81a", value: (u, v) => numeros.porcentaje(v == null ? null : v / 100, 2) },
      [xs, ys], [pintarOperaciones, pintarRotulos], () => graficos.caida, false);
    const caida = panel(cajaCaida, "Caída" + grupo, Math.round(alto * 0.55),
      { label: "Caída " + x.id, stroke: "#c23b30", width: 1.5, fill: "#c23b3038", value: (u, v) => numeros.porcentaje(v == null ? null : v / 100, 2) },
      [xs, bajoElAgua(ys)], [], () => graficos.capital, true);
    capital.tramos = tramos;
    graficos.capital = capital;
    graficos.caida = caida;
    capital.setScale("x", completo);
    vaciar(tramosLista, tramos.map((t) => el("li", {},
      el("span", { clase: "muestra", style: "background:" + t.fondo.replace(/[\d.]+\)$/, "0.45)"), "aria-hidden": "true" }),
      el("b", { texto: t.nombre }), " " + fechaDe(t.desde) + " – " + fechaDe(t.hasta) + (t.estado ? " · " + t.estado : ""))));
  }
  // The visible range on one trade, with room around it to see where it sits; again: all.
  function irA(i) {
    const u = graficos.capital, o = ops[i];
    if (!u || !o) return;
    if (elegida === i) { volver(); return; }
    elegida = i;
    const margen = Math.max(10 * DIA, 3 * (o.hasta - o.desde));
    u.setScale("x", { min: o.desde - margen, max: o.hasta + margen });
    marcarFila();
    const r = cajaCapital.getBoundingClientRect();
    if (r.top < 0 || r.bottom > window.innerHeight) cajaCapital.scrollIntoView({ block: "nearest" });
  }
  function volver() {
    const u = graficos.capital;
    elegida = null;
    marcarFila();
    if (u && completo) u.setScale("x", completo);
    graficos.caida?.redraw(false);
  }
  function marcarFila() {
    for (const [i, f] of filasOps.entries()) {
      f.classList.toggle("elegida", i === elegida);
      f.querySelector("button")?.setAttribute("aria-pressed", String(i === elegida));
    }
  }
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && !s.hidden && (elegida != null || !verTodo.disabled)) volver();
  });

  // ---------- the trades, the statistics and the tests ----------

  let filasOps = [];
  function pintarOperacionesLista(d) {
    const det = d.detalle || {};
    const lista_ = Array.isArray(det.operaciones) ? det.operaciones : [];
    const u = graficos.capital;
    const xs = u ? u.data[0] : [], ys = u ? u.data[1] : [];
    // The equity at a time, on the drawn line: between the curve's points, in proportion.
    const nivel = (t) => {
      let lo = 0, hi = xs.length - 1, r = -1;
      while (lo <= hi) { const m = (lo + hi) >> 1; if (xs[m] <= t) { r = m; lo = m + 1; } else hi = m - 1; }
      if (r < 0) return 0;
      if (r >= xs.length - 1 || xs[r + 1] === xs[r] || ys[r + 1] == null) return ys[r];
      return ys[r] + (ys[r + 1] - ys[r]) * (t - xs[r]) / (xs[r + 1] - xs[r]);
    };
    ops = lista_.map((o) => {
      const desde = segundos(o.entrada), hasta = segundos(o.salida) ?? desde;
      return { desde, hasta, compra: o.lado !== "Venta", yEntrada: desde == null ? null : nivel(desde), ySalida: hasta == null ? null : nivel(hasta) };
    });
    if (u) { u.operaciones = ops; u.redraw(false); }
    const total = esNumero(det.total_ops) ? det.total_ops : lista_.length;
    const primera = total - lista_.length;
    filasOps = lista_.map((o, i) => el("tr", { al_click: () => irA(i) },
      el("td", {}, el("button", { type: "button", clase: "fila-op", texto: numeros.entero(primera + i + 1), "aria-pressed": "false",
                                  "aria-label": "Ver en el gráfico la operación " + (primera + i + 1) })),
      el("td", { clase: "corto", texto: numeros.fecha(o.entrada) }), el("td", { clase: "corto", texto: numeros.fecha(o.salida) }),
      el("td", { texto: o.lado ?? "" }), el("td", { clase: "n", texto: numeros.porcentaje(esNumero(o.r) ? o.r / 100 : null, 2) }),
      el("td", { clase: "n", texto: numeros.decimal(o.R, 2) }), el("td", { texto: o.ciegas ? "A ciegas" : "Elección" })));
    // The list, like the curve, covers the selection and the blind segment; the reserve's trades
    // count only in its own column of the statistics.
    const probada = d.reserva && typeof d.reserva === "object";
    vaciar(cajaOps, el("h3", { texto: "Operaciones de la elección y a ciegas " + (lista_.length < total ? "(las " + numeros.entero(lista_.length) +
                                      " últimas de " + numeros.entero(total) + ")" : "(" + numeros.entero(total) + ")") }),
      probada ? el("p", { clase: "suave", texto: "Las operaciones de la reserva no están en la curva ni en esta lista: sus cifras van en la columna «Reserva» de las estadísticas." }) : null,
      lista_.length ? el("div", { clase: "tabla-ops" }, el("table", { "aria-label": "Operaciones" },
        el("thead", {}, el("tr", {}, ["Nº", "Entrada", "Salida", "Lado", "Resultado", "R", "Tramo"].map((t) => el("th", { scope: "col", texto: t })))),
        el("tbody", {}, filasOps))) : el("p", { texto: "Sin operaciones." }));
  }
  const bloque = (t, ...n) => {
    for (const x of n) if (x?.tagName === "TABLE" && !x.hasAttribute("aria-label")) x.setAttribute("aria-label", t);
    return el("div", {}, el("h3", { texto: t }), ...n);
  };
  // Selection, blind and reserve figures side by side, with the whole history when known.
  function tablaTramos(est, reserva) {
    const columnas = [["eleccion", "Elección"], ["ciegas", "A ciegas"], ["reserva", "Reserva"], ["total", "Total sin la reserva"]]
      .filter(([k]) => est[k] || k === "reserva");
    const datos = { ...est, reserva: reserva && typeof reserva === "object" ? reserva : null };
    const claves = [...new Set(columnas.flatMap(([k]) => Object.keys(datos[k] || {})))];
    const t = el("table", { "aria-label": "Estadísticas" }, el("tr", {}, el("th", { texto: "" }), columnas.map(([, n]) => el("th", { scope: "col", texto: n }))));
    // A segment without trades has no annual return nor drawdown: its record holds -100 there.
    const sinOps = (sg) => datos[sg]?.ops === 0;
    for (const k of claves)
      t.append(el("tr", {}, el("th", { scope: "row", texto: NOMBRES[k] || k }), columnas.map(([sg]) =>
        el("td", { clase: "n", texto: sinOps(sg) && k !== "ops" ? "sin operaciones" : valorLegible(k, datos[sg]?.[k]) }))));
    return t;
  }
  function bloqueExamen(x) {
    const e = x.examen && typeof x.examen === "object" ? x.examen : null;
    if (!e) return bloque("Examen a ciegas", el("p", { clase: "suave", texto: "Aún sin examen." }));
    const criterios = lista(e.criterios).filter((c) => Array.isArray(c) && c.length >= 2);
    const fallan = criterios.filter((c) => c[1] !== true).length;
    const resumen = (e.aprobado === true ? "Aprobado" : "Suspendido") + (e.hora ? " el " + e.hora : "") +
      (fallan ? " · falla " + numeros.entero(fallan) + " de " + numeros.entero(criterios.length) : "");
    const filas = criterios.map(([texto, bien]) => {
      const t = String(texto);
      const fila = CRITERIOS_EXAMEN.find(([es]) => es(t));
      const pide = fila ? (typeof fila[2] === "function" ? fila[2](t) : fila[2]) : "—";
      const valor = fila ? fila[1](x, e) : "—";
      return el("tr", {}, el("th", { scope: "row", texto: textoCriterio(t), style: "min-width:120px" }),
        el("td", { style: "text-align:right", texto: valor, title: valor === "—" ? "El examen no guarda esta cifra." : null }),
        el("td", { clase: pide.length <= 12 ? "corto" : null, texto: pide }),
        el("td", { clase: bien === true ? "cumple" : "falla", texto: bien === true ? "✓" : "✗", "aria-label": bien === true ? "cumple" : "no cumple" }));
    });
    const sinCifra = filas.some((f) => f.children[1]?.textContent === "—");
    return bloque("Examen a ciegas", el("p", { texto: resumen }),
      e.error ? el("p", { clase: "aviso mal", texto: "Error: " + e.error }) : null,
      el("table", { "aria-label": "Criterios del examen" },
        el("tr", {}, ["Criterio", "Valor", "Pide", ""].map((t, i) => el("th", { scope: "col", texto: t, "aria-label": i === 3 ? "Veredicto" : null }))),
        filas),
      sinCifra ? el("p", { clase: "suave", texto: "—: el examen guarda si la estrategia cumple, no la cifra. Sus pruebas miran solo el tramo a ciegas; la prueba de estrés, la elección y el tramo a ciegas juntos." }) : null);
  }
  function pintarLateral(x, det) {
    const r = x.reglas || {};
    const reserva = x.reserva && typeof x.reserva === "object" ? x.reserva : null;
    const partes = [bloque("Reglas", el("table", { "aria-label": "Reglas" },
        el("tr", {}, el("th", { scope: "row", texto: "Entrada" }), el("td", { texto: r.entrada ?? "" })),
        (r.filtros || []).map((f) => el("tr", {}, el("th", { scope: "row", texto: "Filtro" }), el("td", { texto: f }))),
        el("tr", {}, el("th", { scope: "row", texto: "Salida" }), el("td", { texto: r.salida ?? "" })))),
      bloque("Estadísticas por tramo", tablaTramos(det?.estadisticas || { eleccion: x.eleccion, ciegas: x.ciegas }, reserva?.reserva)),
      el("p", { clase: "suave", texto: "Reserva: " + (reserva ? (reserva.aprobada ? "aprobada" : "suspendida") + (reserva.hora ? " el " + reserva.hora : "") +
                                                                (reserva.reserva?.ops === 0 ? ", sin operaciones en la reserva" : "")
                                                              : "sin probar (nadie ha mirado aún esos datos)") })];
    partes.push(bloqueExamen(x));
    if (det?.estres) {
      const { sensibilidad, ...resto } = det.estres;
      partes.push(bloque("Prueba de estrés", tablaClaves(resto),
        Array.isArray(sensibilidad) ? tablaLista(sensibilidad.map((p) => ({ parametro: p.parametro, pasa: p.pasa,
          valores: (p.valores || []).map((v) => numeros.porcentaje(v.factor - 1, 0) + ": " + numeros.porcentaje(v.neto / 100)).join(" · ") })),
          [["parametro", "Parámetro"], ["valores", "Neto al cambiarlo"], ["pasa", "Pasa"]]) : null));
    }
    if (det?.variantes) partes.push(bloque("Variantes más duras", tablaClaves(det.variantes)));
    vaciar(lateral, partes);
  }
  function pintarDetalle(d) {
    const det = d.detalle || {};
    detalleActual = det;
    pintarOperacionesLista(d);
    pintarLateral(d, det);
    const partes = [];
    if (det.lectura) partes.push(bloque("Lectura en R", tablaClaves(det.lectura)));
    if (det.montecarlo) partes.push(bloque("Monte Carlo del orden de las operaciones", tablaClaves(det.montecarlo)));
    if (Array.isArray(det.ventanas)) partes.push(bloque("Ventanas", tablaLista(det.ventanas, [["n", "Operaciones"], ["desde", "Desde"], ["hasta", "Hasta"], ["r", "Resultado"]])));
    if (det.meses && typeof det.meses === "object")
      partes.push(bloque("Meses", tablaLista(Object.entries(det.meses).map(([m, r]) => ({ mes: m, r })), [["mes", "Mes"], ["r", "Resultado"]])));
    vaciar(cuerpo, partes);
  }
  function pintarCabecera(x) {
    titulo.textContent = "Estrategia " + x.id + " · " + [x.mercado, x.tf].filter(Boolean).join(" ");
    cabecera.textContent = [LADOS[String(x.lado)], "grupo " + (x.grupo ?? "—"), "generación " + numeros.entero(x.generacion),
                            "guardada el " + numeros.fecha(x.hora)].join(" · ");
    const negativa = typeof x.negativa_mt5 === "string" && x.negativa_mt5 ? x.negativa_mt5 : "";
    descargarEa.disabled = !!negativa;
    negativaEa.textContent = negativa;
    negativaEa.hidden = !negativa;
    pintarLateral(x, null);
  }

  // Opened again, a strategy is read afresh; `conservar` keeps the notice and the exported rules.
  async function abrir(nuevo, conservar = false) {
    id = nuevo;
    abrirEstrategia(id);
    const este = id;
    registro = null;
    detalleActual = null;
    finCiegas = inicioEleccion = null;
    descargarEa.disabled = false;
    negativaEa.hidden = true;
    if (!conservar) { salida.hidden = true; aviso(avisoEst, ""); }
    for (const k of ["capital", "caida"]) { graficos[k]?.destroy(); delete graficos[k]; }
    ops = []; filasOps = []; elegida = null; completo = null; verTodo.disabled = true;
    vaciar(cabecera); vaciar(cuerpo); vaciar(cajaCapital); vaciar(cajaCaida); vaciar(cajaOps); vaciar(lateral); vaciar(tramosLista);
    titulo.textContent = "Estrategia " + id;
    aviso(avisoDetalle, "Calculando el detalle de " + id + "…", "espera");
    const r = await leer("/api/estrategia?id=" + encodeURIComponent(id));
    if (este !== id) return;
    if (r.estado === 200 && r.datos) { registro = r.datos; pintarCabecera(r.datos); }
    else aviso(avisoEst, "Estrategia no encontrada.", "mal");
    // The curve waits for the segments' dates (the selection's start, and the blind segment's
    // end when the record does not give the reserve's start): its bands are drawn once.
    if (registro) {
      const f = await leer("/api/fondeo?id=" + encodeURIComponent(id));
      if (este !== id) return;
      inicioEleccion = f.datos?.ok ? segundos(f.datos.inicio) : null;
      const t = f.datos?.ok ? segundos(f.datos.hasta) : null;
      if (t != null && !(registro.reserva && typeof registro.reserva === "object" && registro.reserva.desde)) finCiegas = t;
    }
    if (registro) pintarCurvas(registro);
    const d = await leer("/api/detalle?id=" + encodeURIComponent(id));
    if (este !== id) return;
    if (d.estado === 200 && d.datos) { aviso(avisoDetalle, ""); pintarDetalle(d.datos); }
    else aviso(avisoDetalle, d.datos?.error ? "No se pudo calcular el detalle: " + d.datos.error : "No hay detalle de " + id + ".", "mal");
  }
  return { mostrar: (nuevo) => { if (nuevo) abrir(nuevo); } };
} };
