// Number fields, the one way a view reads a number a person types: numbers are read as the page
// writes them (decimal comma, thousands point), the allowed range shows beside the field, and a
// wrong value is said there in words before anything is sent. Nothing typed is ever cleared.
import { el } from "./dom.js";
import { numeros } from "./formatos.js";

// "1,5", "1.5", "-25", "10.000", "1.000.000" or "1.000,5" → a number; anything else → NaN;
// empty → null. A point followed by groups of three digits (and no comma) groups thousands, as
// the page writes them: "10.000" is ten thousand, "2.5" and "0.500" are decimals.
export function numeroTecleado(texto) {
  let t = String(texto ?? "").trim().replace(/[\s\u00a0\u202f]/g, "").replace(/^\u2212/, "-");
  if (t === "") return null;
  if (t.includes(",")) {
    if (!/^[-+]?\d{1,3}(\.\d{3})*(,\d+)?$/.test(t) && !/^[-+]?\d+(,\d+)?$/.test(t)) return NaN;
    t = t.replace(/\./g, "").replace(",", ".");
  } else if (/^[-+]?[1-9]\d{0,2}(\.\d{3})+$/.test(t)) t = t.replace(/\./g, "");
  return /^[-+]?\d+(\.\d+)?$/.test(t) ? Number(t) : NaN;
}

const escrito = (v) => numeros.decimal(v, 12);

// The limits in words: "de 20 a 400, entero", "más de 0 y hasta 100", "0 o menos", "uno de 0,25 · 0,5 · 1".
export function rangoTexto({ entero, min, max, mayorQue, valores }) {
  const e = entero ? ", entero" : "";
  if (Array.isArray(valores)) return "uno de " + valores.map(escrito).join(" · ");
  if (mayorQue != null) return "más de " + escrito(mayorQue) + (max != null ? " y hasta " + escrito(max) : "") + e;
  if (min != null && max != null) return "de " + escrito(min) + " a " + escrito(max) + e;
  if (min != null) return escrito(min) + " o más" + e;
  if (max != null) return escrito(max) + " o menos" + e;
  return entero ? "número entero" : "número, decimales con coma";
}

// {valor} when the text is a number within the limits, else {error} in words.
// limites: {entero, min, max, mayorQue (the value must be above it), valores (one of a list), opcional}.
export function leerNumero(texto, limites = {}) {
  const v = numeroTecleado(texto);
  if (v == null) return limites.opcional ? { valor: null } : { error: "Escribe un número (" + rangoTexto(limites) + ")." };
  if (Number.isNaN(v)) return { error: "«" + String(texto).trim() + "» no es un número: escribe, por ejemplo, " + (limites.entero ? "25" : "1,5") + "." };
  if (limites.entero && !Number.isInteger(v)) return { error: "Tiene que ser un número entero." };
  const { min, max, mayorQue, valores } = limites;
  if ((Array.isArray(valores) && !valores.includes(v)) || (min != null && v < min) || (max != null && v > max) ||
      (mayorQue != null && !(v > mayorQue)))
    return { error: "Fuera de su rango: " + rangoTexto(limites) + "." };
  return { valor: v };
}

// A stored number as a field shows it, as the page writes numbers: "10.000", "0,6", "1,5".
export const numeroEscrito = (v) => (typeof v === "number" && Number.isFinite(v) ? escrito(v) : v == null ? "" : String(v));

let serie = 0;
// A labelled number field with its range beside it and the place for its error below.
//   nodo: what goes in the view; control: the input; leer(): {valor} or {error}, marking the
//   field and saying the error (or clearing both); poner(v): shows a stored number.
// `atributos` go to the input (name, placeholder…); `value` may be a number, written as above.
export function campoNumero(etiqueta, limites = {}, atributos = {}) {
  const id = "campo-numero-" + ++serie;
  const { value, ...resto } = atributos;
  const control = el("input", { type: "text", inputMode: limites.entero ? "numeric" : "decimal", "aria-label": etiqueta,
                                "aria-describedby": id + "-rango " + id + "-error", value: numeroEscrito(value), ...resto });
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
  const poner = (v) => {
    control.value = numeroEscrito(v);
    if (control.hasAttribute("aria-invalid")) leer();
  };
  // Errors are said when the form is sent; a field marked wrong is read again as it is typed in,
  // so a mended one clears at once. Nothing appears on leaving a field: that would move the
  // buttons under the click that left it.
  control.addEventListener("input", () => { if (control.hasAttribute("aria-invalid")) leer(); });
  return { nodo, control, leer, poner };
}

