// Monte Carlo view: the fan of resampled equity lines, their band and both histograms.
import { aviso, boton, campo, el, vaciar } from "../comun/dom.js";
import { numeros } from "../comun/formatos.js";
import { leer } from "../comun/peticiones.js";
import { barrasHist, graficoSeries } from "../comun/graficos.js";
import { R as resultados } from "../comun/resultados.js";

import { estrategiaAbierta } from "../comun/seleccion.js";

export const vista = { clave: "montecarlo", titulo: "Monte Carlo", construir(s) {
  const id = el("input", { type: "text", placeholder: "G00001" });
  const avisoMc = el("div", { clase: "aviso", role: "status" });
  const cajaAbanico = el("div", { clase: "grafico panel", "aria-label": "Abanico de Monte Carlo" });
  const cajaCaidas = el("div", { clase: "grafico panel", "aria-label": "Histograma de caídas" });
  const cajaAnuales = el("div", { clase: "grafico panel", "aria-label": "Histograma de rentabilidades anuales" });
  const confianza = el("div");
  s.append(el("h2", { texto: "Monte Carlo de una estrategia" }),
    el("div", { clase: "botones" }, campo("ID para el Monte Carlo", id), boton("Calcular Monte Carlo", () => calcular(id.value))),
    avisoMc, confianza, cajaAbanico, el("div", { clase: "graficos" }, cajaCaidas, cajaAnuales));
  let pedido = 0;
  async function calcular(ident) {
    const este = ++pedido;
    vaciar(confianza);
    aviso(avisoMc, "Calculando el Monte Carlo de " + ident + "…", "espera");
    const r = await leer("/api/montecarlo?id=" + encodeURIComponent(ident.trim()));
    if (este !== pedido) return;
    const d = r.datos;
    if (!d || !d.ok) { aviso(avisoMc, d?.texto ?? "No hubo respuesta del servidor.", "mal"); return; }
    aviso(avisoMc, "Monte Carlo de " + d.id + ": " + numeros.entero(d.simulaciones) + " simulaciones de " +
      numeros.entero(d.operaciones) + " operaciones (" + numeros.fecha(d.desde) + " – " + numeros.fecha(d.hasta) + ")", "ok");
    vaciar(confianza, resultados.confianzaMc(d));
    resultados.abanico(cajaAbanico, d);
    const c = barrasHist(d.caidas), a = barrasHist(d.anuales);
    graficoSeries(cajaCaidas, "mc_caidas", "Caída máxima (%)", c.xs, [{ label: "Simulaciones", stroke: "#c23b30", datos: c.ys }], { barras: true, ejeX: "Caída" });
    graficoSeries(cajaAnuales, "mc_anuales", "Rentabilidad anual (%)", a.xs, [{ label: "Simulaciones", stroke: "#1f5fa8", datos: a.ys }], { barras: true, ejeX: "Anual" });
  }
  return { mostrar: (ident) => {
    if (ident) { id.value = ident; calcular(ident); }
    else if (!id.value.trim() && estrategiaAbierta()) id.value = estrategiaAbierta();
  } };
} };
