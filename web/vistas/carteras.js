// Portfolios: the candidates, building one, the saved ones.
import { aviso, boton, campo, el, lista, tecleado, vaciar } from "../comun/dom.js";
import { accion, leer } from "../comun/peticiones.js";
import { alEstado } from "../comun/almacen.js";
import { numeros, pc } from "../comun/formatos.js";
import { LADOS } from "../comun/piezas.js";
import { R as resultados } from "../comun/resultados.js";

export const vista = { clave: "carteras", titulo: "Carteras", construir(s) {
  const candidatas = el("div");
  const nombre = el("input", { type: "text", value: "cartera" }), maxN = el("input", { type: "text", value: "5" }), maxCorr = el("input", { type: "text", value: "0.5" });
  const pesos = el("select", {}, el("option", { value: "iguales", texto: "Iguales" }), el("option", { value: "volatilidad", texto: "Por volatilidad" }));
  const avisoC = el("div", { clase: "aviso", role: "status" });
  const listaC = el("div"), una = el("div");
  s.append(el("h2", { texto: "Carteras" }), el("h3", { texto: "Candidatas" }), candidatas,
    el("div", { clase: "botones" }, campo("Nombre de la cartera", nombre), campo("Máximo de estrategias", maxN), campo("Correlación máxima", maxCorr),
      campo("Pesos", pesos), boton("Construir cartera", construir, { clase: "principal" })),
    avisoC, el("h3", { texto: "Carteras guardadas" }), listaC, una);
  let marcas = [], huella = "";
  async function cargar() {
    const c = await leer("/api/candidatas");
    const l = Array.isArray(c.datos) ? c.datos : lista(c.datos?.lista);
    marcas = l.map((x) => el("input", { type: "checkbox", value: String(x.id ?? x), "aria-label": "Elegir " + (x.id ?? x) }));
    const explica = "Candidatas: las estrategias que aprobaron su examen (las del banco y las ya probadas). Una cartera junta al menos dos.";
    const falta = l.length < 2 ? (l.length ? "Solo hay 1 candidata: " : "Aún no hay candidatas: ") +
      "examina más estrategias del banco (vista Estrategia, «Examen»); las que aprueben aparecerán aquí." : null;
    vaciar(candidatas, el("p", { clase: "suave", texto: explica }), falta ? el("p", { texto: falta }) : null,
      l.length ? el("table", { "aria-label": "Candidatas" },
        el("tr", {}, ["", "ID", "Mercado", "Lado", "Entrada", "Anual a ciegas", "Factor", "Caída", "Oper.", "Robustez"].map((x) => el("th", { scope: "col", texto: x }))),
        l.map((x, i) => el("tr", {}, el("td", {}, marcas[i]), el("td", { texto: String(x.id ?? x) }), el("td", { texto: [x.mercado, x.tf].filter(Boolean).join(" ") }),
          el("td", { texto: LADOS[String(x.lado)] ?? "" }), el("td", { texto: String(x.regla ?? "") }),
          el("td", { clase: "n", texto: pc(x.ciegas?.anual) }), el("td", { clase: "n", texto: numeros.fijo(x.ciegas?.pf, 2) }),
          el("td", { clase: "n", texto: pc(x.ciegas?.caida) }), el("td", { clase: "n", texto: numeros.entero(x.ciegas?.ops) }),
          el("td", { texto: x.pro ? String(x.pro) : "sin estudiar" })))) : null);
    huella = "";
    await cargarGuardadas();
  }
  // The saved portfolios and the build under way, as the route says them: drawn again when they
  // change, so a build started from any page shows when its file is written.
  async function cargarGuardadas() {
    const r = await leer("/api/carteras");
    const cs = Array.isArray(r.datos) ? r.datos : lista(r.datos?.lista);
    const corriendo = lista(r.datos?.en_marcha).map(String);
    if (construyendo && corriendo.includes(construyendo.nombre)) construyendo.visto = true;
    const hecha = construyendo && !corriendo.includes(construyendo.nombre) &&
      cs.find((x) => x.nombre === construyendo.nombre && (construyendo.visto || x.hora !== construyendo.hora));
    if (hecha) {
      if (hecha.ok === false) aviso(avisoC, "La cartera «" + hecha.nombre + "» no se construyó: " + String(hecha.texto ?? ""), "mal");
      else aviso(avisoC, "Cartera «" + hecha.nombre + "» construida.", "ok");
      construyendo = null;
    }
    const h = JSON.stringify([cs, corriendo]);
    if (h === huella) return;
    huella = h;
    vaciar(listaC, corriendo.map((n) => el("p", { clase: "aviso espera", texto: "Construyendo la cartera «" + n + "»…" })),
      cs.length ? el("table", { "aria-label": "Carteras guardadas" }, el("tr", {}, ["Nombre", "Hora", "Resumen", ""].map((x) => el("th", { texto: x }))),
      cs.map((x) => el("tr", {}, el("td", { texto: x.nombre }), el("td", { texto: x.hora ?? "" }), el("td", { texto: x.texto ?? "" }),
        el("td", {}, boton("Abrir", () => abrir(x.nombre), { "aria-label": "Abrir la cartera " + x.nombre }),
          boton("Borrar", () => borrar(x.nombre), { "aria-label": "Borrar la cartera " + x.nombre }))))) : el("p", { texto: "No hay carteras guardadas." }));
  }
  let construyendo = null;
  alEstado(() => { if (!s.hidden) cargarGuardadas(); });
  async function abrir(n) {
    const r = await leer("/api/cartera?n=" + encodeURIComponent(n));
    resultados.cartera(una, n, r.estado === 200 ? r.datos : null);
  }
  async function construir() {
    const ids = marcas.filter((m) => m.checked).map((m) => m.value);
    aviso(avisoC, "Construyendo la cartera…", "espera");
    const r = await accion({ accion: "cartera_construir", nombre: nombre.value,
      peticion: { ids, max_n: tecleado(maxN.value), max_corr: tecleado(maxCorr.value), pesos: pesos.value } });
    aviso(avisoC, r.texto, r.ok ? "ok" : "mal");
    // The reply names the portfolio; its notice lasts until the list holds it anew.
    const n = r.ok ? /«(.+)»/.exec(r.texto)?.[1] : null;
    if (n) construyendo = { nombre: n, hora: huellaHora(n) };
    cargar();
  }
  const huellaHora = (n) => lista(JSON.parse(huella || "[]")[0]).find((x) => x.nombre === n)?.hora ?? null;
  async function borrar(n) {
    const r = await accion({ accion: "cartera_borrar", nombre: n });
    aviso(avisoC, r.texto, r.ok ? "ok" : "mal");
    vaciar(una);
    cargar();
  }
  return { mostrar: cargar };
} };
