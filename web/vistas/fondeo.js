// Funding: a strategy's verdicts, one account's detail, the rules, and the live challenges.
import { aviso, boton, campo, el, lista, opciones, vaciar } from "../comun/dom.js";
import { esNumero, formato, numeros, pc } from "../comun/formatos.js";
import { accion, leer, sinNombresInternos } from "../comun/peticiones.js";
import { campoNumero, campoTexto, leerCampos } from "../comun/campos.js";
import { diaEnSegundos, ejeAncho, ejeFechas, fechaEnEspanol, graficoSeries, graficos, uPlot } from "../comun/graficos.js";
import { cifra, envuelta } from "../comun/piezas.js";
import { LIMITES } from "../comun/reglas.js";
import { estrategiaAbierta } from "../comun/seleccion.js";

// The sizes the program judges, for an account's detail and a live challenge (it takes any
// other as another size).
const MULTIPLICADORES = LIMITES.tamano_fondeo.valores;
// The fields of a rule record that a save keeps; every other key would be dropped.
const CAMPOS_REGLA = ["id", "empresa", "programa", "cuenta", "moneda", "nombre", "capital", "precio", "perdida_diaria", "perdida_max",
  "arrastre", "bloqueo", "consistencia", "dias_min", "fases"];
const vacio = (v) => v == null || (typeof v === "string" && v.trim() === "");
const numeroDe = (v) => (typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v.trim()) : NaN);

// The name a save gives an account: its firm, programme and size, the empty ones as the program
// fills them.
export function nombreDeCuenta(r) {
  const texto = (v) => (v == null ? "" : String(v).trim());
  const capital = numeroDe(r.capital);
  const cuenta = texto(r.cuenta) || (Number.isFinite(capital) ? String(+(capital / 1000).toPrecision(6)) + "K" : "0K");
  return (texto(r.empresa) || "Mi empresa") + " · " + (texto(r.programa) || "Examen") + " · " + cuenta;
}

// What a save would drop or change without a word, account by account: a save that loses what
// was typed is refused with these instead.
export function cambiosAlGuardar(reglas) {
  if (!Array.isArray(reglas)) return [];
  const dichos = [];
  if (reglas.length > 300) dichos.push("Como mucho 300 cuentas: sobran " + (reglas.length - 300) + ".");
  reglas.slice(0, 300).forEach((r, i) => {
    if (!r || typeof r !== "object" || Array.isArray(r)) { dichos.push("La cuenta " + (i + 1) + " no es un objeto {…}."); return; }
    const nombre = nombreDeCuenta(r);
    const di = (t) => dichos.push("«" + nombre + "»: " + t);
    for (const k of Object.keys(r)) if (!CAMPOS_REGLA.includes(k)) di("«" + k + "» no es un campo de las reglas y no se guardaría.");
    if (!vacio(r.nombre) && String(r.nombre) !== nombre)
      di("el nombre no se escribe: se forma con la empresa, el programa y la cuenta. Quita «nombre» o cambia esos tres campos.");
    for (const k of ["empresa", "programa", "cuenta"])
      if (typeof r[k] === "string" && r[k] !== r[k].trim() && r[k].trim() !== "") di("«" + k + "» lleva espacios al principio o al final.");
    if (vacio(r.empresa)) di("falta «empresa» (se guardaría como «Mi empresa»).");
    if (vacio(r.programa)) di("falta «programa» (se guardaría como «Examen»).");
    if (vacio(r.cuenta)) di("falta «cuenta» (se guardaría como «" + nombre.split(" · ")[2] + "»).");
    if (!vacio(r.moneda) && r.moneda !== "USD" && r.moneda !== "EUR") di("«moneda» tiene que ser USD o EUR.");
    if (!vacio(r.arrastre) && r.arrastre !== "no" && r.arrastre !== "cierre") di("«arrastre» tiene que ser «no» o «cierre».");
    if (!vacio(r.bloqueo) && r.arrastre !== "cierre") di("«bloqueo» solo cuenta con «arrastre» «cierre»: quítalo o ponlo a null.");
    if (lista(r.fases).some((f) => numeroDe(f) <= 0)) di("cada fase necesita un objetivo mayor que 0.");
    if (!vacio(r.dias_min) && Number.isFinite(numeroDe(r.dias_min)) && !Number.isInteger(numeroDe(r.dias_min)))
      di("«dias_min» tiene que ser un número entero.");
    if (!vacio(r.id)) {
      const limpio = String(r.id).toLowerCase().replace(/[^\p{L}\p{N}_.]/gu, "");
      if (limpio !== String(r.id) || [...limpio].length > 30)
        di("«id» admite minúsculas, cifras, «_» y «.», hasta 30: se guardaría como «" + [...limpio].slice(0, 30).join("") + "».");
    }
  });
  return dichos;
}

