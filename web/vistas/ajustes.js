// Settings and closing the program.
import { aviso, boton, campo, el, tecleado } from "../comun/dom.js";
import { accion } from "../comun/peticiones.js";
import { alEstado, dejarDeSondear } from "../comun/almacen.js";

export const vista = { clave: "ajustes", titulo: "Ajustes", construir(s) {
  const capital = el("input", { type: "text" }), cpuGen = el("input", { type: "text" }), cpuEx = el("input", { type: "text" });
  const avisoA = el("div", { clase: "aviso", role: "status" });
  s.append(el("h2", { texto: "Ajustes" }),
    el("div", { clase: "panel", style: "max-width:420px" }, campo("Capital de la cuenta", capital), campo("Parte de la CPU del generador", cpuGen),
      campo("Parte de la CPU del examinador", cpuEx),
      el("div", { clase: "botones" }, boton("Guardar ajustes", guardar, { clase: "principal" }))),
    avisoA, el("h3", { texto: "Cerrar Orvanta" }), el("div", { clase: "botones" }, boton("Salir", salir)));
  let rellenado = false;
  alEstado((e) => {
    if (rellenado || !e.ajustes) return;
    rellenado = true;
    capital.value = String(e.ajustes.capital ?? ""); cpuGen.value = String(e.ajustes.cpu_generador ?? ""); cpuEx.value = String(e.ajustes.cpu_examinador ?? "");
  });
  async function guardar() {
    const r = await accion({ accion: "ajustes", ajustes: { capital: tecleado(capital.value), cpu_generador: tecleado(cpuGen.value), cpu_examinador: tecleado(cpuEx.value) } });
    aviso(avisoA, r.texto, r.ok ? "ok" : "mal");
  }
  async function salir() {
    if (!confirm("¿Cerrar Orvanta?")) return;
    dejarDeSondear();
    await accion({ accion: "salir" });
    const nota = el("p", { role: "status", style: "padding:40px;font-size:20px", texto: "Cerrando Orvanta…" });
    document.body.replaceChildren(el("main", {}, nota));
    // The program is closed once its port stops answering; a few tries, then the page stays quiet.
    for (let i = 0; i < 40; i++) {
      try { await fetch("/api/estado", { cache: "no-store" }); } catch { break; }
      await new Promise((hecho) => setTimeout(hecho, 250));
    }
    nota.textContent = "Orvanta se ha cerrado. Ya puedes cerrar esta pestaña; para volver a usarlo, arráncalo de nuevo.";
  }
  return {};
} };
