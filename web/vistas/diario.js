// Trade journal: the 13 fields of a trade, the list, removal.
import { aviso, boton, campo, el, lista, vaciar } from "../comun/dom.js";
import { numeros } from "../comun/formatos.js";
import { accion, leer } from "../comun/peticiones.js";

export const vista = { clave: "diario", titulo: "Diario", construir(s) {
  const CAMPOS = [["fecha", "Fecha"], ["activo", "Activo"], ["senal", "Señal"], ["lado", "Lado"], ["entrada", "Entrada"], ["stop", "Stop"],
    ["objetivo", "Objetivo"], ["salida", "Salida"], ["R", "R"], ["plan", "Plan"], ["emocion", "Emoción (1–5)"], ["nota", "Nota"], ["estrategia", "Estrategia"]];
  const cs = Object.fromEntries(CAMPOS.map(([k]) => [k, el("input", { type: "text", name: k })]));
  const avisoD = el("div", { clase: "aviso", role: "status" });
  const tabla = el("div");
  s.append(el("h2", { texto: "Diario de operaciones" }),
    el("div", { clase: "panel", style: "display:grid;grid-template-columns:repeat(4,1fr);gap:0 16px" }, CAMPOS.map(([k, t]) => campo(t, cs[k]))),
    el("div", { clase: "botones" }, boton("Añadir operación", anadir, { clase: "principal" })), avisoD, tabla);
  async function cargar() {
    const r = await leer("/api/reto");
    const l = Array.isArray(r.datos) ? r.datos : lista(r.datos?.lista ?? r.datos?.operaciones);
    vaciar(tabla, l.length ? el("table", { "aria-label": "Operaciones del diario" },
      el("tr", {}, [...CAMPOS.map(([, t]) => t), ""].map((x) => el("th", { texto: x }))),
      l.map((o) => el("tr", {}, CAMPOS.map(([k]) => el("td", { clase: typeof o[k] === "number" ? "n" : "",
        texto: k === "R" ? numeros.decimal(o[k], 2) : typeof o[k] === "number" ? numeros.precio(o[k]) : String(o[k] ?? "") })),
        el("td", {}, boton("Borrar", () => borrar(o.id), { "aria-label": "Borrar la operación " + o.id }))))) : el("p", { texto: "El diario está vacío." }));
  }
  async function anadir() {
    const op = Object.fromEntries(CAMPOS.map(([k]) => [k, cs[k].value]));
    const r = await accion({ accion: "reto_anadir", op });
    aviso(avisoD, r.texto, r.ok ? "ok" : "mal");
    if (r.ok) { for (const c of Object.values(cs)) c.value = ""; cargar(); }
  }
  async function borrar(idOp) {
    const r = await accion({ accion: "reto_borrar", id: idOp });
    aviso(avisoD, r.texto, r.ok ? "ok" : "mal");
    cargar();
  }
  return { mostrar: cargar };
} };
