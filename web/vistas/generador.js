// Generator view: every key of the configuration on the left, the run's progress on the right.
import { aviso, campo, el, vaciar } from "../comun/dom.js";
import { esNumero, numeros, pc } from "../comun/formatos.js";
import { accion, leer, sinNombresInternos } from "../comun/peticiones.js";
import { alEstado, estadoActual, sondeoLeido, sondeoTrasAhora } from "../comun/almacen.js";
import { graficos, uPlot } from "../comun/graficos.js";
import { NOMBRES, cercaEscrita } from "../comun/piezas.js";
import { LIMITES } from "../comun/reglas.js";
import { campoNumero, leerCampos, numeroTecleado } from "../comun/campos.js";
import { leerConfiguracionCon } from "../comun/configuracion.js";

export const vista = { clave: "generador", titulo: "Generador", construir(s) {
  const form = el("form", { clase: "panel izquierda", "aria-label": "Configuración del generador", al_submit: (e) => e.preventDefault() });
  const progreso = el("div", { clase: "panel", "aria-label": "Progreso del generador" });
  const avisoGen = el("div", { clase: "aviso", role: "status" });
  const cajaHistoria = el("div", { clase: "panel", "aria-label": "Historia de la búsqueda" });
  s.append(el("div", { clase: "doble" }, form, el("div", {}, el("h2", { texto: "Progreso" }), avisoGen, progreso, cajaHistoria)));
  cajaHistoria.hidden = true;
  // A notice answers the last click; editing the form starts afresh.
  form.addEventListener("input", () => aviso(avisoGen, ""));
  let huellaHistoria = "";
  // Best and mean score of each generation, redrawn only when they change.
  function historia(g) {
    const mejor = Array.isArray(g.mejor) ? g.mejor : [], media = Array.isArray(g.media) ? g.media : [];
    const h = JSON.stringify([g.generacion, mejor, media]);
    if (h === huellaHistoria) return;
    huellaHistoria = h;
    cajaHistoria.hidden = mejor.length === 0;
    if (!mejor.length) return;
    // The state keeps only the latest generations: the axis counts from the first one kept.
    const primera = esNumero(g.generacion) ? Math.max(1, g.generacion - mejor.length + 1) : 1;
    const xs = mejor.map((_, i) => primera + i);
    const datos = [xs, mejor, xs.map((_, i) => media[i] ?? null)];
    const u = graficos.historia;
    if (u) { u.setData(datos); return; }
    vaciar(cajaHistoria);
    graficos.historia = new uPlot({
      title: "Nota por generación", width: Math.max(300, (cajaHistoria.clientWidth || 800) - 24), height: 180,
      scales: { x: { time: false } },
      series: [{ label: "Generación", value: (u, v) => v == null ? "—" : numeros.entero(v) },
               { label: "Mejor", stroke: "#1f5fa8", width: 2, value: (u, v) => numeros.decimal(v, 2) },
               { label: "Media", stroke: "#8a949e", width: 2, value: (u, v) => numeros.decimal(v, 2) }],
      axes: [{ values: (u, vs) => vs.map((v) => Number.isInteger(v) ? numeros.entero(v) : "") }, { size: 56, values: (u, vs) => vs.map((v) => numeros.decimal(v, 1)) }],
    }, datos, cajaHistoria);
  }

  const c = {};  // controls by configuration key
  // Number fields, each with the range the server keeps for it.
  const numericos = {}, camposPesos = {};
  const texto = (k, etiqueta) => {
    numericos[k] = campoNumero(etiqueta, LIMITES[k], { name: k });
    form.append(numericos[k].nodo);
    return (c[k] = numericos[k].control);
  };
  const casilla = (k, etiqueta, padre = form) => (padre.append(el("label", { clase: "campo" }, el("span", { texto: etiqueta }),
    c[k] = el("input", { type: "checkbox", name: k }))), c[k]);
  const lista = (k, etiqueta, opciones, padre = form) => {
    c[k] = el("select", { name: k });
    for (const [v, t] of opciones) c[k].append(el("option", { value: v, texto: t }));
    padre.append(campo(etiqueta, c[k]));
    return c[k];
  };
  const grupoCasillas = (titulo, pares) => {
    const caja = el("div", { clase: "casillas" });
    const marcas = pares.map(([v, t, ayuda]) => {
      const m = el("input", { type: "checkbox", value: v });
      caja.append(el("label", { title: ayuda || "" }, m, " " + t));
      return m;
    });
    return { nodo: el("fieldset", {}, el("legend", { texto: titulo }), caja), marcas,
             valor: () => marcas.filter((m) => m.checked).map((m) => m.value),
             poner: (vs) => marcas.forEach((m) => (m.checked = (vs || []).includes(m.value))) };
  };

  form.append(el("h2", { texto: "Configuración" }));
  lista("clase", "Clase", []);
  lista("sim", "Mercado", []);
  lista("tf", "Marco temporal", []);
  lista("lado", "Lado", [["1", "Compras"], ["-1", "Ventas"], ["0", "Ambos"]]);
  const botones = el("div", { clase: "botones" },
    el("button", { type: "button", clase: "principal", texto: "Iniciar", al_click: () => iniciar() }),
    el("button", { type: "button", texto: "Parar", al_click: () => parar() }));
  form.append(botones);
  const cajaPiezas = el("div"), cajaFiltros = el("div"), cajaCartera = el("div");
  form.append(el("h3", { texto: "Señales" }), cajaPiezas, el("h3", { texto: "Filtros" }), cajaFiltros);
  texto("max_filtros", "Máximo de filtros");
  texto("poblacion", "Población");
  texto("generaciones", "Generaciones (0: sin límite)");
  const salidas = grupoCasillas("Salidas", [["fija", "objetivo fijo"], ["arrastre", "stop que acompaña"], ["contraria", "señal contraria"]]);
  const entradas = grupoCasillas("Tipos de entrada", [["mercado", "a mercado"], ["stop", "orden stop"], ["limite", "orden limitada"]]);
  form.append(salidas.nodo, entradas.nodo);
  casilla("breakeven", "Stop a la entrada (breakeven)");
  casilla("cierre_sesion", "Cerrar al acabar el día de Nueva York");
  lista("tamano", "Tamaño", [["riesgo", "riesgo por operación"], ["capital", "todo el capital"]]);
  texto("riesgo_pct", "Riesgo por operación (%)");
  form.append(el("h3", { texto: "Cesta de mercados" }), cajaCartera);
  form.append(el("h3", { texto: "Filtros del banco" }));
  texto("min_ops", "Operaciones mínimas");
  texto("min_anual", "Rentabilidad anual mínima (%)");
  texto("min_pf", "Factor de beneficio mínimo");
  texto("max_caida", "Caída máxima (%)");
  texto("min_sqn", "SQN mínimo");
  texto("min_ret_dd", "Rentabilidad / caída mínima");
  texto("min_estabilidad", "Estabilidad mínima");
  form.append(el("h3", { texto: "Búsqueda" }));
  texto("semilla", "Semilla (vacía: al azar)");
  casilla("multi_tf", "Varios marcos temporales");
  lista("ranking", "Clasificación", []);
  const cajaPesos = el("fieldset", {}, el("legend", { texto: "Pesos personales (0 a 5)" }));
  form.append(cajaPesos);
  lista("fondeo_regla", "Regla de fondeo", []);
  const pesos = {};
  let piezas = null, filtros = null, cartera = null, rellenado = false, mercados = [];

  // A number typed (decimal comma or point) goes as a number; other text goes as typed.
  function leido(v) {
    const n = numeroTecleado(v);
    return Number.isFinite(n) ? n : v;
  }
  function opcionalNumero(v) { return v.trim() === "" ? null : leido(v); }

  // The saved value when the list still holds it, else the first of the list.
  function elegir(select, valor) {
    if (valor != null) select.value = valor;
    if (select.value === "" && select.options.length) select.selectedIndex = 0;
  }
  function rellenarMercados(clase, sim, tf) {
    const clases = [...new Map(mercados.map((m) => [m.clase, m.nombre_clase])).entries()];
    vaciar(c.clase, clases.map(([k, n]) => el("option", { value: k, texto: n })));
    elegir(c.clase, clase);
    const deClase = mercados.filter((m) => m.clase === c.clase.value);
    vaciar(c.sim, deClase.map((m) => el("option", { value: m.sim, texto: m.nombre ? m.sim + " · " + m.nombre : m.sim })));
    elegir(c.sim, sim);
    const m = deClase.find((x) => x.sim === c.sim.value);
    vaciar(c.tf, (m?.tfs || []).map((t) => el("option", { value: t, texto: t })));
    elegir(c.tf, tf);
    cartera = grupoCasillas("Mercados de la cesta (ninguno: solo el elegido)", deClase.map((x) => [x.sim, x.sim]));
    vaciar(cajaCartera, cartera.nodo);
  }
  // The class list is rebuilt too: the chosen class goes in, or it would snap back to the first.
  c.clase.addEventListener("change", () => rellenarMercados(c.clase.value, null, null));
  c.sim.addEventListener("change", () => rellenarMercados(c.clase.value, c.sim.value, null));

  function rellenar(e) {
    const cfg = e.config || {};
    mercados = Array.isArray(e.mercados) ? e.mercados : [];
    rellenarMercados(cfg.clase, cfg.sim, cfg.tf);
    if (Array.isArray(cfg.cartera)) cartera.poner(cfg.cartera);
    c.lado.value = String(cfg.lado ?? 1);
    const porGrupo = (tabla) => {
      const grupos = new Map();
      for (const [k, [nombre, grupo, ayuda]] of Object.entries(tabla || {})) {
        if (!grupos.has(grupo)) grupos.set(grupo, []);
        grupos.get(grupo).push([k, nombre, ayuda]);
      }
      const todas = [];
      const nodos = [...grupos.entries()].map(([g, pares]) => {
        const gc = grupoCasillas(g, pares);
        todas.push(...gc.marcas);
        return el("details", {}, el("summary", { texto: g + " (" + pares.length + ")" }), gc.nodo);
      });
      return { nodos, valor: () => todas.filter((m) => m.checked).map((m) => m.value),
               poner: (vs) => todas.forEach((m) => (m.checked = (vs || []).includes(m.value))), todas };
    };
    piezas = porGrupo(e.piezas);
    filtros = porGrupo(e.filtros);
    const todasNinguna = (g) => el("div", { clase: "botones" },
      el("button", { type: "button", texto: "Todas", al_click: () => g.todas.forEach((m) => (m.checked = true)) }),
      el("button", { type: "button", texto: "Ninguna", al_click: () => g.todas.forEach((m) => (m.checked = false)) }));
    vaciar(cajaPiezas, todasNinguna(piezas), piezas.nodos);
    vaciar(cajaFiltros, todasNinguna(filtros), filtros.nodos);
    piezas.poner(cfg.piezas);
    filtros.poner(cfg.filtros);
    for (const k of ["max_filtros", "poblacion", "generaciones", "riesgo_pct", "min_ops", "min_anual", "min_pf", "max_caida",
                     "min_sqn", "min_ret_dd", "min_estabilidad", "semilla"])
      numericos[k].poner(cfg[k]);
    for (const k of ["breakeven", "cierre_sesion", "multi_tf"]) c[k].checked = !!cfg[k];
    c.tamano.value = cfg.tamano || "riesgo";
    salidas.poner(cfg.salidas);
    entradas.poner(cfg.entradas);
    vaciar(c.ranking, Object.entries(e.rankings || {}).map(([k, t]) => el("option", { value: k, texto: t })));
    c.ranking.value = cfg.ranking || "nota";
    vaciar(c.fondeo_regla, (e.fondeo_reglas || []).map((r) => el("option", { value: r.id, texto: r.nombre || r.id })));
    c.fondeo_regla.value = cfg.fondeo_regla || "";
    vaciar(cajaPesos, el("legend", { texto: "Pesos personales (0 a 5)" }));
    for (const k of e.escalas || []) {
      camposPesos[k] = campoNumero(NOMBRES[k] || k, LIMITES.peso, { name: "peso_" + k, value: cfg.pesos?.[k] });
      pesos[k] = camposPesos[k].control;
      cajaPesos.append(camposPesos[k].nodo);
    }
  }

  function configuracion() {
    const cfg = { clase: c.clase.value, sim: c.sim.value, tf: c.tf.value, lado: Number(c.lado.value),
                  piezas: piezas.valor(), filtros: filtros.valor() };
    for (const k of ["max_filtros", "poblacion", "generaciones", "riesgo_pct", "min_ops", "min_anual", "min_pf", "max_caida"])
      cfg[k] = leido(c[k].value);
    cfg.salidas = salidas.valor();
    cfg.breakeven = c.breakeven.checked;
    cfg.cierre_sesion = c.cierre_sesion.checked;
    cfg.semilla = opcionalNumero(c.semilla.value);
    cfg.tamano = c.tamano.value;
    const cesta = cartera.valor();
    cfg.cartera = cesta.length ? cesta : null;
    cfg.entradas = entradas.valor();
    cfg.multi_tf = c.multi_tf.checked;
    cfg.ranking = c.ranking.value;
    const p = {};
    for (const [k, i] of Object.entries(pesos)) if (i.value.trim() !== "") p[k] = leido(i.value);
    cfg.pesos = Object.keys(p).length ? p : null;
    cfg.fondeo_regla = c.fondeo_regla.value;
    for (const k of ["min_sqn", "min_ret_dd", "min_estabilidad"]) cfg[k] = opcionalNumero(c[k].value);
    return cfg;
  }
  // The notice follows the run as the polls see it, whoever started it: a run seen running (in
  // this page, in another tab, or before a reload) is announced when a poll sees it stopped; one
  // started or stopped from here is announced too when it ended before any poll saw it run.
  let finDesde = null, vistoEnMarcha = false;
  async function iniciar() {
    // Every number within its range before anything starts; each wrong one says why at its field.
    if (!leerCampos({ ...numericos, ...camposPesos })) {
      aviso(avisoGen, "No se ha iniciado: revisa los campos marcados en rojo.", "mal");
      return;
    }
    aviso(avisoGen, "Enviando…", "espera");
    const r = await accion({ accion: "iniciar", config: configuracion() });
    aviso(avisoGen, conEtiquetas(r.texto), r.ok ? "ok" : "mal");
    if (r.ok) finDesde = sondeoTrasAhora();
  }
  // A reply or an error that names a configuration key names the field a person sees.
  function conEtiquetas(texto) {
    let t = sinNombresInternos(texto);
    for (const [k, f] of Object.entries(numericos)) {
      const etiqueta = "«" + f.control.getAttribute("aria-label") + "»";
      t = t.replaceAll("«" + k + "»", etiqueta).replace(new RegExp("\\b" + k + "\\b", "g"), etiqueta);
    }
    return t;
  }
  function avisoFinal(e) {
    if (e.en_marcha) { vistoEnMarcha = true; return; }
    if (!vistoEnMarcha && (finDesde == null || sondeoLeido() < finDesde)) return;
    vistoEnMarcha = false;
    finDesde = null;
    const g = e.estado || {};
    if (g.error) aviso(avisoGen, "El generador se detuvo por un error: " + conEtiquetas(g.error), "mal");
    else aviso(avisoGen, "Generador terminado" + (esNumero(g.generacion) ? " tras " + numeros.entero(g.generacion) +
      (g.generacion === 1 ? " generación." : " generaciones.") : "."), "");
  }
  async function parar() {
    const r = await accion({ accion: "parar" });
    aviso(avisoGen, r.texto, r.ok ? "ok" : "mal");
    if (r.ok) finDesde = sondeoTrasAhora();
  }

  // Throughput and time left from the counts the polls see change: evaluated strategies and
  // generations against the page's clock over the last minute, or, before the page has seen
  // enough of the run, against the snapshot's own start and last-write times.
  const muestras = [];
  const horaLocal = (t) => {
    const m = /^(\d{2})\/(\d{2})\/(\d{4}) (\d{2}):(\d{2})/.exec(String(t ?? ""));
    return m ? new Date(+m[3], +m[2] - 1, +m[1], +m[4], +m[5]).getTime() : null;
  };
  function ritmos(g, enMarcha) {
    if (!enMarcha || !esNumero(g.evaluadas) || !esNumero(g.generacion)) { muestras.length = 0; return {}; }
    const ahora = performance.now();
    let ultima = muestras[muestras.length - 1];
    if (ultima && (g.evaluadas < ultima.n || g.inicio !== ultima.inicio)) { muestras.length = 0; ultima = null; }
    if (!ultima || g.evaluadas !== ultima.n) muestras.push({ t: ahora, n: g.evaluadas, gen: g.generacion, inicio: g.inicio });
    // The count changes once a generation: when a generation takes more than half a minute, a
    // minute holds two samples at most, so the last three are kept whatever their age.
    while (muestras.length > 3 && ahora - muestras[0].t > 60000) muestras.shift();
    // A least-squares slope over every sample: each one is late by up to a poll, and the
    // errors of many average out where two end points would not.
    const a = muestras[0], z = muestras[muestras.length - 1];
    if (muestras.length >= 3 && z.t - a.t >= 1500) {
      const k = muestras.length, mt = muestras.reduce((s, m) => s + m.t, 0) / k;
      const pendiente = (clave) => {
        const mv = muestras.reduce((s, m) => s + m[clave], 0) / k;
        let num = 0, den = 0;
        for (const m of muestras) { num += (m.t - mt) * (m[clave] - mv); den += (m.t - mt) ** 2; }
        return den > 0 ? (1000 * num) / den : null;
      };
      return { porSegundo: pendiente("n"), generaciones: pendiente("gen") };
    }
    // The run's start is written in seconds since 1970; its last write as a local time.
    const desde = esNumero(g.inicio) ? g.inicio * 1000 : horaLocal(g.inicio), hasta = horaLocal(g.hora);
    if (desde != null && hasta != null && hasta - desde >= 60000)
      return { porSegundo: g.evaluadas / ((hasta - desde) / 1000), generaciones: g.generacion / ((hasta - desde) / 1000) };
    return {};
  }
  function duracion(s) {
    if (!Number.isFinite(s) || s < 0) return "—";
    const t = Math.round(s);
    if (t < 60) return "≈ " + t + " s";
    if (t < 3600) return "≈ " + Math.floor(t / 60) + " min " + String(t % 60).padStart(2, "0") + " s";
    return "≈ " + Math.floor(t / 3600) + " h " + String(Math.floor(t / 60) % 60).padStart(2, "0") + " min";
  }

  // A workflow drives the generator of its rounds: while the generator runs, the workflows are
  // looked at every few seconds to say which one.
  let flujo = null, flujoVisto = 0, mirandoFlujos = false;
  async function mirarFlujos() {
    if (mirandoFlujos) return;
    mirandoFlujos = true;
    flujoVisto = Date.now();
    try {
      const r = await leer("/api/flujos");
      const l = Array.isArray(r.datos) ? r.datos : Array.isArray(r.datos?.lista) ? r.datos.lista : [];
      const f = l.find((x) => x?.estado?.en_marcha);
      flujo = f ? { nombre: String(f.nombre), ronda: f.estado.ronda, rondas: f.flujo?.rondas, minutos: f.flujo?.minutos } : null;
      if (estadoActual()) pintar(estadoActual());
    } finally { mirandoFlujos = false; }
  }

  function pintar(e) {
    const g = e.estado || {};
    const cifra = (t, v, nombre) => el("div", { clase: "cifra", "data-cifra": nombre }, el("span", { texto: t }), el("b", { texto: v }));
    const total = g.config?.generaciones;
    const ultimo = (l) => Array.isArray(l) && l.length ? l[l.length - 1] : null;
    const enMarcha = !!(e.en_marcha && g.en_marcha !== false);
    if (!e.en_marcha) flujo = null;
    else if (Date.now() - flujoVisto > 5000) mirarFlujos();
    const r = ritmos(g, enMarcha);
    const quedanGen = esNumero(total) && total > 0 && esNumero(g.generacion) ? total - g.generacion : null;
    const tiempo = !enMarcha ? "—" : flujo ? "lo marca el flujo «" + flujo.nombre + "»" : quedanGen == null ? "sin límite"
      : esNumero(r.generaciones) && r.generaciones > 0 ? duracion(quedanGen / r.generaciones) : "calculando…";
    const tareas = [[e.en_marcha, flujo ? "generador (del flujo «" + flujo.nombre + "»)" : "generador"], [e.examinando, "examen"],
                    [e.reservando, "reserva"], [e.examinador, "examinador automático"]]
      .filter(([v]) => v).map(([, t]) => t);
    const quedan = esNumero(e.max_reserva) && esNumero(e.intentos_reserva) ? Math.max(0, e.max_reserva - e.intentos_reserva) : null;
    const banco = Array.isArray(e.banco) ? e.banco : null;
    const partes = [el("div", { clase: "cifras" },
      cifra("Generación", g.generacion == null ? "—" : numeros.entero(g.generacion) + (total ? " de " + numeros.entero(total) : ""), "generacion"),
      cifra("Estrategias probadas", numeros.entero(g.evaluadas), "evaluadas"),
      cifra("Ritmo", esNumero(r.porSegundo) && enMarcha ? numeros.decimal(r.porSegundo, 1) + " por segundo" : "—", "ritmo"),
      cifra("Tiempo restante", tiempo, "restante"),
      cifra("Mejor nota", numeros.decimal(ultimo(g.mejor), 2), "mejor"),
      cifra("Nota media", numeros.decimal(ultimo(g.media), 2), "media"),
      cifra("En el banco", banco == null ? "—" : numeros.entero(banco.length) + (esNumero(e.banco_max) ? " de " + numeros.entero(e.banco_max) : ""), "banco"),
      cifra("Intentos de reserva que quedan", quedan == null ? "—" : numeros.entero(quedan), "reserva")),
      el("p", { texto: "En marcha: " + (tareas.length ? tareas.join(", ") : "nada") })];
    if (flujo && enMarcha)
      partes.push(el("p", { clase: "suave", texto: "Lo lleva el flujo «" + flujo.nombre + "»" + (esNumero(flujo.ronda) && flujo.ronda > 0 ? ": ronda " +
        numeros.entero(flujo.ronda) + (esNumero(flujo.rondas) ? " de " + numeros.entero(flujo.rondas) : "") : "") +
        (esNumero(flujo.minutos) ? ", " + numeros.decimal(flujo.minutos, 1) + " min de búsqueda por ronda" : "") + ". Se sigue en la vista Flujos." }));
    if (g.error) partes.push(el("p", { clase: "aviso mal", texto: "Error del generador: " + conEtiquetas(g.error) }));
    partes.push(el("h3", { texto: "La que más cerca se quedó" }));
    if (g.cerca) {
      const cerca = cercaEscrita(g.cerca);
      partes.push(el("p", { texto: cerca.titular }));
      if (cerca.fallos.length)
        partes.push(el("ul", { clase: "fallos", "aria-label": "Criterios que falla" }, cerca.fallos.map((t) => el("li", { texto: t }))));
    } else partes.push(el("p", { texto: "Aún ninguna." }));
    // The exams the bank's strategies failed, the latest first (ids grow with each entry).
    partes.push(el("h3", { texto: "Suspensos recientes" }));
    const examinadas = (banco || []).filter((b) => b.examen === true || b.examen === false);
    const suspensas = examinadas.filter((b) => b.examen === false).sort((a, b) => (a.id < b.id ? 1 : -1));
    if (!examinadas.length) partes.push(el("p", { texto: "Aún no se ha examinado ninguna estrategia del banco." }));
    else {
      partes.push(el("p", { texto: "Suspenden el examen " + numeros.entero(suspensas.length) + " de las " + numeros.entero(examinadas.length) +
        (examinadas.length === 1 ? " estrategia examinada del banco." : " estrategias examinadas del banco.") }));
      if (suspensas.length)
        partes.push(el("table", { "aria-label": "Suspensos recientes" },
          el("tr", {}, ["ID", "Mercado", "Anual a ciegas", "Factor a ciegas", "Operaciones a ciegas"].map((t) => el("th", { scope: "col", texto: t }))),
          suspensas.slice(0, 8).map((b) => el("tr", {}, el("td", { texto: String(b.id ?? "") }), el("td", { texto: [b.mercado, b.tf].filter(Boolean).join(" ") }),
            el("td", { clase: "n", texto: pc(b.ciegas?.anual) }), el("td", { clase: "n", texto: numeros.fijo(b.ciegas?.pf, 2) }),
            el("td", { clase: "n", texto: numeros.entero(b.ciegas?.ops) })))));
    }
    vaciar(progreso, partes);
    historia(g);
  }

  // Workflows run the configuration on screen, as typed, with the labels of the fields that are
  // wrong (marked here too); before the form is filled, the stored one.
  leerConfiguracionCon(() => {
    if (!rellenado || !piezas) return { config: { ...(estadoActual()?.config || {}) }, mal: [] };
    const mal = Object.values({ ...numericos, ...camposPesos }).filter((f) => f.leer().error).map((f) => f.control.getAttribute("aria-label"));
    return { config: configuracion(), mal };
  });
  alEstado((e) => {
    if (!rellenado && e.config) { rellenar(e); rellenado = true; }
    else if (rellenado && Array.isArray(e.mercados) && JSON.stringify(e.mercados) !== JSON.stringify(mercados)) {
      // A market imported or downloaded meanwhile joins the lists; the choices stay.
      const cesta = cartera.valor();
      mercados = e.mercados;
      rellenarMercados(c.clase.value, c.sim.value, c.tf.value);
      cartera.poner(cesta);
    }
    pintar(e);
    avisoFinal(e);
  });
  return {};
} };
