// Settings and closing the program.
import { aviso, boton, el } from "../comun/dom.js";
import { accion } from "../comun/peticiones.js";
import { alEstado, dejarDeSondear } from "../comun/almacen.js";
import { cerrarPagina } from "../comun/navegacion.js";
import { campoNumero, leerCampos } from "../comun/campos.js";
import { LIMITES } from "../comun/reglas.js";

export const vista = { clave: "ajustes", titulo: "Ajustes", construir(s) {
  const campos = {
    capital: campoNumero("Capital de la cuenta", LIMITES.capital),
    cpu_generador: campoNumero("Parte de la CPU del generador", LIMITES.cpu_generador),
    cpu_examinador: campoNumero("Parte de la CPU del examinador", LIMITES.cpu_examinador),
  };
  const avisoA = el("div", { clase: "aviso", role: "status" });
  s.append(el("h2", { texto: "Ajustes" }),
    el("div", { clase: "panel", style: "max-width:460px" }, Object.values(campos).map((c) => c.nodo),
      el("p", { clase: "suave", texto: "Las partes de la CPU se cuentan en núcleos: 1 es un núcleo entero, 0,5 medio." }),
      el("div", { clase: "botones" }, boton("Guardar ajustes", guardar, { clase: "principal" }))),
    avisoA, el("h3", { texto: "Cerrar Orvanta" }), el("div", { clase: "botones" }, boton("Salir", salir)));
  // The stored settings fill the fields once; what a person types afterwards stays.
  let rellenado = false;
  alEstado((e) => {
    if (rellenado || !e.ajustes) return;
    rellenado = true;
    for (const [k, c] of Object.entries(campos)) c.poner(e.ajustes[k]);
  });
  async function guardar() {
    const v = leerCampos(campos);
    if (!v) { aviso(avisoA, "No se han guardado: revisa los campos marcados en rojo.", "mal"); return; }
    const r = await accion({ accion: "ajustes", ajustes: v });
    aviso(avisoA, r.texto, r.ok ? "ok" : "mal");
  }
  async function salir() {
    if (!confirm("¿Cerrar Orvanta?")) return;
    dejarDeSondear();
    await accion({ accion: "salir" });
    const nota = el("p", { role: "status", style: "padding:40px;font-size:20px", texto: "Cerrando Orvanta…" });
    cerrarPagina(nota);
    // The program is closed once its port stops answering; a few tries, then the page stays quiet.
    for (let i = 0; i < 40; i++) {
      try { await fetch("/api/estado", { cache: "no-store" }); } catch { break; }
      await new Promise((hecho) => setTimeout(hecho, 250));
    }
    nota.textContent = "Orvanta se ha cerrado. Ya puedes cerrar esta pestaña; para volver a usarlo, arráncalo de nuevo.";
  }
  return {};
} };
