// The generator's configuration as its form shows it, for the workflows: the generator view
// hands in its reader; before that, the stored configuration of the state.
import { estadoActual } from "./almacen.js";

let lector = null;
export function leerConfiguracionCon(f) { lector = f; }
export const configuracionGenerador = () => (lector ? lector() : { ...(estadoActual()?.config || {}) });
