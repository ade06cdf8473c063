// The state store: one poll of /api/estado a second, shared by every view. Views subscribe and
// are told each new state; none keeps another's.
import { leer } from "./peticiones.js";

const oyentes = [];
let estado = null, cerrado = false;
// Polls are numbered as they leave: a view that acted waits for the reply to a poll sent after
// its action, not for one that was already on its way.
let leido = 0, enCurso = false, pedidos = 0, proximo = null;

export const estadoActual = () => estado;
export const sondeoLeido = () => leido;
export const sondeoTrasAhora = () => pedidos + 1;
export const sondeoPendiente = () => proximo != null || enCurso;

export async function sondear() {
  if (enCurso || cerrado) return;
  enCurso = true;
  proximo = null;
  try {
    const n = ++pedidos;
    const r = await leer("/api/estado");
    if (r.estado === 200 && r.datos && !cerrado) {
      estado = r.datos;
      leido = n;
      for (const f of oyentes) {
        try { f(r.datos); } catch (e) { console.warn("vista:", e); }
      }
    }
  } catch { /* the server may be restarting: the next poll tries again */ }
  finally {
    enCurso = false;
    if (!cerrado) proximo = setTimeout(sondear, 1000);
  }
}
// After "Salir" nothing more is asked of the server.
export function dejarDeSondear() {
  cerrado = true;
  clearTimeout(proximo);
  proximo = null;
}
export function alEstado(f) { oyentes.push(f); if (estado) f(estado); }
