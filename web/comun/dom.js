// Building the page: elements from plain values, every value from the server going in as text.

export function el(etiqueta, atributos, ...hijos) {
  const e = document.createElement(etiqueta);
  for (const [k, v] of Object.entries(atributos || {})) {
    if (v == null || v === false) continue;
    if (k === "texto") e.textContent = v;
    else if (k === "clase") e.className = v;
    else if (k.startsWith("al_")) e.addEventListener(k.slice(3), v);
    else if (k in e && k !== "list") e[k] = v;
    else e.setAttribute(k, v === true ? "" : v);
  }
  for (const h of hijos.flat()) if (h != null) e.append(h instanceof Node ? h : String(h));
  return e;
}
export function vaciar(e, ...hijos) { e.replaceChildren(...hijos.flat().filter((h) => h != null)); return e; }
export function aviso(e, texto, tipo) { e.textContent = texto || ""; e.className = "aviso " + (tipo || ""); }
// A labelled control; the control's name is its visible label alone, without the option shown.
export function campo(etiqueta, control) {
  control.setAttribute("aria-label", etiqueta);
  return el("label", { clase: "campo" }, el("span", { texto: etiqueta }), control);
}
export const boton = (t, f, extra = {}) => el("button", { type: "button", texto: t, al_click: f, ...extra });
export function lista(e) { return Array.isArray(e) ? e : []; }
// The options of a select, keeping the chosen value when the new list still holds it.
export function opciones(select, pares, valor) {
  const antes = valor ?? select.value;
  vaciar(select, pares.map(([v, t]) => el("option", { value: v, texto: t })));
  if (antes != null && [...select.options].some((o) => o.value === antes)) select.value = antes;
}
// A plain number typed goes as a number; any other text goes as typed.
export function tecleado(v) { const t = v.trim(); return /^[-+]?\d+(\.\d+)?$/.test(t) ? Number(t) : v; }
