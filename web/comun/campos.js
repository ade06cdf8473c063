// Number fields that say their limits: the decimal comma the page itself writes is accepted, the
// allowed range shows beside the field, and a value outside it is said there in words.
import { el } from "./dom.js";
import { numeros } from "./formatos.js";

// "1,5", "1.5", "-25", "1.000.000" or "1.000,5" → a number; anything else → NaN; empty → null.
export function numeroTecleado(texto) {
  let t = String(texto ?? "").trim().replace(/\s/g, "");
  if (t === "") return null;
  if (t.includes(",")) {
    if (!/^[-+]?\d{1,3}(\.\d{3})*(,\d+)?$/.test(t) && !/^[-+]?\d+(,\d+)?$/.test(t)) return NaN;
    t = t.replace(/\./g, "").replace(",", ".");
  } else if (/^[-+]?\d{1,3}(\.\d{3}){2,}$/.test(t)) t = t.replace(/\./g, "");
  return /^[-+]?\d+(\.\d+)?$/.test(t) ? Number(t) : NaN;
}

export function rangoTexto({ entero, min, max }) {
  const n = (v) => numeros.decimal(v, 4);
  const tipo = entero ? "entero" : "con decimales";
  if (min != null && max != null) return "de " + n(min) + " a " + n(max) + (entero ? ", entero" : "");
  if (min != null) return n(min) + " o más" + (entero ? ", entero" : "");
  if (max != null) return "hasta " + n(max);
  return entero ? "número " + tipo : "número, decimales con coma";
}

// {valor} when the text is a number within the limits, else {error} in words.
export function leerNumero(texto, limites = {}) {
  const v = numeroTecleado(texto);
  if (v == null) return limites.opcional ? { valor: null } : { error: "Escribe un número (" + rangoTexto(limites) + ")." };
  if (Number.isNaN(v)) return { error: "«" + String(texto).trim() + "» no es un número: escribe, por ejemplo, " + (limites.entero ? "25" : "1,5") + "." };
  if (limites.entero && !Number.isInteger(v)) return { error: "Tiene que ser un número entero." };
  if ((limites.min != null && v < limites.min) || (limites.max != null && v > limites.max))
    return { error: "Fuera de su rango: " + rangoTexto(limites) + "." };
  return { valor: v };
}

let serie = 0;
// A labelled number field with its range beside it and the place for its error below; `leer()`
// marks the field and says the error, or clears both.
export function campoNumero(etiqueta, limites, atributos = {}) {
  const id = "campo-numero-" + ++serie;
  const control = el("input", { type: "text", inputMode: limites.entero ? "numeric" : "decimal", "aria-label": etiqueta,
                                "aria-describedby": id + "-rango " + id + "-error", ...atributos });
  const error = el("span", { clase: "error-campo", id: id + "-error", hidden: true });
  const nodo = el("div", { clase: "campo-numero" },
    el("label", { clase: "campo" }, el("span", { texto: etiqueta }),
      el("span", { clase: "con-rango" }, control, el("small", { clase: "rango-campo", id: id + "-rango", texto: rangoTexto(limites) }))),
    error);
  const leer = () => {
    const r = leerNumero(control.value, limites);
    control.toggleAttribute("aria-invalid", !!r.error);
    error.hidden = !r.error;
    error.textContent = r.error ? etiqueta + ": " + r.error : "";
    return r;
  };
  // Errors are said when the form is sent; a field marked wrong is read again as it is typed in,
  // so a mended one clears at once. Nothing appears on leaving a field: that would move the
  // buttons under the click that left it.
  control.addEventListener("input", () => { if (control.hasAttribute("aria-invalid")) leer(); });
  return { nodo, control, leer };
}

// Reads every field; the first wrong one takes the focus. Null when one is wrong.
export function leerCampos(campos) {
  const valores = {};
  let primero = null;
  for (const [k, c] of Object.entries(campos)) {
    const r = c.leer();
    if (r.error) primero ??= c.control;
    else valores[k] = r.valor;
  }
  if (primero) { primero.focus(); return null; }
  return valores;
}

// A stored number as a field shows it: decimal comma, no grouping ("1,3", "100000").
export const numeroEscrito = (v) => (typeof v === "number" ? String(v).replace(".", ",") : String(v));
