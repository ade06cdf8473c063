// Bank view: the strategies as a sortable, filterable table with their confidence, the
// robustness studies and their reports.
import { aviso, campo, el, lista, vaciar } from "../comun/dom.js";
import { aLaPar, esNumero, numeros, pc as pcCon } from "../comun/formatos.js";
import { accion, leer } from "../comun/peticiones.js";
import { alEstado } from "../comun/almacen.js";
import { mostrar } from "../comun/navegacion.js";
import { LADOS, envuelta, marcaConfianza } from "../comun/piezas.js";
import { diaEnSegundos } from "../comun/graficos.js";
import { numeroTecleado } from "../comun/campos.js";

// A number of a report line ("12.5", "-1e-05"); none for "None" or anything else.
const num = (t) => (t == null || !/^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i.test(t) ? null : Number(t));
const ultimo = (a) => (lista(a).length ? a[a.length - 1] : null);

// The walk-forward matrix cells, windows and studied span written in a robustness report.
export function leerInforme(texto) {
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
}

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

function matrizWf(celdas) {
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
        el("small", { texto: c.anual == null ? "sin operaciones" : pcCon(c.anual, 1) + " al año" }));
    }))));
  return { tabla: t, bloque: b, aprobadas: celdas.filter((c) => c.ok).length };
}

// Each window's out-of-sample span placed on the studied period, green when it earned.
function ventanasWf(ventanas, periodo) {
  const t0 = diaEnSegundos(periodo?.desde ?? ventanas[0]?.desde), t1 = diaEnSegundos(periodo?.hasta ?? ultimo(ventanas)?.hasta);
  const ancho = t1 - t0;
  return el("table", { clase: "ventanas-wf" },
    el("tr", {}, ["Ventana", "Fuera de muestra", "Dentro", "Fuera", "Operaciones", "En el periodo"].map((x) => el("th", { scope: "col", texto: x }))),
    ventanas.map((v) => {
      const a = diaEnSegundos(v.desde), z = diaEnSegundos(v.hasta);
      const izq = ancho > 0 ? Math.max(0, (a - t0) / ancho * 100) : 0, largo = ancho > 0 ? Math.max(1, (z - a) / ancho * 100) : 100;
      const gana = esNumero(v.fuera) && v.fuera > 0;
      return el("tr", {}, el("th", { scope: "row", texto: "Ventana " + numeros.entero(v.tramo) }),
        el("td", { clase: "corto", texto: numeros.fecha(v.desde) + " – " + numeros.fecha(v.hasta) }),
        el("td", { clase: "n", texto: pcCon(v.dentro) + " al año" }),
        el("td", { clase: "n " + (gana ? "bien" : "mal"), texto: pcCon(v.fuera) + " al año" }),
        el("td", { clase: "n", texto: numeros.entero(v.ops) }),
        el("td", {}, el("div", { clase: "tira", role: "img", "aria-label": "del " + numeros.fecha(v.desde) + " al " + numeros.fecha(v.hasta) },
          el("span", { style: `left:${izq}%;width:${Math.min(largo, 100 - izq)}%;background:${gana ? "#2e8b3e" : "#c23b30"}` }))));
    }));
}

// A robustness verdict with its colour and the tests it passed and failed.
const PRUEBAS_PRO = [["wf", "paso adelante"], ["matriz", "matriz del paso adelante"], ["spp", "permutación de parámetros"],
  ["mc_ops", "Monte Carlo de operaciones"], ["mc_precios", "Monte Carlo de precios"]];
