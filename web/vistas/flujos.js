// Workflows: saved runs of the generator with their filters, launched and followed.
import { aviso, boton, campo, el, lista, vaciar } from "../comun/dom.js";
import { esNumero, numeros } from "../comun/formatos.js";
import { accion, leer } from "../comun/peticiones.js";
import { alEstado, estadoActual } from "../comun/almacen.js";
import { mostrar } from "../comun/navegacion.js";
import { configuracionGenerador } from "../comun/configuracion.js";
import { LIMITES } from "../comun/reglas.js";
import { campoNumero, leerCampos } from "../comun/campos.js";

export const vista = { clave: "flujos", titulo: "Flujos", construir(s) {
  const nombre = el("input", { type: "text", value: "" });
  // Number fields with the ranges the server keeps.
  const numericos = {
    minutos: campoNumero("Minutos por ronda", LIMITES.minutos, { value: "60" }), rondas: campoNumero("Rondas", LIMITES.rondas, { value: "3" }),
    finalistas: campoNumero("Finalistas", LIMITES.finalistas, { value: "2" }), min_ops: campoNumero("Operaciones mínimas", LIMITES.min_ops, { value: "30" }),
    min_anual: campoNumero("Anual mínimo", LIMITES.min_anual, { value: "10" }),
  };
  const robustez = el("select", {}, el("option", { value: "rapida", texto: "Rápida" }), el("option", { value: "completa", texto: "Completa" }), el("option", { value: "no", texto: "Ninguna" }));
  const avisoF = el("div", { clase: "aviso", role: "status" });
  const configuracion = el("p", { clase: "configuracion-flujo" });
  // The generator's configuration in a line: what a launch would run.
  function pintarConfiguracion() {
    const c = configuracionGenerador().config;
    const lados = { "1": "compras", "-1": "ventas", "0": "compras y ventas" };
    const n = (v, una, varias) => numeros.entero(v) + " " + (v === 1 ? una : varias);
    configuracion.textContent = c?.sim ? "Correrá: " + [[c.sim, c.tf].filter(Boolean).join(" "), lados[String(c.lado)],
      esNumero(c.poblacion) ? "población " + numeros.entero(c.poblacion) : null,
      Array.isArray(c.piezas) ? n(c.piezas.length, "señal", "señales") : null, Array.isArray(c.filtros) ? n(c.filtros.length, "filtro", "filtros") : null,
      c.ranking ? "clasificación «" + (estadoActual()?.rankings?.[c.ranking] ?? c.ranking) + "»" : null].filter(Boolean).join(" · ") + "."
      : "El generador aún no tiene mercado: elígelo en la vista Generador.";
  }
  const tabla = el("div");
  s.append(el("h2", { texto: "Flujos de trabajo" }),
    el("p", { texto: "El flujo usa la configuración del generador que esté a la vista." }), configuracion,
    el("div", { clase: "botones campos-flujo" }, campo("Nombre del flujo", nombre), Object.values(numericos).map((f) => f.nodo), campo("Robustez", robustez)),
    el("div", { clase: "botones" }, boton("Guardar flujo", () => guardar(false)), boton("Guardar y lanzar", () => guardar(true), { clase: "principal" })),
    avisoF, tabla);
  async function guardar(lanzar) {
    const v = leerCampos(numericos);
    if (!v) { aviso(avisoF, "No se ha guardado: revisa los campos marcados en rojo.", "mal"); return; }
    const { config, mal } = configuracionGenerador();
    if (mal.length) { aviso(avisoF, "No se ha guardado: en la vista Generador, revisa " + mal.map((t) => "«" + t + "»").join(", ") + ".", "mal"); return; }
    const flujo = { nombre: nombre.value, config, minutos: v.minutos, generaciones: 0,
      rondas: v.rondas, finalistas: v.finalistas, filtro: { min_ops: v.min_ops, min_anual: v.min_anual }, robustez: robustez.value };
    const r = await accion({ accion: "flujo_guardar", flujo, lanzar });
    aviso(avisoF, r.texto, r.ok ? "ok" : "mal");
    // The program stores the name its own way ("flujo uno" as "flujo_uno"): the reply says it.
    if (r.ok && lanzar) seguir(/«(.+)»/.exec(r.texto)?.[1] ?? flujo.nombre);
    cargar();
  }
  async function hacer(a, n) {
    const r = await accion({ accion: a, nombre: n });
    aviso(avisoF, r.texto, r.ok ? "ok" : "mal");
    if (r.ok && a === "flujo_lanzar") seguir(n);
    cargar();
  }
  // A workflow launched from here keeps its notice while its row says it runs; then the notice
  // says how it ended.
  let seguido = null;
  const seguir = (n) => { seguido = { nombre: String(n ?? "").trim(), visto: false }; };
  function avisoSeguido(l) {
    if (!seguido) return;
    const st = l.find((f) => f.nombre === seguido.nombre)?.estado;
    if (st?.en_marcha) { seguido.visto = true; return; }
    if (!seguido.visto) return;
    const n = seguido.nombre;
    seguido = null;
    aviso(avisoF, st?.error ? "El flujo «" + n + "» se detuvo: " + st.error : "Flujo «" + n + "» terminado.", st?.error ? "mal" : "ok");
  }
  // Why a round ended with no finalists, read from the steps of its log: the first step that
  // let nothing through. An empty generation takes the generator's own error when it has one.
  const VACIAS = [
    [/Generación terminada: 0 estrategias/, () => estadoActual()?.estado?.error
      ? "el generador no pudo trabajar: " + estadoActual().estado.error
      : "el generador no guardó ninguna estrategia nueva en el banco (ninguna pasó sus filtros)"],
    [/Filtro a ciegas: pasan 0 de (\d+)/, (m) => "ninguna de las " + m[1] + " estrategias nuevas pasó el filtro a ciegas"],
    [/\): aprueban 0 de (\d+)/, (m) => "ninguna de las " + m[1] + " candidatas aprobó el examen"],
    [/Prueba de estrés.*: pasan 0 de (\d+)/, (m) => "ninguna de las " + m[1] + " aprobadas pasó la prueba de estrés"],
  ];
  function causasVacias(registro) {
    const causas = [];
    let ronda = null, causa = null;
    for (const linea of registro) {
      const r = /── Ronda (\d+) ──/.exec(linea);
      if (r) { ronda = r[1]; causa = null; continue; }
      for (const [patron, texto] of VACIAS) {
        const m = causa == null && patron.exec(linea);
        if (m) causa = texto(m);
      }
      if (ronda && /Ronda \d+ terminada: 0 finalistas/.test(linea))
        causas.push("Ronda " + ronda + " sin finalistas: " + (causa ?? "ninguna estrategia llegó al final") + ".");
    }
    return causas;
  }
  // A workflow's log and finalists, under its row.
  function detalleFlujo(st) {
    const registro = lista(st.registro).map(String);
    const fin = lista(st.finalistas).filter((x) => x && typeof x === "object");
    const causas = causasVacias(registro);
    return [
      causas.length ? el("ul", { clase: "fallos", "aria-label": "Rondas vacías" }, causas.map((c) => el("li", { texto: c }))) : null,
      el("h4", { texto: fin.length === 1 ? "1 finalista" : numeros.entero(fin.length) + " finalistas" }),
      fin.length ? el("table", { "aria-label": "Finalistas" },
        el("tr", {}, ["ID", "Ronda", "Mercado", "Reglas", "Anual a ciegas", "Robustez"].map((x) => el("th", { scope: "col", texto: x }))),
        fin.map((x) => el("tr", {},
          el("td", {}, String(x.id ?? ""), " ", x.id ? el("button", { type: "button", clase: "abrir", texto: "Abrir", "aria-label": "Abrir " + x.id,
                                                                     al_click: () => mostrar("estrategia", x.id) }) : null),
          el("td", { clase: "n", texto: numeros.entero(x.ronda) }), el("td", { texto: [x.mercado, x.tf].filter(Boolean).join(" ") }),
          el("td", { texto: String(x.regla ?? "") }),
          el("td", { clase: "n", texto: numeros.porcentaje(esNumero(x.ciegas?.anual) ? x.ciegas.anual / 100 : null) }),
          el("td", { texto: String(x.robustez ?? "") })))) : null,
      el("h4", { texto: "Registro" }),
      registro.length ? el("pre", { clase: "registro", tabIndex: 0, "aria-label": "Registro del flujo" }, registro.join("\n")) : el("p", { texto: "Aún sin registro." }),
    ];
  }
  let huella = "";
  const abiertos = new Set();
  async function cargar() {
    const r = await leer("/api/flujos");
    const l = Array.isArray(r.datos) ? r.datos : lista(r.datos?.lista);
    avisoSeguido(l);
    const h = JSON.stringify([r.datos, estadoActual()?.estado?.error]);
    if (h === huella) return;
    huella = h;
    vaciar(tabla, l.length ? el("table", { "aria-label": "Flujos guardados" },
      el("tr", {}, ["Nombre", "Mercado", "Estado", "Acciones"].map((x) => el("th", { scope: "col", texto: x }))),
      l.flatMap((f) => {
        const st = f.estado || {};
        const n = f.nombre;
        const fin = lista(st.finalistas).length;
        // The log is laid out only while its row is open: a closed row reads as its name alone.
        const resumen = el("summary", { texto: "Registro y finalistas (" + (fin === 1 ? "1 finalista" : numeros.entero(fin) + " finalistas") + ")",
                                        "aria-label": "Registro y finalistas de " + n });
        const detalle = el("details", { al_toggle: () => {
          if (detalle.open) { abiertos.add(n); vaciar(detalle, resumen, detalleFlujo(st)); } else { abiertos.delete(n); vaciar(detalle, resumen); }
        } }, resumen);
        if (abiertos.has(n)) { detalle.open = true; detalle.append(...detalleFlujo(st).filter(Boolean)); }
        return [el("tr", {}, el("td", { texto: n }), el("td", { texto: [f.flujo?.config?.sim, f.flujo?.config?.tf].filter(Boolean).join(" ") }),
          el("td", { texto: st.en_marcha ? "En marcha: " + (st.paso ?? "") + (st.ronda ? " · ronda " + st.ronda : "") : (st.paso ?? "parado") + (st.error ? " · " + st.error : "") }),
          el("td", {}, boton("Lanzar", () => hacer("flujo_lanzar", n), { "aria-label": "Lanzar " + n }),
            boton("Parar", () => hacer("flujo_parar", n), { "aria-label": "Parar " + n }),
            boton("Borrar", () => hacer("flujo_borrar", n), { "aria-label": "Borrar " + n }))),
          el("tr", {}, el("td", { colspan: "4" }, detalle))];
      })) : el("p", { texto: "No hay flujos guardados." }));
  }
  let visible = false;
  alEstado(() => { if (visible && !s.hidden) { pintarConfiguracion(); cargar(); } });
  return { mostrar: () => { visible = true; huella = ""; pintarConfiguracion(); cargar(); } };
} };
