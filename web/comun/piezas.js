// Pieces several views draw alike: sides, the confidence mark, the Spanish names of the
// statistics' keys and tables of them, the market lists of the state.
import { el, lista } from "./dom.js";
import { aLaPar, esNumero, numeros, pc } from "./formatos.js";
export const LADOS = { "1": "Compras", "-1": "Ventas", "0": "Ambos" };
// The confidence mark; `corta` leaves out the missing tests, which the bank shows apart.
export function marcaConfianza(c, corta = false) {
  if (!c) return el("span", { texto: "—" });
  const color = ["verde", "ambar", "rojo", "gris"].includes(c.color) ? c.color : "gris";
  const nota = esNumero(c.nota) ? numeros.entero(c.nota) : "—";
  const faltan = Array.isArray(c.faltan) && c.faltan.length ? "Faltan: " + c.faltan.join(", ") : "";
  if (corta)
    return el("span", { title: [c.motivo, faltan].filter(Boolean).join(" · ") },
      el("span", { clase: "marca " + color, role: "img", "aria-label": "confianza " + color }),
      el("b", { texto: nota + (c.provisional && esNumero(c.nota) ? "*" : "") }), " ", el("span", { texto: c.motivo ?? "" }));
  return el("span", { title: [c.motivo, faltan].filter(Boolean).join(" · ") },
    el("span", { clase: "marca " + color, role: "img", "aria-label": "confianza " + color }),
    el("b", { texto: nota + (c.provisional ? " (provisional)" : "") }), " ",
    el("span", { texto: c.motivo ?? "" }),
    faltan ? el("div", { clase: "suave", texto: faltan }) : null);
}
// Keys whose numbers are percentages of the account (already ×100 by the server).
const PORCIENTOS = new Set(["anual", "caida", "aciertos", "exposicion", "neto", "r", "ret", "rentabilidad", "caida_peor5",
  "ruina", "acierto_necesario", "peso_3_mejores", "5", "50", "95", "anual_saltando", "total", "media", "mediana",
  "costes_x2", "costes_x3", "retraso_1", "sin_filtros"]);
// Shares of something (trades won, time in the market): no sign.
const PROPORCIONES = new Set(["aciertos", "exposicion", "acierto_necesario", "ruina", "peso_3_mejores"]);
export function valorLegible(k, v) {
  if (v == null) return "—";
  if (typeof v === "boolean") return v ? "sí" : "no";
  if (typeof v === "number") {
    if (PROPORCIONES.has(k)) return numeros.proporcion(v / 100, 1);
    if (PORCIENTOS.has(k)) return numeros.porcentaje(v / 100, 1);
    return Number.isInteger(v) ? numeros.entero(v) : numeros.decimal(v, 3);
  }
  if (typeof v === "string") return /^\d{4}-\d{2}(-\d{2}|$)/.test(v) ? numeros.fecha(v) : v;
  // The trials a strategy fails are named as in the rows above them.
  if (Array.isArray(v)) return v.map((x) => typeof x === "object" && x ? JSON.stringify(x) : k === "fallos" && NOMBRES[x] ? NOMBRES[x] : valorLegible(k, x)).join(" · ");
  return Object.entries(v).map(([a, b]) => (NOMBRES[a] || a) + ": " + valorLegible(a, b)).join(" · ");
}
export const NOMBRES = { ops: "Operaciones", dias_hasta_aprobar: "Días hasta aprobar", anual: "Anual", pf: "Factor de beneficio", caida: "Caída máxima", ret_dd: "Rentabilidad / caída",
  sqn: "SQN", sharpe: "Sharpe", sortino: "Sortino", estabilidad: "Estabilidad", ulcer: "Úlcera", esperanza: "Esperanza",
  aciertos: "Aciertos", ratio_gp: "Ganancia / pérdida", perdidas_seguidas: "Pérdidas seguidas", exposicion: "Exposición",
  bajo_agua_dias: "Días bajo el agua", sqn_r: "SQN en R", r_esperado: "R esperado",
  operaciones: "Operaciones", r_medio: "R medio", ganancia_media_R: "Ganancia media (R)", perdida_media_R: "Pérdida media (R)",
  ratio: "Ganancia / pérdida", acierto_necesario: "Acierto necesario", mayor_entre_media: "Mayor ganancia / media",
  peso_3_mejores: "Peso de las 3 mejores", muestra: "Muestra", base: "Todo el historial", eleccion: "Elección",
  fuera: "Fuera de la elección", costes: "Costes dobles (elección y a ciegas, neto)", sin_mejores: "Sin las mejores", racha: "Rachas",
  veredicto: "Veredicto", fallos: "Pruebas que falla", costes_x2: "Anual con costes ×2", costes_x3: "Anual con costes ×3",
  retraso_1: "Anual entrando una vela tarde", sin_filtros: "Anual sin filtros", anual_saltando: "Anual saltando operaciones",
  neto: "Neto", quitadas: "Quitadas", ruina: "Ruina", caida_peor5: "Caída del 5 % peor", pasa: "Pasa",
  cuenta: "Con operaciones suficientes para contar", ruinas: "Ruinas" };
