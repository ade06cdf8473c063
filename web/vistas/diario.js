// Trade journal: the 13 fields of a trade, the list, removal. Every field is read at the field
// before anything is sent: numbers as the page writes them, dates in one form, texts within
// the program's limit (it would cut a longer one).
import { aviso, boton, el, lista, vaciar } from "../comun/dom.js";
import { numeros } from "../comun/formatos.js";
import { accion, leer } from "../comun/peticiones.js";
import { campoNumero, campoTexto, conComprobacion, leerCampos, numeroEscrito } from "../comun/campos.js";

// What the program keeps of each text field.
const LARGO_TEXTO = 300;

// "18/12/2026", "18-12-2026", "18.12.2026" or "2026-12-18" → "2026-12-18"; null when it is no
// real date in one of these forms.
export function fechaDiario(texto) {
  const t = String(texto ?? "").trim();
  const dma = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/.exec(t), amd = /^(\d{4})[/.-](\d{1,2})[/.-](\d{1,2})$/.exec(t);
  if (!dma && !amd) return null;
  const [a, mes, d] = dma ? [+dma[3], +dma[2], +dma[1]] : [+amd[1], +amd[2], +amd[3]];
  const f = new Date(Date.UTC(a, mes - 1, d));
  if (f.getUTCFullYear() !== a || f.getUTCMonth() !== mes - 1 || f.getUTCDate() !== d) return null;
  return String(a).padStart(4, "0") + "-" + String(mes).padStart(2, "0") + "-" + String(d).padStart(2, "0");
}

export const vista = { clave: "diario", titulo: "Diario", construir(s) {
  const TEXTO = { maximo: LARGO_TEXTO };
  const PRECIO = { mayorQue: 0, opcional: true };
  const campos = {
    fecha: campoTexto("Fecha", { comprobar: (t) => {
      if (!t.trim()) return { valor: "" };
      const f = fechaDiario(t);
      return f ? { valor: f } : "«" + t.trim() + "» no es una fecha: escríbela como 18/12/2026.";
    } }, { placeholder: "dd/mm/aaaa" }),
    activo: campoTexto("Activo", TEXTO), senal: campoTexto("Señal", TEXTO), lado: campoTexto("Lado", TEXTO),
    entrada: campoNumero("Entrada", PRECIO), stop: campoNumero("Stop", PRECIO),
    objetivo: campoNumero("Objetivo", PRECIO), salida: campoNumero("Salida", PRECIO),
    R: conComprobacion(campoNumero("R", { opcional: true }), () => null, "vacía: se calcula con los precios"),
    plan: campoTexto("Plan", { ...TEXTO, multilinea: true }),
    emocion: conComprobacion(campoNumero("Emoción", { entero: true, min: 1, max: 5, opcional: true }, { placeholder: "3" }),
      () => null, "de 1 a 5, entero; vacía: 3"),
    nota: campoTexto("Nota", { ...TEXTO, multilinea: true }),
    estrategia: campoTexto("Estrategia", TEXTO),
  };
  // Each field's name as the page shows it, for a refusal that names the field by its key.
  const ETIQUETAS = { fecha: "Fecha", activo: "Activo", senal: "Señal", lado: "Lado", entrada: "Entrada", stop: "Stop", objetivo: "Objetivo",
    salida: "Salida", R: "R", plan: "Plan", emocion: "Emoción", nota: "Nota", estrategia: "Estrategia" };
  const avisoD = el("div", { clase: "aviso", role: "status" });
  const tabla = el("div");
  const anadirB = boton("Añadir operación", anadir, { clase: "principal" });
  s.append(el("h2", { texto: "Diario de operaciones" }),
    el("div", { clase: "panel rejilla-diario" }, Object.values(campos).map((c) => c.nodo)),
    el("div", { clase: "botones" }, anadirB), avisoD, tabla);

  const precio = (v) => (typeof v === "number" ? numeroEscrito(v) : v == null ? "" : String(v));
  const celda = (o, k) => {
    const v = o[k];
    if (k === "fecha") return fechaDiario(v) ? numeros.fecha(fechaDiario(v)) : String(v ?? "");
    if (k === "R") return typeof v === "number" ? numeros.decimal(v, 2) : "";
    if (k === "emocion") return typeof v === "number" ? numeros.entero(v) : String(v ?? "");
    if (["entrada", "stop", "objetivo", "salida"].includes(k)) return precio(v);
    return String(v ?? "");
  };
  async function cargar() {
    const r = await leer("/api/reto");
    const l = Array.isArray(r.datos) ? r.datos : lista(r.datos?.lista ?? r.datos?.operaciones);
    vaciar(tabla, l.length ? el("table", { "aria-label": "Operaciones del diario" },
      el("tr", {}, [...Object.values(ETIQUETAS), ""].map((x) => el("th", { texto: x }))),
      l.map((o) => el("tr", {}, Object.keys(ETIQUETAS).map((k) => el("td", { clase: typeof o[k] === "number" ? "n" : "", texto: celda(o, k) })),
        el("td", {}, boton("Borrar", () => borrar(o), { "aria-label": "Borrar la operación " + o.id }))))) : el("p", { texto: "El diario está vacío." }));
  }
  async function anadir() {
    const op = leerCampos(campos);
    if (!op) { aviso(avisoD, "No se ha añadido: revisa los campos marcados en rojo.", "mal"); return; }
    if (Object.values(op).every((v) => v == null || String(v).trim() === "")) {
      aviso(avisoD, "No se ha añadido: la operación está vacía. Escribe al menos su fecha, su activo o sus precios.", "mal");
      campos.fecha.control.focus();
      return;
    }
    // Empty numbers go as empty texts: the program reads them as missing (3 for the emotion).
    for (const k of Object.keys(op)) if (op[k] == null) op[k] = "";
    anadirB.disabled = true;
    try {
      const r = await accion({ accion: "reto_anadir", op });
      let texto = r.texto;
      for (const [k, t] of Object.entries(ETIQUETAS)) texto = texto.replaceAll("«" + k + "»", "«" + t + "»");
      aviso(avisoD, texto, r.ok ? "ok" : "mal");
      if (r.ok) { for (const c of Object.values(campos)) c.poner(""); cargar(); }
    } finally { anadirB.disabled = false; }
  }
  async function borrar(o) {
    const que = [o.fecha ? celda(o, "fecha") : "", o.activo ? String(o.activo) : ""].filter(Boolean).join(", ");
    if (!confirm("¿Borrar la operación" + (que ? " (" + que + ")" : "") + " del diario? No se puede deshacer.")) {
      aviso(avisoD, "No se ha borrado nada.", "");
      return;
    }
    const r = await accion({ accion: "reto_borrar", id: o.id });
    aviso(avisoD, r.texto, r.ok ? "ok" : "mal");
    cargar();
  }
  return { mostrar: cargar };
} };
