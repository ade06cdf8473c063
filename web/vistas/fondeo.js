// Funding: a strategy's verdicts, one account's detail, the rules, and the live challenges.
import { aviso, boton, campo, el, lista, opciones, tecleado, vaciar } from "../comun/dom.js";
import { esNumero, numeros } from "../comun/formatos.js";
import { accion, leer } from "../comun/peticiones.js";
import { R as resultados } from "../comun/resultados.js";

import { estrategiaAbierta } from "../comun/seleccion.js";

export const vista = { clave: "fondeo", titulo: "Fondeo", construir(s) {
  const id = el("input", { type: "text", placeholder: "G00001" });
  const avisoF = el("div", { clase: "aviso", role: "status" });
  const veredictos = el("div");
  const regla = el("select"), tramo = el("select", {}, el("option", { value: "ciegas", texto: "A ciegas" }), el("option", { value: "todo", texto: "Todo" }));
  const tamano = el("input", { type: "text", value: "1" });
  const avisoDet = el("div", { clase: "aviso", role: "status" });
  const detalle = el("div");
  const cajaTamanos = el("div", { clase: "grafico panel", "aria-label": "Aprobados por tamaño" });
  const cajaDias = el("div", { clase: "grafico panel", "aria-label": "Días hasta aprobar" });
  const cajaEjemplos = el("div", { clase: "grafico panel", "aria-label": "Intentos de ejemplo" });
  const reglasTexto = el("textarea", { rows: 10, "aria-label": "Reglas de fondeo" });
  const avisoReglas = el("div", { clase: "aviso", role: "status" });
  const retos = el("div");
  const cajaReto = el("div", { clase: "grafico panel", "aria-label": "Reto en curso" });
  const nuevoId = el("input", { type: "text", placeholder: "G00001" }), nuevaRegla = el("select"), nuevoM = el("input", { type: "text", value: "1" });
  const avisoRetos = el("div", { clase: "aviso", role: "status" });
  s.append(el("h2", { texto: "Fondeo" }),
    el("div", { clase: "botones" }, campo("ID para el fondeo", id), boton("Ver veredictos", verVeredictos, { clase: "principal" })),
    avisoF, veredictos,
    el("h3", { texto: "Detalle de una cuenta" }),
    el("div", { clase: "botones" }, campo("Regla", regla), campo("Tramo", tramo), campo("Tamaño", tamano), boton("Ver detalle", verDetalle)),
    avisoDet, detalle, el("div", { clase: "graficos" }, cajaTamanos, cajaDias), cajaEjemplos,
    el("h3", { texto: "Retos en directo" }), avisoRetos, retos, cajaReto,
    el("div", { clase: "botones" }, campo("Estrategia del reto", nuevoId), campo("Regla del reto", nuevaRegla), campo("Multiplicador", nuevoM),
      boton("Empezar reto", crearReto)),
    el("h3", { texto: "Reglas de las cuentas" }), reglasTexto,
    el("div", { clase: "botones" }, boton("Guardar reglas", guardarReglas), boton("Restaurar reglas", restaurarReglas)), avisoReglas);

  async function verVeredictos() {
    aviso(avisoF, "Calculando los veredictos de " + id.value + "…", "espera");
    const r = await leer("/api/fondeo?id=" + encodeURIComponent(id.value.trim()));
    const d = r.datos;
    if (!d?.ok) { aviso(avisoF, d?.texto ?? "No hubo respuesta del servidor.", "mal"); vaciar(veredictos); return; }
    aviso(avisoF, "Veredictos de " + id.value.trim() + " (" + numeros.fecha(d.desde) + " – " + numeros.fecha(d.hasta) + ")", "ok");
    const bloque = (t, v) => el("div", {}, el("h3", { texto: t }), el("div", { clase: "envoltura larga", tabindex: 0, role: "group", "aria-label": t }, resultados.veredictos(v)));
    vaciar(veredictos, bloque("A ciegas (" + numeros.entero(d.ops_ciegas) + " operaciones)", d.ciegas), bloque("Todo el historial", d.todo));
  }
  async function verDetalle() {
    aviso(avisoDet, "Calculando el detalle de la cuenta…", "espera");
    const q = new URLSearchParams({ id: id.value.trim(), regla: regla.value, tramo: tramo.value, m: tamano.value });
    const r = await leer("/api/fondeo_detalle?" + q);
    const d = r.datos;
    if (!d?.ok) { aviso(avisoDet, d?.texto ?? "No hubo respuesta del servidor.", "mal"); return; }
    aviso(avisoDet, "Aprueba el " + numeros.decimal(d.aprueba, 1) + " % de " + numeros.entero(d.intentos) + " intentos.", "ok");
    resultados.cuenta({ detalle, tamanos: cajaTamanos, dias: cajaDias, ejemplos: cajaEjemplos }, d);
  }
  async function cargarReglas() {
    const r = await leer("/api/fondeo_reglas");
    const rs = lista(r.datos?.reglas);
    const pares = rs.map((x) => [x.id, x.nombre ?? x.id]);
    opciones(regla, pares); opciones(nuevaRegla, pares);
    reglasTexto.value = JSON.stringify(r.datos?.reglas ?? [], null, 1);
  }
  async function guardarReglas() {
    let reglas;
    try { reglas = JSON.parse(reglasTexto.value); } catch { aviso(avisoReglas, "Las reglas no son JSON válido.", "mal"); return; }
    const r = await accion({ accion: "fondeo_reglas_guardar", reglas });
    aviso(avisoReglas, r.texto, r.ok ? "ok" : "mal");
  }
  async function restaurarReglas() {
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
        el("td", { texto: x.inicio ?? "" }), el("td", { texto: x.error ? "Error: " + x.error : resultados.estadoReto(x.estado) }),
        el("td", { clase: "n", texto: numeros.entero(x.fase) + " de " + numeros.entero(x.fases) }), el("td", { clase: "n", texto: numeros.entero(x.dias) }),
        el("td", { clase: "n", texto: numeros.porcentaje(esNumero(x.saldo) ? x.saldo / 100 : null, 2) }),
        el("td", { clase: "n", texto: numeros.porcentaje(esNumero(x.suelo) ? x.suelo / 100 : null, 2) }),
        el("td", {}, boton("Borrar", () => borrarReto(x.rid), { "aria-label": "Borrar el reto " + x.rid }))))) : el("p", { texto: "No hay retos en directo." }));
    const x = l.find((y) => lista(y.curva).length);
    if (x) await resultados.retoDirecto(cajaReto, x);
  }
  async function crearReto() {
    const r = await accion({ accion: "fondeo_directo_crear", estrategia: nuevoId.value, regla: nuevaRegla.value, m: tecleado(nuevoM.value) });
    aviso(avisoRetos, r.texto, r.ok ? "ok" : "mal");
    if (r.ok) cargarRetos();
  }
  async function borrarReto(rid) {
    const r = await accion({ accion: "fondeo_directo_borrar", rid });
    aviso(avisoRetos, r.texto, r.ok ? "ok" : "mal");
    cargarRetos();
  }
  return { mostrar: () => {
    for (const campoId of [id, nuevoId]) if (!campoId.value.trim() && estrategiaAbierta()) campoId.value = estrategiaAbierta();
    cargarReglas(); cargarRetos();
  } };
} };