function veredictoPro(p) {
  const v = String(p?.veredicto ?? "");
  const color = v === "ROBUSTA" ? "verde" : v === "DUDOSA" ? "ambar" : v.startsWith("FR") ? "rojo" : "gris";
  const pasa = PRUEBAS_PRO.filter(([k]) => p?.[k] === true).map(([, t]) => t), falla = PRUEBAS_PRO.filter(([k]) => p?.[k] === false).map(([, t]) => t);
  return el("span", {}, el("span", { clase: "marca " + color, role: "img", "aria-label": "veredicto " + color }), el("b", { texto: v || "—" }),
    pasa.length ? el("div", { clase: "suave", texto: "Pasa: " + pasa.join(", ") }) : null,
    falla.length ? el("div", { clase: "suave", texto: "Falla: " + falla.join(", ") }) : null);
}

// The walk-forward views of a study, just above its report; nothing when it has neither.
function robustez(ancla, texto, registro) {
  let caja = ancla.previousElementSibling;
  if (!caja?.classList.contains("robustez-vista")) {
    caja = el("div", { clase: "resultados robustez-vista" });
    ancla.before(caja);
  }
  const leido = leerInforme(texto);
  const celdas = celdasDeRegistro(registro);
  const matriz = celdas.length ? celdas : leido.matriz;
  const partes = [];
  if (matriz.length) {
    const m = matrizWf(matriz);
    const ok = registro?.matriz ?? !!m.bloque;
    partes.push(el("h3", { texto: "Matriz del paso adelante" }),
      el("p", { clase: "nota", texto: numeros.entero(m.aprobadas) + " de " + numeros.entero(matriz.length) + " combinaciones aprobadas · bloque 3×3 aprobado: " +
        (ok ? "sí (recuadrado)" : "no") + (esNumero(registro?.wfe) ? " · WFE de la prueba principal " + numeros.fijo(registro.wfe, 2) : "") }),
      envuelta(m.tabla, "Matriz del paso adelante"));
  }
  if (leido.ventanas.length)
    partes.push(el("h3", { texto: "Ventanas del paso adelante" }), envuelta(ventanasWf(leido.ventanas, leido.periodo), "Ventanas del paso adelante"));
  vaciar(caja, partes);
  caja.hidden = !partes.length;
}



