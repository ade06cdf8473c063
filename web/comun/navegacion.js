// One view at a time: the bar's buttons, and `mostrar`, the one way a view opens another.
import { el } from "./dom.js";
import { ajustarGraficos } from "./graficos.js";

const vistas = {};
export function registrarVista({ clave, titulo, construir }, enBarra = true) {
  const seccion = el("section", { clase: "vista", id: "vista-" + clave, hidden: true, "aria-label": titulo });
  document.getElementById("vistas").append(seccion);
  const boton = enBarra ? el("button", { texto: titulo, al_click: () => mostrar(clave) }) : null;
  if (boton) document.getElementById("barra").append(boton);
  vistas[clave] = { seccion, boton, api: construir(seccion) || {} };
}
export function mostrar(clave, ...args) {
  for (const [k, v] of Object.entries(vistas)) {
    v.seccion.hidden = k !== clave;
    if (v.boton && k === clave) v.boton.setAttribute("aria-current", "page");
    else if (v.boton) v.boton.removeAttribute("aria-current");
  }
  vistas[clave].api.mostrar?.(...args);
  ajustarGraficos();
}
// The page closed: everything gives way to one last notice.
export function cerrarPagina(nota) {
  document.body.replaceChildren(el("main", {}, nota));
}