export function tablaClaves(registro) {
  const t = el("table");
  for (const [k, v] of Object.entries(registro || {}))
    t.append(el("tr", {}, el("th", { texto: NOMBRES[k] || k }), el("td", { clase: typeof v === "number" ? "n" : "", texto: valorLegible(k, v) })));
  return t;
}
export function tablaLista(filas, columnas) {
  const t = el("table", {}, el("tr", {}, columnas.map(([, titulo]) => el("th", { texto: titulo }))));
  for (const f of filas || [])
    t.append(el("tr", {}, columnas.map(([k]) => el("td", { clase: typeof f[k] === "number" ? "n" : "", texto: valorLegible(k, f[k]) }))));
  return t;
}
// A table inside a box that scrolls sideways and takes the keyboard's focus.
export function envuelta(tabla, etiqueta) {
  tabla.setAttribute("aria-label", etiqueta);
  return el("div", { clase: "envoltura", tabindex: 0, role: "group", "aria-label": etiqueta }, tabla);
}
// One headline figure: its name above its value.
export const cifra = (t, v) => el("div", { clase: "cifra" }, el("span", { texto: t }), el("b", { texto: v }));
export function mercadosDe(e) { return lista(e?.mercados).map((m) => [m.sim, m.sim + " · " + (m.nombre_clase ?? m.clase ?? "")]); }
export function tfsDe(e, sim) { return lista(lista(e?.mercados).find((m) => m.sim === sim)?.tfs).map((t) => [t, t]); }

// The near miss of the search (the state's `cerca`) in words: each failed filter with its value
// and what the run asked, in its unit and with as many decimals as it takes to see them apart,
// and a headline whose figures carry the same decimals as the lines under it.
const FILTROS_CERCA = { "rentabilidad anual": ["anual", pc, 1], "factor de beneficio": ["pf", numeros.fijo, 2],
                        "caída máxima": ["caida", pc, 1], "operaciones": ["ops", numeros.entero, 0] };
export function cercaEscrita(cerca) {
  const decimales = {};
  const fallos = lista(cerca?.fallos).filter(Array.isArray).map(([nombre, valor, pide]) => {
    const [clave, forma, d0] = FILTROS_CERCA[nombre] ?? [null, numeros.decimal, 2];
    const [texto, pideTexto, d] = aLaPar(valor, pide, forma, d0);
    if (clave) decimales[clave] = d;
    return "Falla «" + nombre + "»: " + texto + " (pide " + pideTexto + ")";
  });
  const cifra = (clave) => FILTROS_CERCA[Object.keys(FILTROS_CERCA).find((n) => FILTROS_CERCA[n][0] === clave)];
  const escrita = (clave) => { const [, forma, d] = cifra(clave); return forma(cerca?.[clave], decimales[clave] ?? d); };
  const ops = cerca?.ops;
  return { titular: "Anual " + escrita("anual") + " · factor " + escrita("pf") + " · caída " + escrita("caida") + " · " +
                    numeros.entero(ops) + (ops === 1 ? " operación" : " operaciones"), fallos };
}
