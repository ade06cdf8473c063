// The program's rules the page has to know to draw what no reply gives: kept here, in one place.
// The block between the two marks is JSON that a test of the program reads
// (server/tests/reglas_pagina_test.cpp): each value there is checked against the program's own.
import { lista } from "./dom.js";
import { esNumero, numeros } from "./formatos.js";

export const PROGRAMA = /* reglas del programa */ {
  "reserva_dias": 91,
  "eleccion": 0.7,
  "criterios_examen": ["30 operaciones a ciegas", "+10 %/año", "factor de beneficio 1,4", "caída menor de 25 %",
    "gana con costes dobles", "3 de 4 tramos positivos", "el último tramo (lo más reciente) gana", "gana a comprar y mantener",
    "supera al azar (p < 0.01)", "banco robusto"],
  "limites": {
    "poblacion": { "entero": true, "min": 20, "max": 400 },
    "generaciones": { "entero": true, "min": 0, "max": 100000 },
    "min_ops": { "entero": true, "min": 30 },
    "peso": { "min": 0, "max": 5, "opcional": true },
    "minutos": { "min": 5, "max": 1440 },
    "rondas": { "entero": true, "min": 0, "max": 100 },
    "finalistas": { "entero": true, "min": 0, "max": 50 },
    "max_n": { "entero": true, "min": 2, "max": 10 },
    "max_corr": { "min": -1, "max": 1 },
    "capital": { "min": 100, "max": 100000000 },
    "cpu_generador": { "min": 0.2 },
    "cpu_examinador": { "min": 0.1, "max": 4 },
    "tamano_fondeo": { "valores": [0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4, 6] }
  },
  "procesadores": { "max": 8, "sin_dato": 4 }
} /* fin de las reglas */;

const DIA = 86400;
export const RESERVA_DIAS = PROGRAMA.reserva_dias;
// The reserve's end (the market's last bar) from the blind cut and the reserve's start: the
// laboratory holds back the last RESERVA_DIAS days before the last bar as the reserve (never
// more than half the span) and chooses on the first share `eleccion` of what comes before it.
export function finReserva(corte, inicio) {
  const t0 = inicio - (inicio - corte) / (1 - PROGRAMA.eleccion);
  return inicio - t0 >= RESERVA_DIAS * DIA ? inicio + RESERVA_DIAS * DIA : 2 * inicio - t0;
}

// A criterion's text as the page writes it: its decimals with a comma ("p < 0,01").
export const textoCriterio = (t) => String(t).replace(/(\d)\.(\d)/g, "$1,$2");

// The exam's criteria in the order of the record, each with the blind figure it was judged on and
// what it asks, matched by the criterion's text as the exam stores it. Figures the record does not
// keep show as "—".
const pcExamen = (v) => numeros.porcentaje(esNumero(v) ? v / 100 : null, 2);
const FIGURAS_EXAMEN = [
  [(x) => numeros.entero(x.ciegas?.ops), "≥ 30"],
  [(x) => pcExamen(x.ciegas?.anual), "≥ +10 %"],
  [(x) => numeros.fijo(x.ciegas?.pf, 2), "≥ 1,4"],
  [(x) => pcExamen(x.ciegas?.caida), "> -25 %"],
  [() => "—", "anual a ciegas con costes ×2 > 0 %"],
  [() => "—", "≥ 3 de los 4 cuartos del tramo a ciegas con beneficio"],
  [() => "—", "beneficio en el último cuarto del tramo a ciegas"],
  [(x, e) => esNumero(e.mercado) ? pcExamen(x.ciegas?.anual) + " frente a " + pcExamen(e.mercado)
    : "sin comparación: comprar y mantener solo se compara con estrategias que compran, y esta cuenta como cumplida",
   "más que comprar y mantener"],
  [(x, e) => esNumero(e.p) ? "p\u00a0=\u00a0" + numeros.decimal(e.p, 4) : "—", (t) => textoCriterio(/\(([^)]*)\)/.exec(t)?.[1] ?? "—")],
  [(x, e) => {
    const fallos = lista(e.robusto?.fallos);
    return fallos.length ? fallos.join("; ") : "sin fallos";
  }, "ningún fallo"],
];
// [matches the stored text, the figure (strategy, exam record), what it asks (or its maker from
// the stored text)]. A text with a part in brackets matches on what comes before it, so an exam
// stored with another bar for chance still finds its row.
export const CRITERIOS_EXAMEN = PROGRAMA.criterios_examen.map((texto, i) => {
  const antes = texto.includes("(") ? texto.slice(0, texto.indexOf("(")) : null;
  return [(t) => t === texto || (antes != null && t.startsWith(antes)), ...FIGURAS_EXAMEN[i]];
});

// The program's market classes: code and Spanish name.
export const CLASES = [["accion", "Acciones"], ["indice", "Índices"], ["etf", "ETF"], ["cripto", "Criptos"],
                       ["materia", "Materias primas"], ["forex", "Divisas"]];

// The generator's share of the processor goes up to the number of logical processors, as the
// program counts them on this same computer.
const procesadores = () => Math.min(PROGRAMA.procesadores.max, navigator.hardwareConcurrency || PROGRAMA.procesadores.sin_dato);

// The limits of the numbers a person types: those the program keeps (outside them it refuses, or
// clamps without a word), and those that follow from what a figure is: a profit factor is never
// negative, a drawdown is never above 0 % nor below -100 %, a loss never beyond -100 %, a risk per
// trade is more than 0 % and at most all of the account. `entero`: whole numbers only;
// `opcional`: may stay empty.
export const LIMITES = {
  ...PROGRAMA.limites,
  cpu_generador: { ...PROGRAMA.limites.cpu_generador, max: procesadores() },
  max_filtros: { entero: true, min: 0 },
  riesgo_pct: { mayorQue: 0, max: 100 },
  min_anual: { min: -100 },
  min_pf: { min: 0 },
  max_caida: { min: -100, max: 0 },
  min_sqn: { opcional: true }, min_ret_dd: { opcional: true }, min_estabilidad: { opcional: true },
  semilla: { entero: true, opcional: true },
};