export const vista = { clave: "banco", titulo: "Banco", construir(s) {
  const avisoBanco = el("div", { clase: "aviso", role: "status" });
  const idPro = el("input", { type: "text", name: "id_pro", placeholder: "G00012", "aria-label": "ID de la estrategia",
                              al_keydown: (e) => { if (e.key === "Enter") lanzarPro(idPro.value, rapida.checked); } });
  const rapida = el("input", { type: "checkbox", name: "rapida", "aria-label": "rápida" });
  const listaPro = el("div");
  const informe = el("pre", { "aria-label": "Informe de robustez", hidden: true, tabIndex: 0 });
  const avisoInforme = el("div", { clase: "aviso", role: "status" });

  const pc = (v) => numeros.porcentaje(esNumero(v) ? v / 100 : null);
  const ESTADOS_RESERVA = { true: "aprobada", false: "suspendida" };
  // Tests a strategy can go through; those still missing come from its confidence record.
  const hechas = (b) => {
    const faltan = lista(b.confianza?.faltan);
    const h = [];
    if (b.examen != null) h.push("examen " + (b.examen === true ? "✓" : b.examen === false ? "✗" : ""));
    if (!faltan.includes("robustez profesional")) h.push("robustez");
    if (b.reserva != null) h.push("reserva " + (b.reserva === true ? "✓" : b.reserva === false ? "✗" : ""));
    if (b.estres != null) h.push("estrés");
    return h.map((x) => x.trim());
  };
  const reservaDe = (b) => figurasReserva.get(b.id)?.datos || {};
  const estadoReserva = (b) => ESTADOS_RESERVA[b.reserva] ?? (lista(b.confianza?.faltan).includes("reserva") ? "sin probar" : "hecha");
  // Every column: key, title, group, width in pixels, sort value, cell content. Numbers sort as
  // numbers; missing values go last either way.
  const figura = (clave, titulo, grupo, ancho, valor, texto, visible = true) => ({ clave, titulo, grupo, ancho, valor, numero: true, celda: (b) => texto(valor(b)), visible });
  // A reserve test without trades has no annual return, factor nor drawdown (its record holds
  // -100 and 0 there): it says so, and sorts with the missing values.
  const figuraReserva = (clave, titulo, ancho, k, texto, visible = true) => ({ ...figura(clave, titulo, "Reserva", ancho,
    (b) => (reservaDe(b).ops === 0 ? null : reservaDe(b)[k]), texto, visible), celda: (b) => (reservaDe(b).ops === 0 ? "sin operaciones" : texto(reservaDe(b)[k])) });
  const COLUMNAS = [
    { clave: "id", titulo: "ID", fija: true, ancho: 118, valor: (b) => b.id,
      celda: (b) => [b.id, " ", el("button", { type: "button", clase: "abrir", texto: "Abrir", "aria-label": "Abrir " + b.id,
                                                al_click: () => mostrar("estrategia", b.id) })] },
    { clave: "mercado", titulo: "Mercado", ancho: 100, valor: (b) => [b.mercado, b.tf].filter(Boolean).join(" "),
      celda: (b) => [b.mercado, b.tf].filter(Boolean).join(" ") },
    { clave: "lado", titulo: "Lado", ancho: 80, valor: (b) => LADOS[String(b.lado)] ?? "", celda: (b) => LADOS[String(b.lado)] ?? "" },
    { clave: "familia", titulo: "Familia", ancho: 136, valor: (b) => b.grupo ?? "", celda: (b) => b.grupo ?? "" },
    { clave: "reglas", titulo: "Reglas", ancho: 380, visible: false, valor: (b) => b.reglas?.entrada ?? "", celda: (b) => reglasTexto(b) },
    figura("nota", "Nota", null, 62, (b) => b.nota, (v) => numeros.fijo(v, 2)),
    figura("el_anual", "Anual", "Elección", 92, (b) => b.eleccion?.anual, pc),
    figura("el_pf", "Factor", "Elección", 62, (b) => b.eleccion?.pf, (v) => numeros.fijo(v, 2)),
    figura("el_caida", "Caída", "Elección", 70, (b) => b.eleccion?.caida, pc),
    figura("el_ops", "Oper.", "Elección", 72, (b) => b.eleccion?.ops, numeros.entero),
    figura("ci_anual", "Anual", "A ciegas", 92, (b) => b.ciegas?.anual, pc),
    figura("ci_pf", "Factor", "A ciegas", 62, (b) => b.ciegas?.pf, (v) => numeros.fijo(v, 2)),
    figura("ci_caida", "Caída", "A ciegas", 70, (b) => b.ciegas?.caida, pc),
    figura("ci_ops", "Oper.", "A ciegas", 58, (b) => b.ciegas?.ops, numeros.entero),
    { clave: "confianza", titulo: "Confianza", ancho: 230, valor: (b) => b.confianza?.nota, celda: (b) => marcaConfianza(b.confianza, true) },
    { clave: "re_estado", titulo: "Resultado", grupo: "Reserva", ancho: 86, valor: (b) => ({ aprobada: 2, hecha: 1, suspendida: 0 })[estadoReserva(b)] ?? null,
      celda: (b) => estadoReserva(b) },
    figuraReserva("re_anual", "Anual", 92, "anual", pc),
    figuraReserva("re_pf", "Factor", 62, "pf", (v) => numeros.fijo(v, 2), false),
    figuraReserva("re_caida", "Caída", 70, "caida", pc, false),
    figura("re_ops", "Oper.", "Reserva", 58, (b) => reservaDe(b).ops, numeros.entero, false),
    { clave: "hechas", titulo: "Pruebas hechas", ancho: 190, valor: (b) => hechas(b).length, celda: (b) => hechas(b).join(", ") || "ninguna" },
    { clave: "faltan", titulo: "Faltan", ancho: 300, valor: (b) => lista(b.confianza?.faltan).length, celda: (b) => lista(b.confianza?.faltan).join(", ") || "ninguna" },
    figura("generacion", "Generación", null, 84, (b) => b.generacion, numeros.entero, false),
    { clave: "hora", titulo: "Guardada", ancho: 142, visible: false, valor: (b) => horaOrdenable(b.hora), celda: (b) => numeros.fecha(b.hora) },
  ];
  const porClave = Object.fromEntries(COLUMNAS.map((c) => [c.clave, c]));
  // The numeric ranges offered: column, label. The drawdown is compared by its depth.
  const RANGOS = [["ci_anual", "Anual a ciegas (%)"], ["ci_pf", "Factor a ciegas"], ["ci_caida", "Caída a ciegas (%, sin signo)"],
                  ["ci_ops", "Operaciones a ciegas"], ["nota", "Nota"], ["confianza", "Confianza"]];
  function reglasTexto(b) { const r = b.reglas || {}; return [r.entrada, ...lista(r.filtros), r.salida].filter(Boolean).join(" · "); }
  // "02/01/2024 10:00" → "2024-01-02 10:00", which sorts as time does.
  function horaOrdenable(h) { const m = /^(\d{2})\/(\d{2})\/(\d{4})(.*)$/.exec(String(h ?? "")); return m ? m[3] + "-" + m[2] + "-" + m[1] + m[4] : String(h ?? ""); }
  const sinAcentos = (t) => String(t).normalize("NFD").replace(/\p{Diacritic}/gu, "").toLowerCase();

  // Chosen columns and sort order, kept in the browser between visits.
  const GUARDADO = "orvanta.banco.tabla";
  const preferencias = (() => {
    try {
      const p = JSON.parse(localStorage.getItem(GUARDADO) || "null");
      if (p && Array.isArray(p.columnas) && p.orden && porClave[p.orden.clave])
        return { columnas: p.columnas.filter((c) => porClave[c]), orden: { clave: p.orden.clave, desc: !!p.orden.desc } };
    } catch { /* unreadable: the defaults */ }
    return { columnas: COLUMNAS.filter((c) => c.visible !== false).map((c) => c.clave), orden: { clave: "nota", desc: true } };
  })();
  const guardar = () => { try { localStorage.setItem(GUARDADO, JSON.stringify(preferencias)); } catch { /* private mode */ } };
  const visibles = () => COLUMNAS.filter((c) => c.fija || preferencias.columnas.includes(c.clave));

  const texto = el("input", { type: "search", clase: "ancho", placeholder: "id, mercado, familia, reglas", "aria-label": "Buscar en el banco",
                              al_input: aplicar, al_keydown: (e) => { if (e.key === "Escape" && texto.value) { texto.value = ""; aplicar(); e.stopPropagation(); } } });
  const rangos = RANGOS.map(([clave, etiqueta]) => {
    const desde = el("input", { type: "text", inputMode: "decimal", "aria-label": etiqueta + " desde", al_input: aplicar });
    const hasta = el("input", { type: "text", inputMode: "decimal", "aria-label": etiqueta + " hasta", al_input: aplicar });
    return { clave, desde, hasta, nodo: el("div", { clase: "rango" }, el("span", { texto: etiqueta }), desde, el("span", { "aria-hidden": "true", texto: "–" }), hasta) };
  });
  const cuenta = el("span", { clase: "cuenta", role: "status" });
  const marcas = COLUMNAS.filter((c) => !c.fija).map((c) => {
    const m = el("input", { type: "checkbox", value: c.clave, checked: preferencias.columnas.includes(c.clave), al_change: () => {
      preferencias.columnas = marcas.filter((x) => x.checked).map((x) => x.value);
      guardar();
      construirFilas();
    } });
    return m;
  });
  const columnas = el("details", { clase: "columnas", al_keydown: (e) => { if (e.key === "Escape" && columnas.open) { columnas.open = false; columnas.querySelector("summary").focus(); e.stopPropagation(); } } },
    el("summary", { texto: "Columnas" }),
    el("div", { clase: "casillas" }, COLUMNAS.filter((c) => !c.fija).map((c, i) => el("label", {}, marcas[i], " " + (c.grupo ? c.grupo + ": " : "") + c.titulo))));
  const limpiar = el("button", { type: "button", texto: "Quitar filtros", al_click: () => { texto.value = ""; for (const r of rangos) r.desde.value = r.hasta.value = ""; aplicar(); } });
  // A table of rows laid out with fixed widths, so the rows out of sight cost no layout and a
  // sort of the whole bank redraws only what shows.
  const cabeza = el("div", { role: "rowgroup", clase: "cabeza" }), cuerpo = el("div", { role: "rowgroup", clase: "cuerpo" });
  const tablaBanco = el("div", { role: "table", clase: "banco", "aria-label": "Estrategias del banco" }, cabeza, cuerpo);
  const cajaTabla = el("div", { clase: "banco-caja" }, tablaBanco);
  const celda = (c, contenido, rol = "cell", extra = {}) =>
    el("div", { role: rol, clase: "c" + (c.numero ? " n" : ""), style: "width:" + c.ancho + "px", ...extra }, contenido);
  // Beside the table: how close the search's nearest strategy came to the bank's filters, and
  // which exam criteria the recent failures missed most.
  const ladoBanco = el("div", { clase: "panel lado-banco" });
  const FILTROS_CERCA = [["rentabilidad anual", "anual", "min_anual", pcCon, 1, "≥ "], ["factor de beneficio", "pf", "min_pf", numeros.fijo, 2, "≥ "],
                         ["caída máxima", "caida", "max_caida", pcCon, 1, "> "], ["operaciones", "ops", "min_ops", numeros.entero, 0, "≥ "]];
  let huellaCerca = null;
  function pintarCerca(e) {
    const g = e.estado || {}, cerca = g.cerca && typeof g.cerca === "object" ? g.cerca : null;
    const cfg = g.config && typeof g.config === "object" ? g.config : e.config || {};
    const arch = lista(e.archivadas);
    const h = JSON.stringify([cerca, FILTROS_CERCA.map(([, , k]) => cfg[k]), arch.map((a) => a.falla)]);
    if (h === huellaCerca) return;
    huellaCerca = h;
    const partes = [el("h3", { texto: "La que más cerca se quedó" })];
    if (cerca) {
      const fallos = new Map(lista(cerca.fallos).filter(Array.isArray).map((f) => [f[0], f]));
      partes.push(el("p", { clase: "suave", texto: "De la búsqueda: lo que le faltó para entrar en el banco." }),
        el("table", { "aria-label": "Criterios de la que más cerca se quedó" },
          el("tr", {}, ["Filtro", "Valor", "Pide", ""].map((t, i) => el("th", { scope: "col", texto: t, "aria-label": i === 3 ? "Veredicto" : null }))),
          FILTROS_CERCA.map(([nombre, k, umbral, forma, decimales, signo]) => {
            const f = fallos.get(nombre);
            const pide = f ? f[2] : cfg[umbral];
            const [valor, umbralTexto] = aLaPar(f ? f[1] : cerca[k], pide, forma, decimales);
            return el("tr", {}, el("th", { scope: "row", texto: nombre }), el("td", { clase: "n", texto: valor }),
              el("td", { clase: "n", texto: esNumero(pide) ? signo + umbralTexto : "—" }),
              el("td", { clase: f ? "falla" : "cumple", texto: f ? "✗" : "✓", "aria-label": f ? "no cumple" : "cumple" }));
          })));
    } else partes.push(el("p", { clase: "suave", texto: "La búsqueda aún no ha dejado ninguna cerca." }));
    const veces = new Map();
    for (const a of arch) for (const c of lista(a.falla)) veces.set(c, (veces.get(c) || 0) + 1);
    if (veces.size) {
      const orden = [...veces.entries()].sort((a, b) => b[1] - a[1] || String(a[0]).localeCompare(String(b[0]), "es")).slice(0, 5);
      partes.push(el("h3", { texto: "Lo que más suspende en el examen" }),
        el("p", { clase: "suave", texto: arch.length === 1 ? "En el último suspenso archivado." : "En los " + numeros.entero(arch.length) + " últimos suspensos archivados." }),
        el("table", { "aria-label": "Criterios que más suspenden" },
          el("tr", {}, el("th", { scope: "col", texto: "Criterio" }), el("th", { scope: "col", texto: "Suspensos" })),
          orden.map(([c, n]) => el("tr", {}, el("td", { texto: String(c) }), el("td", { clase: "n", texto: numeros.entero(n) })))));
    }
    vaciar(ladoBanco, partes);
  }
  const vacio = el("p", { texto: "El banco está vacío.", hidden: true });
  const nota = el("p", { clase: "suave", texto: "Confianza con *: provisional, le faltan pruebas. Las caídas se filtran por su profundidad." });

  s.append(el("div", { clase: "titulo-vista" }, el("h2", { texto: "Banco de estrategias" }), avisoBanco),
    el("div", { clase: "filtros-banco" }, campo("Buscar en el banco", texto), rangos.map((r) => r.nodo)),
    el("div", { clase: "botones" }, cuenta, limpiar, columnas,
       el("button", { type: "button", texto: "Vaciar el banco", al_click: vaciarBanco })),
    vacio, el("div", { clase: "banco-con-lado" }, cajaTabla, ladoBanco), nota,
    el("h2", { texto: "Robustez profesional" }),
    el("div", { clase: "botones" }, el("label", {}, "ID de la estrategia ", idPro), el("label", {}, rapida, " rápida"),
       el("button", { type: "button", clase: "principal", texto: "Lanzar robustez", al_click: () => lanzarPro(idPro.value, rapida.checked) })),
    listaPro, avisoInforme, informe);

  let huella = "", banco = [], filas = [], informeDe = null, sondeoInforme = null;
  let proLanzado = null, proCorre = false;
  // Reserve figures live in each strategy's own record: asked for once per reserve record.
  const figurasReserva = new Map();

  function pintarCabeza() {
    const cs = visibles();
    const arriba = el("div", { role: "row", clase: "fila grupos" }), abajo = el("div", { role: "row", clase: "fila" });
    for (let i = 0; i < cs.length; i++) {
      const c = cs[i];
      if (i > 0 && c.grupo && cs[i - 1].grupo === c.grupo) continue;
      let n = 1;
      while (c.grupo && cs[i + n]?.grupo === c.grupo) n++;
      const ancho = cs.slice(i, i + n).reduce((s, x) => s + x.ancho, 0);
      arriba.append(el("div", { role: "columnheader", clase: "c" + (c.grupo ? " grupo" : ""), style: "width:" + ancho + "px",
                                "aria-colspan": n > 1 ? n : null, texto: c.grupo ?? "" }));
      if (n > 1) i += n - 1;
    }
    for (const c of cs) abajo.append(cabeceraOrden(c));
    tablaBanco.style.width = cs.reduce((s, x) => s + x.ancho, 0) + "px";
    vaciar(cabeza, arriba, abajo);
  }
  function cabeceraOrden(c) {
    const activa = preferencias.orden.clave === c.clave;
    const sentido = activa ? (preferencias.orden.desc ? "descending" : "ascending") : null;
    return celda(c, el("button", { type: "button", clase: "orden", "data-columna": c.clave, "aria-label": c.grupo ? c.grupo + ": " + c.titulo : null,
                                   al_click: () => ordenarPor(c.clave) },
      c.titulo, el("span", { "aria-hidden": "true", texto: activa ? (preferencias.orden.desc ? " ▼" : " ▲") : "" })),
      "columnheader", { "aria-sort": sentido });
  }
  function ordenarPor(clave) {
    const o = preferencias.orden;
    if (o.clave === clave) o.desc = !o.desc;
    else {
      // A new column starts with the most useful end: numbers from the top, texts from A.
      const v = filas.map((f) => f.valores[clave]).find((x) => x != null);
      o.clave = clave;
      o.desc = typeof v !== "string";
    }
    guardar();
    pintarCabeza();
    aplicar();
    cabeza.querySelector(`[aria-sort] button`)?.focus();
  }
  // One row per strategy, built when the bank or the columns change; sorting and filtering
  // only reorder them.
  function construirFilas() {
    const cs = visibles();
    filas = banco.map((b) => ({
      b, fila: el("div", { role: "row", clase: "fila" }, cs.map((c) => celda(c, c.celda(b)))),
      valores: Object.fromEntries(COLUMNAS.map((c) => [c.clave, c.valor(b)])),
      texto: sinAcentos([b.id, b.mercado, b.tf, b.grupo, reglasTexto(b)].join(" ")),
    }));
    pintarCabeza();
    aplicar();
  }
  function aplicar() {
    const q = sinAcentos(texto.value.trim());
    const activos = [];
    for (const r of rangos) {
      const a = numeroTecleado(r.desde.value), z = numeroTecleado(r.hasta.value);
      r.desde.toggleAttribute("aria-invalid", Number.isNaN(a));
      r.hasta.toggleAttribute("aria-invalid", Number.isNaN(z));
      if ((a != null && !Number.isNaN(a)) || (z != null && !Number.isNaN(z)))
        activos.push([r.clave, Number.isNaN(a) ? null : a, Number.isNaN(z) ? null : z]);
    }
    const quedan = filas.filter((f) => (!q || f.texto.includes(q)) && activos.every(([k, a, z]) => {
      let v = f.valores[k];
      if (!esNumero(v)) return false;
      if (k === "ci_caida") v = Math.abs(v);
      return (a == null || v >= a) && (z == null || v <= z);
    }));
    const { clave, desc } = preferencias.orden;
    const signo = desc ? -1 : 1;
    quedan.sort((x, y) => {
      const a = x.valores[clave], b = y.valores[clave];
      const faltaA = a == null || (typeof a === "number" && !Number.isFinite(a)), faltaB = b == null || (typeof b === "number" && !Number.isFinite(b));
      if (faltaA || faltaB) return faltaA === faltaB ? (x.b.id < y.b.id ? -1 : 1) : faltaA ? 1 : -1;
      const d = typeof a === "string" ? a.localeCompare(b, "es") : a - b;
      return d !== 0 ? signo * d : (x.b.id < y.b.id ? -1 : 1);
    });
    cuerpo.replaceChildren(...quedan.map((f) => f.fila));
    cuenta.textContent = quedan.length === filas.length ? numeros.entero(filas.length) + " estrategias"
      : "Mostrando " + numeros.entero(quedan.length) + " de " + numeros.entero(filas.length) + " estrategias";
  }
  function pintarBanco(nuevo) {
    const h = JSON.stringify(nuevo);
    if (h === huella) return;
    huella = h;
    banco = nuevo;
    vacio.hidden = banco.length > 0;
    cajaTabla.hidden = banco.length === 0;
    construirFilas();
    pedirReservas();
  }
  let pidiendo = false;
  async function pedirReservas() {
    if (pidiendo) return;
    pidiendo = true;
    try {
      for (const b of banco) {
        if (b.reserva == null) continue;
        const marca = b.hora + "|" + b.reserva;
        if (figurasReserva.get(b.id)?.marca === marca) continue;
        const r = await leer("/api/estrategia?id=" + encodeURIComponent(b.id));
        const registro = r.datos?.reserva;
        figurasReserva.set(b.id, { marca, datos: registro && typeof registro === "object" && registro.reserva && typeof registro.reserva === "object" ? registro.reserva : {} });
        const f = filas.find((x) => x.b.id === b.id);
        if (!f) continue;
        for (const c of COLUMNAS) f.valores[c.clave] = c.valor(f.b);
        f.fila.replaceChildren(...visibles().map((c) => celda(c, c.celda(f.b))));
      }
      aplicar();
    } finally { pidiendo = false; }
  }

  async function cargarPro() {
    const r = await leer("/api/pro");
    if (r.estado !== 200 || !r.datos) return;
    const l = r.datos.lista || [];
    proCorre = !!r.datos.en_marcha;
    // The launch notice lasts while its study runs; then it says the study ended.
    if (proLanzado && r.datos.en_marcha !== proLanzado) {
      aviso(avisoBanco, "La robustez profesional de " + proLanzado + " ha terminado: su informe está abajo.", "ok");
      proLanzado = null;
    }
    const filasPro = l.map((p) => el("tr", {},
      el("td", { texto: p.id }), el("td", { texto: [p.mercado, p.tf].filter(Boolean).join(" · ") }),
      el("td", {}, veredictoPro(p)), el("td", { texto: numeros.fecha(p.hora) }),
      el("td", {}, p.informe ? el("button", { type: "button", texto: "Ver informe", "aria-label": "Ver informe de " + p.id,
                                              al_click: () => verInforme(p.id) }) : "sin informe")));
    vaciar(listaPro, r.datos.en_marcha ? el("p", { texto: "En marcha: " + r.datos.en_marcha }) : null,
      l.length ? el("table", { "aria-label": "Estudios de robustez" }, el("tr", {}, ["ID", "Mercado", "Veredicto", "Hora", "Informe"].map((x) => el("th", { texto: x }))), filasPro)
               : el("p", { texto: "Aún no hay estudios de robustez." }));
    return r.datos;
  }
  // The report of `id`, asked again every second while its study runs.
  async function verInforme(id) {
    clearTimeout(sondeoInforme);
    informeDe = id;
    aviso(avisoInforme, "Cargando el informe de " + id + "…", "espera");
    const r = await leer("/api/pro_informe?id=" + encodeURIComponent(id));
    if (informeDe !== id) return;
    if (r.datos && typeof r.datos.texto === "string") {
      informe.hidden = false;
      informe.textContent = r.datos.texto;
    }
    const pro = await cargarPro();
    if (informeDe === id && typeof r.datos?.texto === "string") robustez(informe, r.datos.texto, lista(pro?.lista).find((p) => p.id === id));
    const sigue = pro && pro.en_marcha === id;
    aviso(avisoInforme, sigue ? "Informe de " + id + " (el estudio sigue: se actualiza solo)" : "Informe de " + id, "");
    if (sigue) sondeoInforme = setTimeout(() => verInforme(id), 1000);
  }
  async function lanzarPro(id, esRapida) {
    const r = await accion({ accion: "pro", id, rapido: esRapida });
    aviso(avisoBanco, r.texto, r.ok ? "ok" : "mal");
    if (r.ok) proLanzado = id.trim().toUpperCase();
    if (r.ok) verInforme(id.trim().toUpperCase());
    return r;
  }
  async function vaciarBanco() {
    if (!confirm("¿Vaciar el banco? Las estrategias se archivan.")) return;
    const r = await accion({ accion: "vaciar" });
    aviso(avisoBanco, r.texto, r.ok ? "ok" : "mal");
  }
  alEstado((e) => pintarBanco(Array.isArray(e.banco) ? e.banco : []));
  alEstado(pintarCerca);
  // While a study runs, the list of studies is read again with each poll the bank is seen.
  alEstado(() => { if ((proCorre || proLanzado) && !s.hidden) cargarPro(); });
  // Opened with a study just launched elsewhere: its notice and its report, followed.
  return { mostrar: (lanzado) => {
    if (lanzado?.informe) { aviso(avisoBanco, lanzado.texto, "ok"); proLanzado = lanzado.informe; verInforme(lanzado.informe); }
    cargarPro();
  } };
} };