// An id of the bank as a person may type it ("g12" is not one; "g00012" is G00012).
function leerId(texto) {
  const t = texto.trim();
  if (!t) return "Escribe el ID de una estrategia del banco, como G00001.";
  return /^G\d{5,}$/i.test(t) ? { valor: t.toUpperCase() } : "«" + t + "» no es un ID de estrategia: escribe, por ejemplo, G00001.";
}

function moneda(v, codigo) {
  if (!esNumero(v)) return "—";
  try { return formato("m" + codigo, { style: "currency", currency: codigo || "USD", maximumFractionDigits: 0 }).format(v); }
  catch { return numeros.entero(v) + " " + String(codigo ?? ""); }
}


const ESTADOS_RETO = { en_curso: "En curso", aprobado: "Aprobado", suspendido_diaria: "Suspendido por la pérdida diaria",
  suspendido_maxima: "Suspendido por la pérdida máxima", suspendido_tiempo: "Suspendido por tiempo" };
const RESULTADOS = { aprueba: "aprobado", diaria: "suspendido por la pérdida diaria", maxima: "suspendido por la pérdida máxima", tiempo: "sin tiempo" };
export const estadoReto = (e) => ESTADOS_RETO[e] ?? (e == null ? "—" : String(e));

// Each day's daily-loss floor: the close before minus the rule's daily loss, the balance
// starting again at zero with each phase.
export function sueloDiario(curva, cortes, perdidaDiaria) {
  if (!esNumero(perdidaDiaria)) return curva.map(() => null);
  const inicios = new Set([0, ...lista(cortes)]);
  return curva.map((_, t) => +((inicios.has(t) ? 0 : curva[t - 1]) - perdidaDiaria).toFixed(3));
}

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
export function tablaVeredictos(v) {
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
}

// One account: its figures, an example attempt against its floors and target, the pass rate by
// size and the days to pass side by side, then why attempts failed.
export function cuenta(cajas, d) {
  const { detalle, tamanos, dias, ejemplos } = cajas;
  const regla = d.regla || {};
  const caminos = lista(d.caminos);
  const eleccion = el("select", { "aria-label": "Intento de ejemplo" }, caminos.map((e, i) => el("option", { value: String(i),
    texto: "Desde el " + numeros.fecha(e.inicio) + " · " + (RESULTADOS[e.resultado] ?? String(e.resultado ?? "")) + " · " + numeros.entero(e.dias) + " días" })));
  const motivos = d.motivos && typeof d.motivos === "object" ? d.motivos : {};
  const dd = d.dias || {};
  const cajaGraficos = el("div", { clase: "cuenta-graficos" }, el("div", {}, el("label", { clase: "eleccion" }, el("span", { texto: "Intento de ejemplo" }), eleccion), ejemplos), el("div", {}, tamanos, dias));
  vaciar(detalle, el("div", { clase: "resultados" },
    el("h3", { texto: "Cuenta " + String(regla.nombre ?? regla.id ?? "") + " · tamaño ×" + numeros.decimal(d.multiplicador, 2) }),
    el("div", { clase: "cifras" }, cifra("Aprueba", numeros.decimal(d.aprueba, 1) + "\u00a0%"), cifra("Intentos", numeros.entero(d.intentos)),
      cifra("Días hasta aprobar (mediana)", numeros.entero(dd.mediana)), cifra("Coste por cuenta aprobada", moneda(d.coste, regla.moneda)),
      cifra("Mejor tamaño", "×" + numeros.decimal(d.mejor, 2)), cifra("Pérdida diaria / máxima", (esNumero(regla.perdida_diaria) ? numeros.decimal(regla.perdida_diaria, 2) + "\u00a0%" : "—") + " / " + numeros.decimal(regla.perdida_max, 2) + "\u00a0%"),
      cifra("Objetivos", lista(d.objetivos).map((o) => numeros.decimal(o, 2) + "\u00a0%").join(" + ") || "—"), cifra("Periodo", numeros.fecha(d.desde) + " – " + numeros.fecha(d.hasta))),
    cajaGraficos,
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
      lista(e.suelo), sueloDiario(curva, e.fases, regla.perdida_diaria), objetivoPorDia(curva.length, e.fases, lista(d.objetivos)), false);
  };
  eleccion.addEventListener("change", pintar);
  if (caminos.length) pintar(); else ejemplos.hidden = true;
  const c = lista(d.curva);
  graficoSeries(tamanos, "fondeo_tamanos", "Aprobados por tamaño (%)", c.map((x) => x.m), [{ label: "Aprueba", stroke: "#2e8b3e", datos: c.map((x) => x.aprueba) }], { ejeX: "Tamaño", alto: 200 });
  const h = lista(d.histograma);
  graficoSeries(dias, "fondeo_dias", "Días hasta aprobar", h.map((x) => (x.desde + x.hasta) / 2), [{ label: "Intentos", stroke: "#1f5fa8", datos: h.map((x) => x.n) }], { barras: true, ejeX: "Días", alto: 200 });
}