// Reads every field of {clave: campo}: {clave: valor} when all are right; null when one is
// wrong, each wrong one marked and the first given the focus.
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

// A number field with a check of its own after its limits: `comprobar(valor)` gives the error in
// words, or nothing. `rango`, when given, is the range said beside the field instead of the
// limits' own words. Returns the field with that reading.
export function conComprobacion(campo, comprobar, rango) {
  const error = campo.nodo.querySelector(".error-campo");
  const etiqueta = campo.control.getAttribute("aria-label");
  if (rango != null) campo.nodo.querySelector(".rango-campo").textContent = rango;
  const base = campo.leer;
  const leer = () => {
    const r = base();
    const e = r.error || r.valor == null ? null : comprobar(r.valor);
    if (!e) return r;
    campo.control.setAttribute("aria-invalid", "");
    error.hidden = false;
    error.textContent = etiqueta + ": " + e;
    return { error: e };
  };
  campo.control.addEventListener("input", () => { if (campo.control.hasAttribute("aria-invalid")) leer(); });
  return { ...campo, leer };
}

// Characters as the program counts them when it cuts a text: by code point.
export const caracteres = (texto) => [...String(texto ?? "")].length;

// A labelled text field that says its limit and counts what is typed: a longer text is refused
// at the field, never cut. The count shows always on a text of several lines, and on a line
// once it nears the limit. `comprobar(texto)` gives a further error in words, or nothing; what
// it accepts may come back changed (`{valor}`), as a date written in one form.
//   leer(): {valor} or {error}, marking the field as a number field does.
export function campoTexto(etiqueta, { maximo, comprobar, multilinea = false } = {}, atributos = {}) {
  const id = "campo-texto-" + ++serie;
  const control = el(multilinea ? "textarea" : "input", { ...(multilinea ? { rows: 3 } : { type: "text" }), "aria-label": etiqueta,
                                                          "aria-describedby": id + "-cuenta " + id + "-error", ...atributos });
  const cuenta = el("small", { clase: "rango-campo", id: id + "-cuenta", "aria-live": "polite" });
  const error = el("span", { clase: "error-campo", id: id + "-error", hidden: true });
  const nodo = el("div", { clase: "campo-numero campo-texto" },
    el("label", { clase: "campo" }, el("span", { texto: etiqueta }), el("span", { clase: "con-rango" }, control, cuenta)), error);
  const contar = () => {
    if (maximo == null) return;
    const n = caracteres(control.value);
    cuenta.textContent = multilinea || n > 0.8 * maximo ? numeros.entero(n) + " de " + numeros.entero(maximo) + " caracteres" : "";
    cuenta.classList.toggle("pasado", n > maximo);
  };
  const leer = () => {
    const n = caracteres(control.value);
    let r = maximo != null && n > maximo
      ? { error: "Como mucho " + numeros.entero(maximo) + " caracteres: tiene " + numeros.entero(n) + "." }
      : { valor: control.value };
    if (!r.error && comprobar) {
      const c = comprobar(control.value);
      if (typeof c === "string") r = { error: c };
      else if (c && "valor" in c) r = c;
    }
    control.toggleAttribute("aria-invalid", !!r.error);
    error.hidden = !r.error;
    error.textContent = r.error ? etiqueta + ": " + r.error : "";
    return r;
  };
  control.addEventListener("input", () => { contar(); if (control.hasAttribute("aria-invalid")) leer(); });
  contar();
  const poner = (t) => { control.value = t ?? ""; contar(); if (control.hasAttribute("aria-invalid")) leer(); };
  return { nodo, control, leer, poner };
}
