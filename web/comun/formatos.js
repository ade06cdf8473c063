// Numbers and dates as a Spanish reader writes them: "1.234,5", "+12,3 %", "02/01/2024".

const formatos = new Map();
export function formato(clave, opciones) {
  if (!formatos.has(clave)) formatos.set(clave, new Intl.NumberFormat("es-ES", opciones));
  return formatos.get(clave);
}
const fechas = new Intl.DateTimeFormat("es-ES", { day: "2-digit", month: "2-digit", year: "numeric", timeZone: "UTC" });
export function esNumero(v) { return typeof v === "number" && Number.isFinite(v); }
export const numeros = {
  // signDisplay "negative": a value that rounds to zero reads "0", never "-0".
  entero(v) { return esNumero(v) ? formato("e", { maximumFractionDigits: 0, useGrouping: true, signDisplay: "negative" }).format(v) : "—"; },
  decimal(v, d = 2) {
    return esNumero(v) ? formato("d" + d, { minimumFractionDigits: 0, maximumFractionDigits: d, useGrouping: true, signDisplay: "negative" }).format(v) : "—";
  },
  fijo(v, d = 2) {
    return esNumero(v) ? formato("f" + d, { minimumFractionDigits: d, maximumFractionDigits: d, useGrouping: true, signDisplay: "negative" }).format(v) : "—";
  },
  // A fraction as a signed percentage: 0.123 -> "+12,3 %".
  porcentaje(v, d = 1) {
    return esNumero(v) ? formato("p" + d, { style: "percent", minimumFractionDigits: d, maximumFractionDigits: d,
                                             signDisplay: "exceptZero" }).format(v) : "—";
  },
  // "2024-01-02" (or "2024-01-02 10:00") -> "02/01/2024"; the time, when there is one, follows.
  fecha(t) {
    const m = /^(\d{4})-(\d{2})-(\d{2})(.*)$/.exec(String(t ?? ""));
    const mes = /^(\d{4})-(\d{2})$/.exec(String(t ?? ""));
    if (mes) return mes[2] + "/" + mes[1];
    if (!m) return t == null ? "—" : String(t);
    return fechas.format(new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]))) + m[4];
  },
  // A share that has no direction (win rate, exposure) as a percentage without a sign: 0.333 -> "33,3 %".
  proporcion(v, d = 1) {
    return esNumero(v) ? formato("q" + d, { style: "percent", minimumFractionDigits: d, maximumFractionDigits: d }).format(v) : "—";
  },
  // Prices keep the digits they have.
  precio(v) { return v == null ? "—" : String(v); },
};
// A value and the threshold beside it, with as many decimals as it takes to see them apart:
// 9.99 against 10 reads "+9,99 %" and "+10,00 %", not "+10,0 %" twice. The decimals come third.
export function aLaPar(valor, umbral, forma, d = 1) {
  let a = forma(valor, d), b = forma(umbral, d);
  while (esNumero(valor) && esNumero(umbral) && valor !== umbral && a === b && d < 6) { d++; a = forma(valor, d); b = forma(umbral, d); }
  return [a, b, d];
}
// A value in percent of the account (already ×100 by the server), signed: 12.3 -> "+12,3 %".
export const pc = (v, d = 1) => numeros.porcentaje(esNumero(v) ? v / 100 : null, d);

// Month and day names for the charts' date axes.
export const NOMBRES_FECHA = {
  MMMM: ["enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre", "noviembre", "diciembre"],
  MMM: ["ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic"],
  WWWW: ["domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"],
  WWW: ["dom", "lun", "mar", "mié", "jue", "vie", "sáb"],
};
