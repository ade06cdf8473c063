// The program's rules the page has to know to draw what no reply gives: kept here, in one place.
import { lista } from "./dom.js";
import { esNumero, numeros } from "./formatos.js";

const DIA = 86400;
// The laboratory holds back the last 91 days before the market's last bar as the reserve
// (never more than half the span) and chooses on the first 70 % of what comes before it.
export const RESERVA_DIAS = 91;
const ELECCION = 0.7;
// The reserve's end (the market's last bar) from the blind cut and the reserve's start: the
// two give back the span's start, and the rule above the last bar.
export function finReserva(corte, inicio) {
  const t0 = inicio - (inicio - corte) / (1 - ELECCION);
  return inicio - t0 >= RESERVA_DIAS * DIA ? inicio + RESERVA_DIAS * DIA : 2 * inicio - t0;
}

// The exam's criteria, each with the blind figure it was judged on and what it asks, matched by
// the criterion's text as the exam record stores it. Figures the record does not keep show as "—".
const pcExamen = (v) => numeros.porcentaje(esNumero(v) ? v / 100 : null, 2);
export const CRITERIOS_EXAMEN = [
  [(t) => t === "30 operaciones a ciegas", (x) => numeros.entero(x.ciegas?.ops), "≥ 30"],
  [(t) => t === "+10 %/año", (x) => pcExamen(x.ciegas?.anual), "≥ +10 %"],
  [(t) => t === "factor de beneficio 1,4", (x) => numeros.fijo(x.ciegas?.pf, 2), "≥ 1,4"],
  [(t) => t === "caída menor de 25 %", (x) => pcExamen(x.ciegas?.caida), "> -25 %"],
  [(t) => t === "gana con costes dobles", () => "—", "anual a ciegas con costes ×2 > 0 %"],
  [(t) => t === "3 de 4 tramos positivos", () => "—", "≥ 3 de los 4 cuartos del tramo a ciegas con beneficio"],
  [(t) => t.startsWith("el último tramo"), () => "—", "beneficio en el último cuarto del tramo a ciegas"],
  [(t) => t === "gana a comprar y mantener",
   (x, e) => esNumero(e.mercado) ? pcExamen(x.ciegas?.anual) + " frente a " + pcExamen(e.mercado)
     : "sin comparación: comprar y mantener solo se compara con estrategias que compran, y esta cuenta como cumplida",
   "más que comprar y mantener"],
  [(t) => t.startsWith("supera al azar"), (x, e) => esNumero(e.p) ? "p\u00a0=\u00a0" + numeros.decimal(e.p, 4) : "—",
   (t) => "p < " + (/p < ([\d.]+)/.exec(t)?.[1] ?? "").replace(".", ",")],
  [(t) => t === "banco robusto", (x, e) => {
    const fallos = lista(e.robusto?.fallos);
    return fallos.length ? fallos.join("; ") : "sin fallos";
  }, "ningún fallo"],
];

// The program's market classes: code and Spanish name.
export const CLASES = [["accion", "Acciones"], ["indice", "Índices"], ["etf", "ETF"], ["cripto", "Criptos"],
                       ["materia", "Materias primas"], ["forex", "Divisas"]];

// The limits the server keeps for the numbers a person types: outside them it refuses, or
// clamps without a word. `entero`: whole numbers only; `opcional`: may stay empty.
export const LIMITES = {
  poblacion: { entero: true, min: 20, max: 400 },
  generaciones: { entero: true, min: 0, max: 100000 },
  max_filtros: { entero: true, min: 0 },
  riesgo_pct: {},
  min_ops: { entero: true, min: 30 },
  min_anual: {}, min_pf: {}, max_caida: {},
  min_sqn: { opcional: true }, min_ret_dd: { opcional: true }, min_estabilidad: { opcional: true },
  semilla: { entero: true, opcional: true },
  peso: { min: 0, max: 5, opcional: true },
  minutos: { min: 5, max: 1440 },
  rondas: { entero: true, min: 0, max: 100 },
  finalistas: { entero: true, min: 0, max: 50 },
};