// A live challenge's balance day by day against both floors and its target.
let reglasDirecto = null;
export async function retoDirecto(caja, x) {
  if (!reglasDirecto) reglasDirecto = lista((await leer("/api/fondeo_reglas")).datos?.reglas);
  const regla = reglasDirecto.find((r) => r.id === x.regla) || {};
  const curva = lista(x.curva), fechas = lista(x.fechas);
  const xs = curva.map((_, i) => (fechas[i] ? diaEnSegundos(fechas[i]) : null));
  const tiempo = xs.every((v) => Number.isFinite(v));
  graficoCuenta(caja, "reto_directo", "Reto " + x.rid + " · " + x.estrategia + " · " + estadoReto(x.estado) + " (% de la cuenta)",
    tiempo ? xs : curva.map((_, i) => i + 1), curva, lista(x.suelos), sueloDiario(curva, x.cortes, regla.perdida_diaria),
    objetivoPorDia(curva.length, x.cortes, lista(regla.fases)), tiempo);
}

export const vista = { clave: "fondeo", titulo: "Fondeo", construir(s) {
  const campoId = campoTexto("ID para el fondeo", { comprobar: leerId }, { placeholder: "G00001" }), id = campoId.control;
  const avisoF = el("div", { clase: "aviso", role: "status" });
  const veredictos = el("div");
  const regla = el("select"), tramo = el("select", {}, el("option", { value: "ciegas", texto: "A ciegas" }), el("option", { value: "todo", texto: "Todo" }));
  const tamano = campoNumero("Tamaño", { valores: MULTIPLICADORES }, { value: 1 });
  const avisoDet = el("div", { clase: "aviso", role: "status" });
  const detalle = el("div");
  // A chart box says what it will show until it shows it.
  const cajaGrafico = (etiqueta, falta) => el("div", { clase: "grafico panel", "aria-label": etiqueta }, el("p", { clase: "suave", texto: falta }));
  const PIDE_DETALLE = "Aparece al pulsar «Ver detalle»: el detalle de una cuenta para la estrategia de arriba.";
  const cajaTamanos = cajaGrafico("Aprobados por tamaño", "Aprobados por tamaño. " + PIDE_DETALLE);
  const cajaDias = cajaGrafico("Días hasta aprobar", "Días hasta aprobar. " + PIDE_DETALLE);
  const cajaEjemplos = cajaGrafico("Intentos de ejemplo", "Intentos de ejemplo. " + PIDE_DETALLE);
  const reglasTexto = el("textarea", { rows: 10, "aria-label": "Reglas de fondeo", "aria-describedby": "fondeo-reglas-nota" });
  const avisoReglas = el("div", { clase: "aviso", role: "status" });
  const retos = el("div");
  const cajaReto = el("div", { clase: "grafico panel", "aria-label": "Reto en curso" });
  const campoReto = campoTexto("Estrategia del reto", { comprobar: leerId }, { placeholder: "G00001" }), nuevoId = campoReto.control;
  const nuevaRegla = el("select");
  const nuevoM = campoNumero("Multiplicador", { valores: MULTIPLICADORES }, { value: 1 });
  const avisoRetos = el("div", { clase: "aviso", role: "status" });
  s.append(el("h2", { texto: "Fondeo" }),
    el("div", { clase: "botones" }, campoId.nodo, boton("Ver veredictos", verVeredictos, { clase: "principal" })),
    avisoF, veredictos,
    el("h3", { texto: "Detalle de una cuenta" }),
    el("div", { clase: "botones" }, campo("Regla", regla), campo("Tramo", tramo), tamano.nodo, boton("Ver detalle", verDetalle)),
    avisoDet, detalle, el("div", { clase: "graficos" }, cajaTamanos, cajaDias), cajaEjemplos,
    el("h3", { texto: "Retos en directo" }), avisoRetos, retos, cajaReto,
    el("div", { clase: "botones" }, campoReto.nodo, campo("Regla del reto", nuevaRegla), nuevoM.nodo, boton("Empezar reto", crearReto)),
    el("h3", { texto: "Reglas de las cuentas" }),
    el("p", { clase: "suave", id: "fondeo-reglas-nota", texto: "Una cuenta por objeto, los límites en % del capital de la cuenta. El nombre de cada cuenta " +
      "no se escribe: se forma solo con su «empresa», su «programa» y su «cuenta» (empresa · programa · cuenta); cámbialos para cambiarlo." }),
    reglasTexto,
    el("div", { clase: "botones" }, boton("Guardar reglas", guardarReglas), boton("Restaurar reglas", restaurarReglas)), avisoReglas);

  async function verVeredictos() {
    const v = leerCampos({ id: campoId });
    if (!v) { aviso(avisoF, "No se ha calculado nada: revisa el campo marcado en rojo.", "mal"); vaciar(veredictos); return; }
    aviso(avisoF, "Calculando los veredictos de " + v.id + "…", "espera");
    const r = await leer("/api/fondeo?id=" + encodeURIComponent(v.id));
    const d = r.datos;
    if (!d?.ok) { aviso(avisoF, sinNombresInternos(d?.texto ?? "No hubo respuesta del servidor."), "mal"); vaciar(veredictos); return; }
    aviso(avisoF, "Veredictos de " + v.id + " (" + numeros.fecha(d.desde) + " – " + numeros.fecha(d.hasta) + ")", "ok");
    const bloque = (t, v) => el("div", {}, el("h3", { texto: t }), el("div", { clase: "envoltura larga", tabindex: 0, role: "group", "aria-label": t }, tablaVeredictos(v)));
    vaciar(veredictos, bloque("A ciegas (" + numeros.entero(d.ops_ciegas) + " operaciones)", d.ciegas), bloque("Todo el historial", d.todo));
  }
  async function verDetalle() {
    const v = leerCampos({ id: campoId });
    if (!v) { aviso(avisoDet, "No se ha calculado nada: revisa el ID de la estrategia, arriba.", "mal"); return; }
    const m = leerCampos({ m: tamano });
    if (!m) { aviso(avisoDet, "No se ha calculado: revisa el tamaño.", "mal"); return; }
    aviso(avisoDet, "Calculando el detalle de la cuenta…", "espera");
    const q = new URLSearchParams({ id: v.id, regla: regla.value, tramo: tramo.value, m: String(m.m) });
    const r = await leer("/api/fondeo_detalle?" + q);
    const d = r.datos;
    if (!d?.ok) { aviso(avisoDet, sinNombresInternos(d?.texto ?? "No hubo respuesta del servidor."), "mal"); return; }
    // The notice's colour says the share: none passing is a bad verdict, half or more a good one.
    aviso(avisoDet, "Aprueba el " + numeros.decimal(d.aprueba, 1) + " % de " + numeros.entero(d.intentos) + " intentos.",
      !esNumero(d.aprueba) || d.aprueba <= 0 ? "mal" : d.aprueba >= 50 ? "ok" : "");
    cuenta({ detalle, tamanos: cajaTamanos, dias: cajaDias, ejemplos: cajaEjemplos }, d);
  }

  // The rules as the text area shows them: without the names, which a save forms. An edit not
  // yet saved stays when the view is left and opened again.
  let reglasCargadas = null;
  const sinGuardar = () => reglasCargadas != null && reglasTexto.value !== reglasCargadas;
  async function cargarReglas(conTexto = true) {
    const r = await leer("/api/fondeo_reglas");
    const rs = lista(r.datos?.reglas);
    const pares = rs.map((x) => [x.id, x.nombre ?? x.id]);
    opciones(regla, pares); opciones(nuevaRegla, pares);
    if (!conTexto) return;
    reglasTexto.value = reglasCargadas = JSON.stringify(rs.map(({ nombre, ...resto }) => resto), null, 1);
    reglasTexto.removeAttribute("aria-invalid");
  }
  function rechazarReglas(texto, motivos = []) {
    reglasTexto.setAttribute("aria-invalid", "");
    vaciar(avisoReglas, texto, motivos.length ? el("ul", { clase: "fallos" }, motivos.slice(0, 12).map((t) => el("li", { texto: t })),
      motivos.length > 12 ? el("li", { texto: "… y " + (motivos.length - 12) + " más." }) : null) : null);
    avisoReglas.className = "aviso mal";
  }
  async function guardarReglas() {
    let reglas;
    try { reglas = JSON.parse(reglasTexto.value); } catch (e) {
      rechazarReglas("No se han guardado: las reglas no son JSON válido (" + e.message + ").");
      return;
    }
    const motivos = cambiosAlGuardar(reglas);
    if (motivos.length) { rechazarReglas("No se han guardado: así se perdería o cambiaría lo escrito.", motivos); return; }
    const r = await accion({ accion: "fondeo_reglas_guardar", reglas });
    if (!r.ok) { rechazarReglas("No se han guardado: " + r.texto); return; }
    aviso(avisoReglas, r.texto, "ok");
    cargarReglas();
  }
  async function restaurarReglas() {
    if (!confirm("¿Restaurar las reglas de serie? Sustituyen a tus reglas guardadas" + (sinGuardar() ? " y se pierden los cambios sin guardar." : "."))) {
      aviso(avisoReglas, "Las reglas siguen como estaban.", "");
      return;
    }
    const r = await accion({ accion: "fondeo_reglas_restaurar" });
    aviso(avisoReglas, r.texto, r.ok ? "ok" : "mal");
    if (r.ok) cargarReglas();
  }

  async function cargarRetos() {
    const r = await leer("/api/fondeo_directo");
    const l = lista(r.datos?.retos);
    vaciar(retos, l.length ? el("table", { "aria-label": "Retos en directo" },
      el("tr", {}, ["Reto", "Estrategia", "Regla", "Desde", "Estado", "Fase", "Días", "Saldo", "Suelo", ""].map((x) => el("th", { texto: x }))),
      l.map((x) => el("tr", {}, el("td", { texto: x.rid }), el("td", { texto: x.estrategia }), el("td", { texto: x.regla_nombre ?? x.regla }),
        el("td", { texto: x.inicio ?? "" }), el("td", { texto: x.error ? "Error: " + sinNombresInternos(x.error) : estadoReto(x.estado) }),
        el("td", { clase: "n", texto: numeros.entero(x.fase) + " de " + numeros.entero(x.fases) }), el("td", { clase: "n", texto: numeros.entero(x.dias) }),
        el("td", { clase: "n", texto: numeros.porcentaje(esNumero(x.saldo) ? x.saldo / 100 : null, 2) }),
        el("td", { clase: "n", texto: numeros.porcentaje(esNumero(x.suelo) ? x.suelo / 100 : null, 2) }),
        el("td", {}, boton("Borrar", () => borrarReto(x), { "aria-label": "Borrar el reto " + x.rid }))))) : el("p", { texto: "No hay retos en directo." }));
    const x = l.find((y) => lista(y.curva).length);
    if (x) { await retoDirecto(cajaReto, x); return; }
    graficos.reto_directo?.destroy();
    delete graficos.reto_directo;
    vaciar(cajaReto, el("p", { clase: "suave", texto: l.length
      ? "La curva de un reto aparece con su primer día de datos: los retos empiezan hoy y se ponen al día cuando llegan datos nuevos."
      : "Sin retos en directo: la curva del reto aparece aquí cuando empiezas uno (abajo) y tiene su primer día de datos." }));
  }
  async function crearReto() {
    const v = leerCampos({ estrategia: campoReto, m: nuevoM });
    if (!v) { aviso(avisoRetos, "No se ha empezado el reto: revisa los campos marcados en rojo.", "mal"); return; }
    const r = await accion({ accion: "fondeo_directo_crear", estrategia: v.estrategia, regla: nuevaRegla.value, m: v.m });
    aviso(avisoRetos, r.texto, r.ok ? "ok" : "mal");
    if (r.ok) cargarRetos();
  }
  async function borrarReto(x) {
    if (!confirm("¿Borrar el reto " + x.rid + " de " + x.estrategia + " (" + (x.regla_nombre ?? x.regla) + ")? Su seguimiento se pierde.")) {
      aviso(avisoRetos, "El reto " + x.rid + " sigue.", "");
      return;
    }
    const r = await accion({ accion: "fondeo_directo_borrar", rid: x.rid });
    aviso(avisoRetos, r.texto, r.ok ? "ok" : "mal");
    cargarRetos();
  }
  return { mostrar: () => {
    for (const c of [id, nuevoId]) if (!c.value.trim() && estrategiaAbierta()) c.value = estrategiaAbierta();
    // An edit not yet saved is kept, and said.
    const pendiente = sinGuardar();
    cargarReglas(!pendiente);
    if (pendiente) aviso(avisoReglas, "Tienes cambios sin guardar en las reglas: «Guardar reglas» los guarda.", "espera");
    cargarRetos();
  } };
} };
